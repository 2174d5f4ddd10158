#include "study/slurm/slurm_commands.h"


#include "study/slurm/program_output.h"
#include "study/text.h"

namespace study::slurm {

namespace {

// What a program printed, without the white space around it.
std::string printed_text(const std::string& text) { return std::string(trimmed(text, " \t\r\n")); }

Failure failure_of(const std::string& command, const process::ProgramOutput& run) {
    if (!run.started) return {command + ": " + run.failure};
    std::string printed = printed_text(run.error_output);
    if (printed.empty()) printed = printed_text(run.output);
    std::string message = command + " exited with " + std::to_string(run.exit_status);
    if (!printed.empty()) message += ": " + printed;
    return {message};
}

bool succeeded(const process::ProgramOutput& run) { return run.started && run.exit_status == 0; }

}  // namespace

Submitted submit(const std::string& script, const std::vector<std::string>& sbatch_arguments) {
    std::vector<std::string> arguments = {"sbatch", "--parsable"};
    arguments.insert(arguments.end(), sbatch_arguments.begin(), sbatch_arguments.end());
    arguments.push_back(script);
    const process::ProgramOutput run = process::run_for_output(arguments);
    if (!succeeded(run)) return {std::nullopt, failure_of("sbatch", run)};
    // --parsable prints "ID" or, on a federation, "ID;CLUSTER".
    const std::string printed = printed_text(run.output);
    const std::string id = printed.substr(0, printed.find(';'));
    if (!whole_number<int>(id)) return {std::nullopt, {"sbatch printed no job id: " + printed}};
    return {id, {}};
}

Queue queued_tasks(const std::string& job_id) {
    // Every array task on a line of its own, of this user's jobs: asking for
    // one job id is an error once Slurm has forgotten the job.
    const process::ProgramOutput run =
        process::run_for_output({"squeue", "--me", "--array", "--noheader", "--format=%F %K %t"});
    Queue queue;
    if (!succeeded(run)) {
        queue.failure = failure_of("squeue", run);
        return queue;
    }
    queue.answered = true;
    std::string_view lines = run.output;
    while (!lines.empty()) {
        const auto line_end = lines.find('\n');
        std::string_view line = lines.substr(0, line_end);
        lines.remove_prefix(line_end == std::string_view::npos ? lines.size() : line_end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // "ARRAY_JOB_ID TASK_ID STATE"; the task id is N/A for a job that is no array.
        const auto first = line.find(' ');
        const auto second = first == std::string_view::npos ? first : line.find(' ', first + 1);
        if (second == std::string_view::npos || line.substr(0, first) != job_id) continue;
        const std::optional<int> task = whole_number<int>(line.substr(first + 1, second - first - 1));
        if (!task) continue;
        const std::string_view state = line.substr(second + 1);
        queue.tasks[*task] = state == "PD" ? TaskState::pending : TaskState::running;
    }
    return queue;
}

std::optional<Failure> cancel(const std::string& job_id) {
    const process::ProgramOutput run = process::run_for_output({"scancel", job_id});
    if (succeeded(run)) return std::nullopt;
    return failure_of("scancel", run);
}

bool answers() { return succeeded(process::run_for_output({"sinfo", "--noheader"})); }

}  // namespace study::slurm
