// study run: its options, and the cases it hands to the scheduler (the
// cases that are not done, or all of them with --force).
#include <iostream>
#include <memory>

#include "study/case_command.h"
#include "study/case_state.h"
#include "study/check.h"
#include "study/commands.h"
#include "study/convert.h"
#include "study/exit_status.h"
#include "study/process.h"
#include "study/report/report.h"
#include "study/scheduler.h"
#include "study/slurm/slurm_commands.h"
#include "study/study_files.h"
#include "study/study_lock.h"
#include "study/task_records.h"

namespace study {

namespace {

struct RunOptions {
    Schedule schedule;
    bool force = false;
    bool dry_run = false;
    bool report = false;
};

// The cases that are not done (every case with `force`), by the done rule;
// nothing when the job log cannot be read.
std::optional<std::vector<const Case*>> cases_to_run(const CaseList& case_list, bool force) {
    const AttemptRecords records = read_attempt_records(case_list);
    if (!say_attempt_log_faults(records, "run")) return std::nullopt;
    const std::vector<CaseStatus> statuses = case_statuses(case_list, records);
    std::vector<const Case*> chosen;
    for (std::size_t i = 0; i < case_list.cases.size(); ++i) {
        if (force || statuses[i].state != CaseState::done) chosen.push_back(&case_list.cases[i]);
    }
    return chosen;
}

// A case of a submitted array still in Slurm's queue must not get a
// second solver beside it here; nor may a run start while nobody can say.
bool no_array_still_runs() {
    const std::optional<SubmittedArray> array = read_submitted_array(submitted_array_name);
    if (!array || array->cancelled) return true;
    const slurm::Queue queue = slurm::queued_tasks(array->id);
    if (!queue.answered) {
        std::cerr << "study run: cannot tell whether job " << array->id << " (" << submitted_array_name
                  << ") still has cases in Slurm: " << queue.failure.message
                  << "; started nothing (if that job is known to have ended, remove " << submitted_array_name
                  << ")\n";
        return false;
    }
    if (queue.tasks.empty()) return true;
    std::cerr << "study run: job " << array->id << " still has " << queue.tasks.size()
              << (queue.tasks.size() == 1 ? " case" : " cases")
              << " pending or running in Slurm; wait for it (study status) or cancel it (study cancel) first\n";
    return false;
}

void print_dry_run(const std::vector<const Case*>& chosen, const std::optional<std::string>& command_text) {
    for (const Case* entry : chosen) {
        std::cout << "case " << entry->number << " (" << entry->label_text() << ") in " << entry->folder.string()
                  << ": " << process::command_line_text(case_command(*entry, command_text).arguments) << '\n';
    }
}

int run_study(const RunOptions& options) {
    const std::optional<CaseList> case_list = read_case_list();
    // Every problem of the study at once, as check lists them, before the
    // programs' own report line.
    if (!case_list) return usable(case_list) ? exit_success : exit_problem;
    if (!passes_check(*case_list) || !usable(case_list)) return exit_problem;
    if (options.dry_run) {
        const auto chosen = cases_to_run(*case_list, options.force);
        if (!chosen) return exit_problem;
        print_dry_run(*chosen, options.schedule.command);
        return exit_success;
    }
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
    const auto chosen = cases_to_run(*case_list, options.force);
    if (!chosen) return exit_problem;
    if (!schedule.command && refuses_windows_batches(*chosen, "run")) return exit_problem;
    Scheduler scheduler(schedule, *chosen, static_cast<int>(case_list->cases.size() - chosen->size()));
    const int status = scheduler.run();
    return options.report ? report_after_run(*case_list, convert_after_run(*case_list, status, lock.get())) : status;
}

}  // namespace

CommandAction define_run(CLI::App& command) {
    auto options = std::make_shared<RunOptions>();
    command.add_option("-j,--jobs", options->schedule.cases_at_once, "Run at most N cases at a time (default: one per processor)")
        ->type_name("N")
        ->check(CLI::PositiveNumber);
    command.add_option("--command", options->schedule.command,
                       "Run TEXT through the command interpreter in each case folder instead of its batch")
        ->type_name("TEXT");
    command.add_option("--retries", options->schedule.retries, "Run a failed case again, up to N more times")
        ->type_name("N")
        ->check(CLI::NonNegativeNumber);
    command.add_flag("--halt", options->schedule.halt, "Start no new case after the first case that failed");
    command.add_flag("--force", options->force, "Run every case, also those that are done");
    command.add_flag("--dry-run", options->dry_run, "Print each case that would run and its command; run nothing");
    command.add_flag("--quiet", options->schedule.quiet, "Print only the summary at the end");
    command.add_flag("--report", options->report, "Write the report page study.html at the end (as study report)");
    return [options] { return run_study(*options); };
}

}  // namespace study
