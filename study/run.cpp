// study run: its options, and the cases it hands to the scheduler (the
// cases that are not done, or all of them with --force).
#include <iostream>
#include <memory>
#include <vector>

#include "study/base/exit_status.h"
#include "study/base/notes.h"
#include "study/base/string_helpers.h"
#include "study/commands.h"
#include "study/local/progress.h"
#include "study/local/scheduler.h"
#include "study/model/case_command.h"
#include "study/model/case_selection.h"
#include "study/model/case_state.h"
#include "study/model/own_file_names.h"
#include "study/model/study_lock.h"
#include "study/model/task_records.h"
#include "study/os/process.h"
#include "study/report/report_files.h"
#include "study/road/conversion.h"
#include "study/road/study_problems.h"
#include "study/slurm/slurm_commands.h"
#include "study/slurm/slurm_view.h"

namespace study {

namespace {

struct RunOptions {
    Schedule schedule;
    CaseSelection selection;
    std::string jobs_text;     // -j as given
    std::string timeout_text;  // --timeout as given
    bool command_given = false;
    bool dry_run = false;
    bool report = false;
};

// The chosen cases, by the done rule and the selection; nothing when the
// job log cannot be read or a named case is not in the case list.
std::optional<ChosenCases> cases_to_run(const CaseList& case_list, const CaseSelection& selection) {
    const AttemptRecords records = read_attempt_records(case_list);
    const AttemptLogFindings log = attempt_log_findings(records);
    say_notes("run", log.notes);
    if (!log.readable) return std::nullopt;
    std::string error;
    // Forced, a case runs whatever its state: then the states, which read
    // every case's solver input and result table, are left unread.
    const bool by_state = selection.failed || !selection.force;
    const std::vector<CaseStatus> statuses =
        by_state ? case_statuses(case_list, records) : std::vector<CaseStatus>(case_list.cases.size());
    std::optional<ChosenCases> chosen = choose_cases(case_list, statuses, selection, error);
    if (!chosen) std::cerr << "study run: " << error << '\n';
    return chosen;
}

// The options that need more than CLI11 checks, in study's own words;
// false when one is wrong (said on standard error).
bool read_options(RunOptions& options) {
    if (!options.jobs_text.empty()) {
        const auto jobs = whole_number<int>(options.jobs_text);
        if (!jobs || *jobs < 0) {
            std::cerr << "study run: -j needs a whole number (0 runs every case at once)\n";
            return false;
        }
        options.schedule.cases_at_once = *jobs;
    }
    if (!options.timeout_text.empty()) {
        const std::optional<std::chrono::seconds> timeout = duration_of(options.timeout_text);
        if (!timeout) {
            std::cerr << "study run: --timeout needs a duration: seconds, or with s, m or h (90, 15m, 2h)\n";
            return false;
        }
        options.schedule.timeout = *timeout;
    }
    if (options.command_given && (!options.schedule.command || options.schedule.command->empty())) {
        std::cerr << "study run: --command needs the command to run in each case folder\n";
        return false;
    }
    return true;
}

// A case of a submitted array still in Slurm's queue must not get a
// second solver beside it here; nor may a run start while nobody can say.
bool no_array_still_runs() {
    const std::optional<SubmittedArray> array = read_submitted_array(submitted_array_name);
    // A cancelled array's cancel waited until Slurm had ended its tasks.
    if (!array || array->cancelled) return true;
    std::string why;
    if (last_array_has_ended(array, read_slurm_view(array), why)) return true;
    std::cerr << "study run: " << why << "; started nothing\n";
    return false;
}

void print_dry_run(const std::vector<const Case*>& chosen, const std::optional<std::string>& command_text) {
    for (const Case* entry : chosen) {
        std::cout << "case " << entry->number << " (" << entry->label_text() << ") in " << entry->folder.string()
                  << ": " << process::command_line_text(case_command(*entry, command_text).arguments) << '\n';
    }
}

// What a run would do now, run nothing: every case that would run and its
// command. While another command holds the study a run would start
// nothing (exit 2, as the run itself): that is said, with the holder, and
// the cases are those a run would start after it, of which the holder may
// still do some.
int dry_run(const CaseList& case_list, const RunOptions& options) {
    const std::optional<std::string> holder = study_lock_holder();
    const auto chosen = cases_to_run(case_list, options.selection);
    if (!chosen) return exit_problem;
    if (holder) {
        std::cerr << "study run: another study command holds this study: " << *holder
                  << "; a run now would start nothing\n";
    }
    if (chosen->chosen.empty()) {
        std::cout << nothing_to_run(chosen->skipped) << '\n';
    } else if (holder) {
        std::cout << (options.selection.force ? "after it ends, a run would start these cases:\n"
                                              : "after it ends, a run would start those of these cases that are "
                                                "not done by then:\n");
    }
    print_dry_run(chosen->chosen, options.schedule.command);
    return holder ? exit_problem : exit_success;
}

int run_study(RunOptions options) {
    if (!read_options(options)) return exit_problem;
    const std::optional<CaseList> case_list = read_case_list();
    // Every problem of the study at once, as check lists them, before the
    // programs' own report line.
    if (!case_list) return usable(case_list) ? exit_success : exit_problem;
    if (!passes_check(*case_list, "run")) return exit_problem;
    if (!usable(case_list)) return exit_problem;
    if (options.dry_run) return dry_run(*case_list, options);
    Schedule schedule = options.schedule;
    schedule.run = this_run("run");
    std::string refusal;
    const std::unique_ptr<files::StudyLock> lock = lock_study(schedule.run, refusal);
    if (!lock) {
        std::cerr << "study run: " << refusal << "; started nothing\n";
        return exit_problem;
    }
    if (!no_array_still_runs()) return exit_problem;
    // Chosen under the lock: no other run changes the cases' state meanwhile.
    const auto chosen = cases_to_run(*case_list, options.selection);
    if (!chosen) return exit_problem;
    if (!schedule.command) {
        const std::vector<std::string> batches_refused = windows_batch_refusal(chosen->chosen, "run");
        say_notes("run", batches_refused);
        if (!batches_refused.empty()) return exit_problem;
    }
    Scheduler scheduler(schedule, chosen->chosen, chosen->skipped);
    const int status = scheduler.run();
    return options.report ? report_after_run(*case_list, convert_after_run(*case_list, status, lock.get())) : status;
}

}  // namespace

CommandAction define_run(CLI::App& command) {
    auto options = std::make_shared<RunOptions>();
    command.add_option("CASE", options->selection.named,
                       "Run only these cases: a case number (1-99) or a label as re-re.d has it")
        ->type_name("");
    command.add_option("-j,--jobs", options->jobs_text,
                       "Run at most N cases at a time; 0 runs every case at once (default: one per processor)")
        ->type_name("N");
    CLI::Option* command_option =
        command.add_option("--command", options->schedule.command,
                           "Run TEXT through the command interpreter in each case folder instead of its batch")
            ->type_name("TEXT");
    command.add_option("--retries", options->schedule.retries, "Run a failed case again, up to N more times")
        ->check(CLI::Range(0, 1000).description(""))
        ->type_name("N");
    command.add_option("--timeout", options->timeout_text,
                       "End an attempt that runs longer than DURATION (90, 15m, 2h) as Ctrl+C ends it; it fails")
        ->type_name("DURATION");
    command.add_flag("--halt", options->schedule.halt, "Start no new case after the first case that failed");
    command.add_flag("--failed", options->selection.failed,
                     "Run only the cases whose last attempt did not succeed (failed, interrupted, timeout)");
    command.add_flag("--force", options->selection.force, "Run the cases also when they are done");
    command.add_flag("--dry-run", options->dry_run, "Print each case that would run and its command; run nothing");
    command.add_flag("--quiet", options->schedule.quiet, "Print only the summary at the end");
    command.add_flag("--report", options->report, "Write the report page study.html at the end (as study report)");
    return [options, command_option] {
        options->command_given = command_option->count() > 0;
        return run_study(*options);
    };
}

}  // namespace study
