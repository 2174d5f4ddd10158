// study submit and study cancel: the chosen cases as one Slurm job array,
// followed through Slurm and the tasks' records.
#include <chrono>
#include <iostream>
#include <memory>

#include "study/case_selection.h"
#include "study/case_state.h"
#include "study/check.h"
#include "study/case_command.h"
#include "study/commands.h"
#include "study/convert.h"
#include "study/exit_status.h"
#include "study/process.h"
#include "study/report/report.h"
#include "study/slurm/array_wait.h"
#include "study/slurm/job_script.h"
#include "study/slurm/patience.h"
#include "study/slurm/slurm_commands.h"
#include "study/slurm/slurm_view.h"
#include "study/study_files.h"
#include "study/study_lock.h"
#include "study/task_records.h"
#include "study/text.h"
#include "study/whole_file.h"

namespace study {

namespace {

using namespace std::chrono_literals;

// CLI11 writes into these fields through the references define_submit binds. An empty text or a
// max_running of 0 means the option was not given, and script_options then leaves the matching
// field of the job script's options untouched.
struct SubmitOptions {
    std::vector<std::string> chosen;  // CASE...: numbers or labels
    std::string partition;
    std::string time_limit;
    std::string memory;
    int max_running = 0;  // 0: as many as Slurm gives
    std::vector<std::string> sbatch_arguments;
    std::string command_text;
    // Kept apart from command_text, so that an empty text given with --command still counts as
    // given.
    bool command_given = false;
    bool force = false;
    bool failed = false;
    bool no_requeue = false;
    bool wait = false;
    bool report = false;
    bool dry_run = false;
    std::string patience_text;
};

// How long cancel waits for the cancelled tasks to leave the queue.
constexpr auto most_cancel_wait = 120s;

std::string now_utc() { return iso8601_utc(std::chrono::system_clock::now()); }

// An empty text means the option was not given and yields default_patience. A text duration_of
// cannot read is reported under the name in `who` and yields nothing, on which both callers return
// exit_problem before they send anything to sbatch or scancel.
std::optional<std::chrono::seconds> patience_of(const std::string& text, const char* who) {
    if (text.empty()) return default_patience;
    const std::optional<std::chrono::seconds> patience = duration_of(text);
    if (!patience) std::cerr << who << ": --give-up-after needs a duration: 90, 90s, 15m or 2h\n";
    return patience;
}

// Each option that goes onto an #SBATCH line in the form Slurm gives it,
// so that nothing else can reach the line.
bool usable_options(const SubmitOptions& options) {
    // One row per option: its name, the text given, the function that judges its form, and the
    // wording the message shows. A new option that ends up on an #SBATCH line needs a row here as
    // well as its line in script_options.
    struct Checked {
        const char* name;
        const std::string* text;
        bool (*form)(std::string_view);
        const char* example;
    };
    const Checked checked[] = {
        {"--partition", &options.partition, slurm_partition_form, "a partition name, or names with commas"},
        {"--time", &options.time_limit, slurm_time_form, "minutes, M:S, H:M:S, D-H, D-H:M or D-H:M:S"},
        {"--mem", &options.memory, slurm_memory_form, "megabytes, or a number with K, M, G or T"},
    };
    for (const Checked& each : checked) {
        // An empty text passes because script_options puts nothing into the script for it. The
        // first text in a wrong form ends the check, so one message is printed at a time.
        if (!each.text->empty() && !each.form(*each.text)) {
            std::cerr << "study submit: " << each.name << " \"" << *each.text << "\" is not in Slurm's form ("
                      << each.example << ")\n";
            return false;
        }
    }
    return true;
}

JobScriptOptions script_options(const SubmitOptions& options) {
    JobScriptOptions script;
    // The folder is taken from the working directory, so submit has to be started in the study
    // folder; sbatch_line and the call of slurm::submit build the script's path the same way.
    script.study_folder = std::filesystem::current_path().string();
    if (options.command_given) script.command_text = options.command_text;
    if (!options.partition.empty()) script.partition = options.partition;
    if (!options.time_limit.empty()) script.time_limit = options.time_limit;
    if (!options.memory.empty()) script.memory = options.memory;
    if (options.max_running > 0) script.max_running = options.max_running;
    script.requeue = !options.no_requeue;
    return script;
}

// The cases to submit, chosen as run chooses them (case_selection.h);
// cases that cannot be named have no folder to run in. False, said, when
// a name names no case.
bool choose_cases(const CaseList& case_list, const std::vector<CaseStatus>& statuses, const SubmitOptions& options,
                  std::vector<const Case*>& chosen) {
    std::string error;
    // The qualified name reaches the function declared in study itself, not this one of the same
    // name in the unnamed namespace.
    const std::optional<ChosenCases> found =
        study::choose_cases(case_list, statuses, {options.chosen, options.failed, options.force}, error);
    if (!found) {
        std::cerr << "study submit: " << error << '\n';
        return false;
    }
    for (const Case* entry : found->chosen) {
        if (entry->named()) chosen.push_back(entry);
    }
    // Said only when cases were named: without names, leaving out the done ones is the normal
    // course. With 3 cases named and 1 of them done, the line begins "1 chosen case is done".
    if (!options.chosen.empty() && found->skipped > 0) {
        std::cout << found->skipped << (found->skipped == 1 ? " chosen case is" : " chosen cases are")
                  << " done; not submitted (--force submits them)\n";
    }
    return true;
}

// Text for the dry run to show. The real submission hands the argument list to slurm::submit and
// does not go through this line; shell_word is applied to each argument here because the line is
// meant to be read as a shell command.
std::string sbatch_line(const std::vector<std::string>& sbatch_arguments) {
    std::string line = "sbatch --parsable";
    for (const std::string& argument : sbatch_arguments) line += " " + shell_word(argument);
    return line + " " + shell_word((std::filesystem::current_path() / job_script_name).string());
}

bool make_output_folder() {
    std::error_code error;
    std::filesystem::create_directory(slurm_output_folder_name, error);
    // create_directory reports no error for a folder that already exists. Should it report one all
    // the same, the folder still counts when a directory stands under that name.
    if (!error || std::filesystem::is_directory(slurm_output_folder_name, error)) return true;
    std::cerr << "study submit: cannot make the folder " << slurm_output_folder_name << " for Slurm's output\n";
    return false;
}

// Checks come first, then the lock, Slurm's view, the records, the choice of cases, the script,
// sbatch and last the record of the job id. A return of exit_problem before slurm::submit means
// that nothing was submitted; after it, the job may be in Slurm and the message has to say so.
int run_submit(const SubmitOptions& options) {
    const std::optional<CaseList> case_list = read_case_list();
    if (!usable(case_list) || !passes_check(*case_list, "submit") || !usable_options(options)) return exit_problem;
    const std::optional<std::chrono::seconds> patience = patience_of(options.patience_text, "study submit");
    if (!patience) return exit_problem;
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
    const std::optional<SubmittedArray> last_job = read_submitted_array(submitted_array_name);
    // Slurm first, then the records (slurm_view.h).
    const SlurmView view = options.dry_run && !options.failed ? SlurmView{} : read_slurm_view(last_job);
    // A dry run passes because it starts no task; without --failed it has not asked Slurm either,
    // so its view tells nothing.
    if (std::string why; !options.dry_run && !last_array_has_ended(last_job, view, why)) {
        std::cerr << "study submit: " << why << "\n";
        return exit_problem;
    }
    const AttemptRecords records = read_attempt_records(*case_list);
    if (!say_attempt_log_faults(records, "submit")) return exit_problem;
    std::vector<CaseStatus> statuses = case_statuses(*case_list, records);
    // The view has to be laid over the states before the cases are chosen, because --failed picks
    // by the state of the last attempt, which may be known from Slurm alone.
    lay_slurm_view_over(statuses, *case_list, records, view);
    std::vector<const Case*> cases;
    if (!choose_cases(*case_list, statuses, options, cases)) return exit_problem;
    if (cases.empty()) {
        if (options.failed) {
            std::cout << "no case whose last attempt did not succeed; nothing submitted\n";
        } else if (options.chosen.empty()) {
            std::cout << "every case is done; nothing submitted (--force submits them all)\n";
        } else {
            std::cout << "nothing submitted\n";
        }
        // With --report the page is wanted even when there was nothing to run. Outside a dry run
        // the lock is still held here, unlike after the waiting, so convert_after_run is handed
        // it.
        return options.report ? report_after_run(*case_list, convert_after_run(*case_list, exit_success, lock.get()))
                              : exit_success;
    }
    // Skipped for a dry run, which can therefore still show the script, and when --command says
    // what to run.
    if (!options.dry_run && !options.command_given && refuses_windows_batches(cases, "submit")) return exit_problem;
    const std::string script = job_script(cases, script_options(options));
    if (!write_whole_file(job_script_name, script)) {
        std::cerr << "study submit: cannot write " << job_script_name << '\n';
        return exit_problem;
    }
    if (options.dry_run) {
        std::cout << script << "\n# submitted as: " << sbatch_line(options.sbatch_arguments) << '\n';
        return exit_success;
    }
    // Slurm does not create missing folders for a job's output file, so the folder has to exist
    // before a task starts.
    if (!make_output_folder()) return exit_problem;

    // From here on Ctrl+C ends only the waiting, even when it comes the
    // moment the job is in.
    if (options.wait) process::catch_interrupts();
    SubmittedArray job;
    // Taken before sbatch is called, so that a task that starts at once does not seem to have
    // started before its array was submitted.
    job.submitted = now_utc();
    const slurm::Submitted submitted =
        slurm::submit((std::filesystem::current_path() / job_script_name).string(), options.sbatch_arguments);
    // Without a job id nothing is written, so the submitted array file still describes the
    // previous array.
    if (!submitted.job_id) {
        std::cerr << "study submit: " << submitted.failure.message << '\n';
        return exit_problem;
    }
    job.id = *submitted.job_id;
    // The case numbers are stored with the id because a later cancel reads both back and asks
    // Slurm about the array with them.
    for (const Case* entry : cases) job.cases.push_back(entry->number);
    // The job is already in Slurm at this point and is not taken back. The message names its id
    // because study cancel finds a job through this file alone.
    if (!write_submitted_array(submitted_array_name, job)) {
        std::cerr << "study submit: cannot write " << submitted_array_name << "; job " << job.id << " is submitted\n";
        return exit_problem;
    }
    std::cout << "submitted job " << job.id << ": " << cases.size() << (cases.size() == 1 ? " case" : " cases")
              << " (" << job_script_name << ")" << std::endl;
    lock.reset();
    if (!options.wait) return exit_success;
    // Counts every case of the list that is not in this array, whatever the reason: of 20 cases
    // with 3 submitted, 17 are skipped.
    const int skipped = static_cast<int>(case_list->cases.size() - cases.size());
    const int status = wait_for_array(cases, skipped, job, *patience);
    return options.report ? report_after_run(*case_list, convert_after_run(*case_list, status, lock.get())) : status;
}

// Slurm's view of the array, asked until it answers; none when it did not
// within the patience (said) or an interrupt came.
std::optional<slurm::ArrayView> answered_view(const SubmittedArray& job, Patience& patience) {
    // There is no pause in this loop, so the pacing is left to Patience::bear. When bear returns
    // false the caller learns from gave_up() whether the patience ran out or an interrupt came.
    while (true) {
        slurm::ArrayView view = slurm::array_view(job.id, job.cases);
        if (view.answered) {
            patience.answered();
            return view;
        }
        if (!patience.bear(view.failure)) return std::nullopt;
    }
}

// A view without tasks gives false, so an array Slurm answers for but no longer lists counts as
// ended.
bool has_active_task(const slurm::ArrayView& view) {
    for (const auto& [id, task] : view.tasks) {
        if (slurm::is_active(task.state)) return true;
    }
    return false;
}

// scancel, tried again while the controller does not answer. A job the
// controller no longer knows has nothing left to cancel.
bool cancelled_in_slurm(const std::string& job_id, Patience& patience) {
    while (true) {
        const std::optional<slurm::Failure> failure = slurm::cancel(job_id);
        // The match is on the wording of the failure message. Such a failure is an answer from
        // Slurm too, so it is reported to `patience` as one; a failure with another message is
        // borne and scancel is tried again.
        if (!failure || failure->message.find("Invalid job id") != std::string::npos) {
            patience.answered();
            return true;
        }
        if (!patience.bear(*failure)) return false;
    }
}

// Waits until Slurm shows no task of the job pending or running.
bool wait_until_gone(const SubmittedArray& job, Patience& patience) {
    // A steady clock keeps the limit right when the system time is changed. The deadline is looked
    // at only between two questions, so a question that waits for Slurm under a patience of 10
    // minutes can outlast the 120 seconds.
    const auto deadline = std::chrono::steady_clock::now() + most_cancel_wait;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::optional<slurm::ArrayView> view = answered_view(job, patience);
        if (!view) return false;
        if (!has_active_task(*view)) return true;
        sleep_unless_interrupted(1s);
    }
    std::cerr << "study cancel: job " << job.id << " is cancelled, but Slurm still lists tasks of it\n";
    return false;
}

// The lock is held to the end, through the wait for the tasks too, so no submit can put a new
// array beside tasks that are still ending. Slurm is asked before anything is changed.
int run_cancel(const std::string& patience_text) {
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
    const std::optional<std::chrono::seconds> limit = patience_of(patience_text, "study cancel");
    if (!limit) return exit_problem;
    Patience patience("study cancel", *limit);
    const std::optional<slurm::ArrayView> before = answered_view(*job, patience);
    if (!before) return patience.gave_up() ? exit_case_failed : exit_interrupted;
    // Returning here leaves the record without a cancel time, so an array that ended by itself is
    // not later read as cancelled.
    if (!has_active_task(*before)) {
        std::cout << "job " << job->id << " has no case pending or running; nothing to cancel\n";
        return exit_success;
    }
    // Taken before scancel, so that a task that writes its end while it is
    // being ended counts as ended by the cancel.
    const std::string cancelled = now_utc();
    if (!cancelled_in_slurm(job->id, patience)) return patience.gave_up() ? exit_case_failed : exit_interrupted;
    // The first cancel's time stays. If one cancel at 10:00 stopped waiting and another runs at
    // 10:05, tasks that ended at 10:01 still count as ended by the cancel.
    if (!job->cancelled) job->cancelled = cancelled;
    // Written before the waiting, so that the cancel is on record even when the wait is given up
    // or runs into its limit.
    if (!write_submitted_array(submitted_array_name, *job)) {
        std::cerr << "study cancel: cannot write " << submitted_array_name << '\n';
        return exit_problem;
    }
    if (!wait_until_gone(*job, patience)) return patience.gave_up() ? exit_case_failed : exit_problem;
    std::cout << "cancelled job " << job->id << '\n';
    return exit_success;
}

// `text` is bound by reference and filled when the command line is parsed, after this function has
// returned, so the caller has to keep it alive until then.
void add_patience_option(CLI::App& command, std::string& text) {
    command.add_option("--give-up-after", text,
                       "Give up when Slurm has not answered for this long (90, 90s, 15m, 2h; default 10m)");
}

}  // namespace

