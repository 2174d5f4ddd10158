// study submit: the chosen cases as one Slurm job array, followed through
// Slurm and the tasks' records with --wait.
#include <chrono>
#include <iostream>
#include <memory>

#include "study/base/exit_status.h"
#include "study/base/notes.h"
#include "study/base/string_helpers.h"
#include "study/commands.h"
#include "study/model/case_command.h"
#include "study/model/case_selection.h"
#include "study/model/case_state.h"
#include "study/model/own_file_names.h"
#include "study/model/study_lock.h"
#include "study/model/task_records.h"
#include "study/report/report_files.h"
#include "study/road/conversion.h"
#include "study/road/study_problems.h"
#include "study/slurm/array_submission.h"
#include "study/slurm/array_wait.h"
#include "study/slurm/job_script.h"
#include "study/slurm/patience.h"
#include "study/slurm/slurm_view.h"

namespace study {

namespace {

struct SubmitOptions {
    std::vector<std::string> chosen;  // CASE...: numbers or labels
    std::string partition;
    std::string time_limit;
    std::string memory;
    // The parser accepts positive numbers alone for --max-running, so 0 here means that the option
    // was not given.
    int max_running = 0;  // 0: as many as Slurm gives
    std::vector<std::string> sbatch_arguments;
    std::string command_text;
    // Kept apart from command_text so that an empty text given with --command still differs from
    // no --command at all.
    bool command_given = false;
    bool force = false;
    bool failed = false;
    bool no_requeue = false;
    bool wait = false;
    bool report = false;
    bool dry_run = false;
    std::string patience_text;
};

// An option left empty, or at 0, is not passed on: the field keeps what JobScriptOptions starts
// with. The study folder is the current directory as an absolute path. run_submit calls this
// twice, for the check and for the submission, and both calls must see the same options and
// directory.
JobScriptOptions script_options(const SubmitOptions& options) {
    JobScriptOptions script;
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
    // The study:: prefix is needed: it reaches the function of case_selection.h rather than this
    // one, which has the same name and other parameters.
    const std::optional<ChosenCases> found =
        study::choose_cases(case_list, statuses, {options.chosen, options.failed, options.force}, error);
    if (!found) {
        std::cerr << "study submit: " << error << '\n';
        return false;
    }
    // Only pointers are copied, and they are used after `found` is gone, so the cases they point
    // at must outlive this call.
    for (const Case* entry : found->chosen) {
        if (entry->named()) chosen.push_back(entry);
    }
    // Said only when cases were named. Leaving out done cases is the ordinary course of a plain
    // submit, but someone who asked for three cases and gets two should learn why.
    if (!options.chosen.empty() && found->skipped > 0) {
        std::cout << found->skipped << (found->skipped == 1 ? " chosen case is" : " chosen cases are")
                  << " done; not submitted (--force submits them)\n";
    }
    return true;
}

// Whatever can be refused from the arguments and the case list is refused before the lock is
// taken. Under the lock the order matters: last array, Slurm, records, states, choice, submission.
// Each step uses what the earlier ones found, and a problem at any of them up to the submission
// returns exit_problem.
int run_submit(const SubmitOptions& options) {
    const std::optional<CaseList> case_list = read_case_list();
    // The order counts: usable must pass before *case_list may be dereferenced by passes_check.
    if (!usable(case_list) || !passes_check(*case_list, "submit") || !usable_slurm_options(script_options(options))) return exit_problem;
    // Read even without --wait, so that a text it rejects ends the command before anything is
    // submitted.
    const std::optional<std::chrono::seconds> patience = patience_of(options.patience_text, "study submit");
    if (!patience) return exit_problem;
    // Held while the script and the job id are written and the array is
    // submitted, not while --wait follows it: cancel must get in then.
    std::unique_ptr<files::StudyLock> lock;
    // A dry run takes no lock, so `lock` stays null and lock.get() further down gives a null
    // pointer.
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
    // A dry run passes, since it starts no solver. For a real submission the answer holds only
    // while the lock is kept, so this test must stay between taking the lock and submit_array.
    if (std::string why; !options.dry_run && !last_array_has_ended(last_job, view, why)) {
        std::cerr << "study submit: " << why << "\n";
        return exit_problem;
    }
    const AttemptRecords records = read_attempt_records(*case_list);
    const AttemptLogFindings log = attempt_log_findings(records);
    say_notes("submit", log.notes);
    if (!log.readable) return exit_problem;
    std::vector<CaseStatus> statuses = case_statuses(*case_list, records);
    // This must come before the choice: case_statuses is built without the view, and --failed and
    // the skipping of done cases go by the states as Slurm corrects them.
    lay_slurm_view_over(statuses, *case_list, records, view);
    std::vector<const Case*> cases;
    if (!choose_cases(*case_list, statuses, options, cases)) return exit_problem;
    // Nothing to submit is a success, not a problem. With --report the conversion and the page
    // still follow, starting from exit_success, because the results already there can be reported
    // without a new array.
    if (cases.empty()) {
        if (options.failed) {
            std::cout << "no case whose last attempt did not succeed; nothing submitted\n";
        } else if (options.chosen.empty()) {
            std::cout << "every case is done; nothing submitted (--force submits them all)\n";
        } else {
            std::cout << "nothing submitted\n";
        }
        return options.report ? report_after_run(*case_list, convert_after_run(*case_list, exit_success, lock.get()))
                              : exit_success;
    }
    // Asked about the chosen cases alone, and only when no --command replaces what the cases would
    // run. An empty answer means no objection. A dry run goes on to show the script.
    if (!options.dry_run && !options.command_given) {
        const std::vector<std::string> batches_refused = windows_batch_refusal(cases, "submit");
        say_notes("submit", batches_refused);
        if (!batches_refused.empty()) return exit_problem;
    }
    // Filled in by submit_array; wait_for_array needs it to know which array to follow.
    SubmittedArray job;
    const Submission submission =
        submit_array(cases, script_options(options), options.sbatch_arguments, options.dry_run, options.wait, job);
    if (submission == Submission::failed) return exit_problem;
    if (submission == Submission::dry_run) return exit_success;
    // From here on lock.get() is null, so the conversion after a wait is called without a lock,
    // unlike the one after an empty choice, which gets the lock still held. On the earlier returns
    // the unique_ptr lets go of it by itself.
    lock.reset();
    if (!options.wait) return exit_success;
    // Counts every case of the list that is not in this array, whether done, not chosen or without
    // a usable name: 5 cases with 2 submitted give 3.
    const int skipped = static_cast<int>(case_list->cases.size() - cases.size());
    const int status = wait_for_array(cases, skipped, job, *patience);
    // With --report the status of the wait is handed through the conversion to the report, and
    // what the report returns becomes the exit status.
    return options.report ? report_after_run(*case_list, convert_after_run(*case_list, status, lock.get())) : status;
}

}  // namespace

// The parser writes into the fields of `options` after this function has returned. The returned
// action shares ownership of them, so it must be kept at least until parsing is over.
CommandAction define_submit(CLI::App& command) {
    auto options = std::make_shared<SubmitOptions>();
    command.add_option("cases", options->chosen, "Submit these cases alone: numbers or labels (3 0.25)");
    command.add_option("--partition", options->partition, "The Slurm partition to run the cases in");
    command.add_option("--time", options->time_limit, "The time limit of each case, as sbatch takes it (1:00:00)");
    command.add_option("--mem", options->memory, "The memory of each case, as sbatch takes it (4G)");
    command.add_option("--max-running", options->max_running, "Run at most N cases at once")
        ->check(CLI::PositiveNumber);
    // Each --sbatch takes one argument only. Otherwise the vector option would also swallow the
    // words after it: in "--sbatch --qos=low 3" the 3 must remain a case.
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
        // The count is known only once the command line has been parsed, so it is read here and
        // not while the options are defined.
        options->command_given = command_option->count() > 0;
        return run_submit(*options);
    };
}

}  // namespace study
