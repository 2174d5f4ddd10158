#include "study/slurm/slurm_commands.h"

#include "study/base/string_helpers.h"
#include "study/os/process.h"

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

// Each line of `printed` split at '|', each field without the blanks
// around it (squeue pads the last one) and without a carriage return.
template <typename EachLine>
void for_each_line(std::string_view printed, EachLine each_line) {
    while (!printed.empty()) {
        const auto line_end = printed.find('\n');
        std::string_view line = printed.substr(0, line_end);
        printed.remove_prefix(line_end == std::string_view::npos ? printed.size() : line_end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::vector<std::string_view> fields;
        for (std::size_t start = 0;;) {
            const auto bar = line.find('|', start);
            fields.push_back(trimmed(line.substr(start, bar - start)));
            if (bar == std::string_view::npos) break;
            start = bar + 1;
        }
        each_line(fields);
    }
}

// The state's first word: sacct says "CANCELLED by 1000".
std::string state_word(std::string_view state) { return std::string(state.substr(0, state.find(' '))); }

// The task ids of sacct's job id "4242_3" or "4242_[1-3,7%2]"; none for
// another job or a job that is no array.
std::vector<int> task_ids_of(std::string_view sacct_id, const std::string& job_id) {
    if (sacct_id.substr(0, job_id.size()) != job_id || sacct_id.substr(job_id.size(), 1) != "_") return {};
    std::string_view tasks = sacct_id.substr(job_id.size() + 1);
    if (const auto single = whole_number<int>(tasks)) return {*single};
    if (tasks.size() < 2 || tasks.front() != '[' || tasks.back() != ']') return {};
    tasks = tasks.substr(1, tasks.size() - 2);
    tasks = tasks.substr(0, tasks.find('%'));
    std::vector<int> ids;
    for (std::size_t start = 0;;) {
        const auto comma = tasks.find(',', start);
        const std::string_view range = tasks.substr(start, comma - start);
        const auto dash = range.find('-');
        const auto first = whole_number<int>(range.substr(0, dash));
        const auto last = dash == std::string_view::npos ? first : whole_number<int>(range.substr(dash + 1));
        if (!first || !last || *last < *first || *last - *first > 1000000) return {};
        for (int id = *first; id <= *last; ++id) ids.push_back(id);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return ids;
}

// sacct writes "None assigned" where a task has no node yet.
std::string node_of(std::string_view nodes) { return nodes == "None assigned" ? "" : std::string(nodes); }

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

bool is_active(std::string_view state) {
    for (const std::string_view active : {"PENDING", "RUNNING", "REQUEUED", "REQUEUE_HOLD", "REQUEUE_FED",
                                          "CONFIGURING", "COMPLETING", "SUSPENDED", "RESIZING", "SIGNALING",
                                          "STAGE_OUT", "RESV_DEL_HOLD", "STOPPED"}) {
        if (state == active) return true;
    }
    return false;
}

bool is_held(const TaskView& task) {
    if (task.state != "PENDING" && task.state != "REQUEUE_HOLD") return false;
    std::string reason = task.reason;
    for (char& c : reason) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return reason.find("held") != std::string::npos;
}

std::map<int, TaskView> read_sacct_lines(std::string_view printed, const std::string& job_id) {
    std::map<int, TaskView> tasks;
    std::map<int, int> records;
    for_each_line(printed, [&](const std::vector<std::string_view>& fields) {
        if (fields.size() < 4) return;
        // With --duplicates every run of a requeued task has a line, the last run last.
        for (const int id : task_ids_of(fields[0], job_id)) {
            tasks[id] = {state_word(fields[1]), node_of(fields[3]), records[id]++, ""};
        }
    });
    return tasks;
}

std::map<int, TaskView> read_squeue_lines(std::string_view printed, const std::string& job_id) {
    std::map<int, TaskView> tasks;
    for_each_line(printed, [&](const std::vector<std::string_view>& fields) {
        // The task id is N/A for a job that is no array.
        if (fields.size() < 5 || fields[0] != job_id) return;
        const std::optional<int> id = whole_number<int>(fields[1]);
        if (!id) return;
        tasks[*id] = {state_word(fields[2]), std::string(fields[3]), whole_number<int>(fields[4]).value_or(0),
                      fields.size() > 5 ? std::string(fields[5]) : std::string()};
    });
    return tasks;
}

namespace {

// The tasks of `job_id` that `command` printed, read by `read_lines`.
ArrayView view_of(const char* command, const process::ProgramOutput& run, const std::string& job_id,
                  std::map<int, TaskView> (*read_lines)(std::string_view, const std::string&)) {
    ArrayView view;
    view.source = command;
    if (!succeeded(run)) {
        view.failure = failure_of(command, run);
        return view;
    }
    view.answered = true;
    view.tasks = read_lines(run.output, job_id);
    return view;
}

}  // namespace

ArrayView accounted_tasks(const std::string& job_id) {
    // --allocations: the tasks alone, not their steps; --duplicates: every
    // run of a requeued task. With a job id sacct looks back to any time.
    ArrayView view = view_of("sacct",
                             process::run_for_output({"sacct", "--jobs", job_id, "--allocations", "--duplicates",
                                                      "--parsable2", "--noheader",
                                                      "--format=JobID,State,ExitCode,NodeList,Elapsed"}),
                             job_id, read_sacct_lines);
    if (view.answered && view.tasks.empty()) {
        view.answered = false;
        view.failure = {"sacct holds nothing of job " + job_id};
    }
    return view;
}

ArrayView queued_tasks(const std::string& job_id) {
    // Every array task on a line of its own, of this user's jobs, those
    // that ended lately too: asking for one job id is an error once Slurm
    // has forgotten the job.
    return view_of("squeue",
                   process::run_for_output({"squeue", "--me", "--array", "--noheader", "--states=all",
                                            "--Format=ArrayJobID:|,ArrayTaskID:|,State:|,NodeList:|,RestartCnt:|,Reason"}),
                   job_id, read_squeue_lines);
}

namespace {

// An end after which Slurm may run the task again (it requeues a task whose
// node failed or that was preempted): the controller knows first. And a
// task that waits: whether it is held, and why, the controller alone says.
bool controller_knows_better(std::string_view state) {
    return state == "NODE_FAIL" || state == "BOOT_FAIL" || state == "PREEMPTED" || state == "PENDING";
}

}  // namespace

ArrayView completed_view(ArrayView accounted, const std::string& job_id, const std::vector<int>& task_ids) {
    std::vector<int> from_queue;
    for (const int id : task_ids) {
        const auto found = accounted.tasks.find(id);
        if (found == accounted.tasks.end() || controller_knows_better(found->second.state)) from_queue.push_back(id);
    }
    if (accounted.answered && from_queue.empty()) return accounted;
    ArrayView queued = queued_tasks(job_id);
    if (!accounted.answered) return queued;
    if (!queued.answered) return accounted;
    for (const int id : from_queue) {
        if (const auto found = queued.tasks.find(id); found != queued.tasks.end()) accounted.tasks[id] = found->second;
    }
    return accounted;
}

ArrayView array_view(const std::string& job_id, const std::vector<int>& task_ids) {
    return completed_view(accounted_tasks(job_id), job_id, task_ids);
}

std::optional<Failure> cancel(const std::string& job_id) {
    const process::ProgramOutput run = process::run_for_output({"scancel", job_id});
    if (succeeded(run)) return std::nullopt;
    return failure_of("scancel", run);
}

bool answers() { return succeeded(process::run_for_output({"sinfo", "--noheader"})); }

}  // namespace study::slurm