CommandAction define_submit(CLI::App& command) {
    // Shared between the parser's bindings and the returned action. The action's copy of the
    // pointer keeps the options alive after this function returns, so the action must be kept
    // until parsing is over.
    auto options = std::make_shared<SubmitOptions>();
    command.add_option("cases", options->chosen, "Submit these cases alone: numbers or labels (3 0.25)");
    command.add_option("--partition", options->partition, "The Slurm partition to run the cases in");
    command.add_option("--time", options->time_limit, "The time limit of each case, as sbatch takes it (1:00:00)");
    command.add_option("--mem", options->memory, "The memory of each case, as sbatch takes it (4G)");
    // The check turns away 0 and negative numbers, which leaves 0 free to mean that no limit was
    // given.
    command.add_option("--max-running", options->max_running, "Run at most N cases at once")
        ->check(CLI::PositiveNumber);
    // Without allow_extra_args(false) an option bound to a vector would also take the words after
    // its value. With it, in "--sbatch --qos=low 3" the 3 remains a case.
    command.add_option("--sbatch", options->sbatch_arguments, "Pass ARG on to sbatch (repeatable: --sbatch=--qos=low)")
        ->allow_extra_args(false);
    CLI::Option* command_option =
        command.add_option("--command", options->command_text, "Run TEXT through the shell in each case folder");
    command.add_flag("--force", options->force, "Submit the chosen cases, done or not");
    command.add_flag("--failed", options->failed,
                     "Submit only the cases whose last attempt did not succeed (failed, timeout, ...)");
    command.add_flag("--no-requeue", options->no_requeue,
                     "Do not let Slurm run a task again whose node failed (it ends node failed)");
    command.add_flag("--wait", options->wait, "Wait for every case to end, with progress, then the summary");
    command.add_flag("--report", options->report, "With --wait: write the report page study.html at the end")
        ->needs("--wait");
    command.add_flag("--dry-run", options->dry_run, "Write the job script and print it, submit nothing");
    add_patience_option(command, options->patience_text);
    return [options, command_option] {
        // Read inside the action because the count is known only once the command line has been
        // parsed.
        options->command_given = command_option->count() > 0;
        return run_submit(*options);
    };
}

CommandAction define_cancel(CLI::App& command) {
    auto patience_text = std::make_shared<std::string>();
    add_patience_option(command, *patience_text);
    return [patience_text] { return run_cancel(*patience_text); };
}

}  // namespace study
