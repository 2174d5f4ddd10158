// study run: its options, and the cases it hands to the scheduler (the
// cases that are not done, or all of them with --force).
#include <iostream>
#include <memory>

#include "study/case_command.h"
#include "study/case_state.h"
#include "study/check.h"
#include "study/commands.h"
#include "study/exit_status.h"
#include "study/process.h"
#include "study/report/report.h"
#include "study/scheduler.h"

namespace study {

namespace {

struct RunOptions {
    Schedule schedule;
    bool force = false;
    bool dry_run = false;
    bool report = false;
};

std::vector<const Case*> cases_to_run(const CaseList& case_list, bool force) {
    std::vector<const Case*> chosen;
    for (const Case& entry : case_list.cases) {
        if (force || !is_done(entry)) chosen.push_back(&entry);
    }
    return chosen;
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
    const std::vector<const Case*> chosen = cases_to_run(*case_list, options.force);
    if (options.dry_run) {
        print_dry_run(chosen, options.schedule.command);
        return exit_success;
    }
    Scheduler scheduler(options.schedule, chosen, static_cast<int>(case_list->cases.size() - chosen.size()));
    const int status = scheduler.run();
    return options.report ? report_after_run(*case_list, status) : status;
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
