// study submit and study cancel: the cases that are not done as one Slurm
// job array, followed through squeue and the tasks' records.
#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <thread>

#include "study/case_state.h"
#include "study/check.h"
#include "study/case_command.h"
#include "study/commands.h"
#include "study/convert.h"
#include "study/exit_status.h"
#include "study/slurm/array_wait.h"
#include "study/slurm/job_script.h"
#include "study/process.h"
#include "study/progress.h"
#include "study/report/report.h"
#include "study/slurm/slurm_commands.h"
#include "study/task_records.h"
#include "study/study_files.h"
#include "study/study_lock.h"

namespace study {

namespace {

using namespace std::chrono_literals;

struct SubmitOptions {
    std::string partition;
    std::string time_limit;
    int max_running = 0;  // 0: as many as Slurm gives
    std::vector<std::string> sbatch_arguments;
    std::string command_text;
    bool command_given = false;
    bool force = false;
    bool wait = false;
    bool report = false;
    bool dry_run = false;
};

// How long cancel waits for the cancelled tasks to leave the queue.
constexpr auto most_cancel_wait = 120s;

std::string now_utc() { return iso8601_utc(std::chrono::system_clock::now()); }

std::optional<std::vector<const Case*>> cases_to_submit(const CaseList& case_list, bool force) {
    const AttemptRecords records = read_attempt_records(case_list);
    if (!say_attempt_log_faults(records, "submit")) return std::nullopt;
    const std::vector<CaseStatus> statuses = case_statuses(case_list, records);
    std::vector<const Case*> chosen;
    for (std::size_t i = 0; i < case_list.cases.size(); ++i) {
        const Case& entry = case_list.cases[i];
        if (entry.named() && (force || statuses[i].state != CaseState::done)) chosen.push_back(&entry);
    }
    return chosen;
}

bool usable_options(const SubmitOptions& options) {
    for (const auto& [name, text] : {std::pair{"--partition", &options.partition}, {"--time", &options.time_limit}}) {
        if (!text->empty() && !fits_directive(*text)) {
            std::cerr << "study submit: " << name << " holds a control character\n";
            return false;
        }
    }
    return true;
}

JobScriptOptions script_options(const SubmitOptions& options) {
    JobScriptOptions script;
    script.study_folder = std::filesystem::current_path().string();
    if (options.command_given) script.command_text = options.command_text;
    if (!options.partition.empty()) script.partition = options.partition;
    if (!options.time_limit.empty()) script.time_limit = options.time_limit;
    if (options.max_running > 0) script.max_running = options.max_running;
    return script;
}

bool write_script(const std::string& script) {
    std::ofstream out(job_script_name, std::ios::binary | std::ios::trunc);
    out << script;
    out.close();
    if (out.fail()) {
        std::cerr << "study submit: cannot write " << job_script_name << '\n';
        return false;
    }
    return true;
}

// The tasks of the last job array that Slurm still lists; none when there
// is no such job, it was cancelled, or squeue does not answer.
std::map<int, slurm::TaskState> tasks_of_last_job(const std::optional<SubmittedArray>& job) {
    if (!job || job->cancelled) return {};
    return slurm::queued_tasks(job->id).tasks;
}

// A case whose task is still pending or running must not get a second
// task beside it: both would write the same case files.
bool last_job_has_ended(const std::optional<SubmittedArray>& job) {
    const std::map<int, slurm::TaskState> tasks = tasks_of_last_job(job);
    if (tasks.empty()) return true;
    std::cerr << "study submit: job " << job->id << " still has " << tasks.size()
              << (tasks.size() == 1 ? " case" : " cases")
              << " pending or running; wait for it (study status) or cancel it (study cancel) first\n";
    return false;
}

int run_submit(const SubmitOptions& options) {
    const std::optional<CaseList> case_list = read_case_list();
    if (!usable(case_list) || !passes_check(*case_list) || !usable_options(options)) return exit_problem;
    // Held while the script and the job id are written and the array is
    // submitted, not while --wait follows it: cancel must get in then.
    std::unique_ptr<files::StudyLock> lock;
    if (!options.dry_run) {
        std::string refusal;
        lock = lock_study(this_run("submit"), refusal);
        if (!lock) {
            std::cerr << "study submit: " << refusal << "; submitted nothing\n";
            return exit_problem;
        }
    }
    if (!options.dry_run && !last_job_has_ended(read_submitted_array(submitted_array_name))) return exit_problem;
    const std::optional<std::vector<const Case*>> chosen = cases_to_submit(*case_list, options.force);
    if (!chosen) return exit_problem;
    const std::vector<const Case*>& cases = *chosen;
    if (cases.empty()) {
        std::cout << "every case is done; nothing submitted (--force submits them all)\n";
        return options.report ? report_after_run(*case_list, convert_after_run(*case_list, exit_success, lock.get())) : exit_success;
    }
    if (!options.dry_run && !options.command_given && refuses_windows_batches(cases, "submit")) return exit_problem;
    const std::string script = job_script(cases, script_options(options));
    if (!write_script(script)) return exit_problem;
    if (options.dry_run) {
        std::cout << script;
        return exit_success;
    }

    // From here on Ctrl+C ends only the waiting, even when it comes the
    // moment the job is in.
    if (options.wait) process::catch_interrupts();
    SubmittedArray job;
    job.submitted = now_utc();
    const slurm::Submitted submitted =
        slurm::submit((std::filesystem::current_path() / job_script_name).string(), options.sbatch_arguments);
    if (!submitted.job_id) {
        std::cerr << "study submit: " << submitted.failure.message << '\n';
        return exit_problem;
    }
    job.id = *submitted.job_id;
    for (const Case* entry : cases) job.cases.push_back(entry->number);
    if (!write_submitted_array(submitted_array_name, job)) {
        std::cerr << "study submit: cannot write " << submitted_array_name << "; job " << job.id << " is submitted\n";
        return exit_problem;
    }
    std::cout << "submitted job " << job.id << ": " << cases.size() << (cases.size() == 1 ? " case" : " cases")
              << " (" << job_script_name << ")" << std::endl;
    lock.reset();
    if (!options.wait) return exit_success;
    const int skipped = static_cast<int>(case_list->cases.size() - cases.size());
    const int status = wait_for_array(cases, skipped, job.id);
    return options.report ? report_after_run(*case_list, convert_after_run(*case_list, status, lock.get())) : status;
}

// Waits until no task of the job is in the queue; false when some still is.
bool wait_until_gone(const std::string& job_id) {
    const auto deadline = std::chrono::steady_clock::now() + most_cancel_wait;
    while (std::chrono::steady_clock::now() < deadline) {
        const slurm::Queue queue = slurm::queued_tasks(job_id);
        if (queue.answered && queue.tasks.empty()) return true;
        std::this_thread::sleep_for(500ms);
    }
    return false;
}

int run_cancel() {
    std::string refusal;
    const std::unique_ptr<files::StudyLock> lock = lock_study(this_run("cancel"), refusal);
    if (!lock) {
        std::cerr << "study cancel: " << refusal << "; cancelled nothing\n";
        return exit_problem;
    }
    std::optional<SubmittedArray> job = read_submitted_array(submitted_array_name);
    if (!job) {
        std::cerr << "study cancel: no submitted job array in this folder (" << submitted_array_name << ")\n";
        return exit_problem;
    }
    if (const slurm::Queue queue = slurm::queued_tasks(job->id); queue.answered && queue.tasks.empty()) {
        std::cout << "job " << job->id << " has no case pending or running; nothing to cancel\n";
        return exit_success;
    }
    // Taken before scancel, so that a task that writes its end while it is
    // being ended counts as ended by the cancel.
    const std::string cancelled = now_utc();
    if (const std::optional<slurm::Failure> failure = slurm::cancel(job->id)) {
        std::cerr << "study cancel: " << failure->message << '\n';
        return exit_problem;
    }
    if (!job->cancelled) job->cancelled = cancelled;
    if (!write_submitted_array(submitted_array_name, *job)) {
        std::cerr << "study cancel: cannot write " << submitted_array_name << '\n';
        return exit_problem;
    }
    if (!wait_until_gone(job->id)) {
        std::cerr << "study cancel: job " << job->id << " is cancelled, but Slurm still lists tasks of it\n";
        return exit_problem;
    }
    std::cout << "cancelled job " << job->id << '\n';
    return exit_success;
}

}  // namespace

CommandAction define_submit(CLI::App& command) {
    auto options = std::make_shared<SubmitOptions>();
    command.add_option("--partition", options->partition, "The Slurm partition to run the cases in");
    command.add_option("--time", options->time_limit, "The time limit of each case, as sbatch takes it (1:00:00)");
    command.add_option("--max-running", options->max_running, "Run at most N cases at once")
        ->check(CLI::PositiveNumber);
    command.add_option("--sbatch", options->sbatch_arguments, "Pass ARG on to sbatch (repeatable: --sbatch=--mem=2G)")
        ->allow_extra_args(false);
    CLI::Option* command_option =
        command.add_option("--command", options->command_text, "Run TEXT through the shell in each case folder");
    command.add_flag("--force", options->force, "Submit every case, done or not");
    command.add_flag("--wait", options->wait, "Wait for every case to end, with progress, then the summary");
    command.add_flag("--report", options->report, "With --wait: write the report page study.html at the end")
        ->needs("--wait");
    command.add_flag("--dry-run", options->dry_run, "Write the job script and print it, submit nothing");
    return [options, command_option] {
        options->command_given = command_option->count() > 0;
        return run_submit(*options);
    };
}

CommandAction define_cancel(CLI::App&) {
    return [] { return run_cancel(); };
}

}  // namespace study
