// study status: one line per case, from the files and the job log, and for
// a submitted job array from Slurm's queue and the tasks' records.
#include <iostream>
#include <map>
#include <memory>

#include <nlohmann/json.hpp>

#include "study/base/exit_status.h"
#include "study/base/notes.h"
#include "study/base/string_helpers.h"
#include "study/commands.h"
#include "study/model/case_state.h"
#include "study/model/own_file_names.h"
#include "study/road/study_problems.h"
#include "study/slurm/slurm_view.h"

namespace study {

namespace {

struct StatusOptions {
    bool json = false;
};

std::string seconds_text(const std::optional<double>& seconds) { return seconds ? fixed_text(*seconds, 1) : "-"; }

std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

std::string right(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// "5 cases: 3 done, 1 failed, 0 interrupted, 1 not run, 0 no folder", then
// the other states where a case is in them.
std::string summary_line(const std::vector<CaseStatus>& statuses) {
    std::map<CaseState, int> counts;
    for (const CaseStatus& status : statuses) ++counts[status.state];
    std::string line = std::to_string(statuses.size()) + " cases: ";
    bool first = true;
    for (const CaseState state : every_state) {
        if (!always_counted(state) && counts[state] == 0) continue;
        line += (first ? "" : ", ") + std::to_string(counts[state]) + " " + std::string(state_name(state));
        first = false;
    }
    return line;
}

// Where some case has run in the last job array: how many times each ran
// there and on which node, and Slurm's output of the cases it did not do.
bool shows_tasks(const std::vector<CaseStatus>& statuses) {
    for (const CaseStatus& status : statuses) {
        if (status.runs || status.node) return true;
    }
    return false;
}

void print_table(const CaseList& case_list, const std::vector<CaseStatus>& statuses) {
    const bool tasks = shows_tasks(statuses);
    std::cout << "case  label       stem      state        exit  seconds" << (tasks ? "  runs  node" : "") << '\n';
    for (std::size_t i = 0; i < case_list.cases.size(); ++i) {
        const Case& entry = case_list.cases[i];
        const CaseStatus& status = statuses[i];
        std::cout << right(std::to_string(entry.number), 4) << "  " << padded(entry.label_text(), 10) << "  "
                  << padded(entry.stem, 8) << "  " << padded(std::string(state_name(status.state)), 11) << "  "
                  << right(status.exit ? std::to_string(*status.exit) : "-", 4) << "  "
                  << right(seconds_text(status.seconds), 7);
        if (tasks) {
            std::cout << "  " << right(status.runs ? std::to_string(*status.runs) : "-", 4) << "  "
                      << status.node.value_or("-");
        }
        std::cout << '\n';
    }
    std::cout << summary_line(statuses) << '\n';
    for (std::size_t i = 0; i < case_list.cases.size(); ++i) {
        const CaseStatus& status = statuses[i];
        if (status.state != CaseState::held) continue;
        std::cout << "case " << case_list.cases[i].number << " (" << case_list.cases[i].label_text()
                  << "): held by Slurm (" << status.slurm_reason.value_or("no reason given")
                  << "); it runs once an administrator releases it (scontrol release)\n";
    }
    for (std::size_t i = 0; i < case_list.cases.size(); ++i) {
        const CaseStatus& status = statuses[i];
        if (!status.slurm_output || !attempt_did_not_succeed(status.state)) continue;
        std::cout << "case " << case_list.cases[i].number << " (" << case_list.cases[i].label_text()
                  << "): " << state_name(status.state) << "; Slurm's output in " << *status.slurm_output << '\n';
    }
}

nlohmann::ordered_json text_or_null(const std::optional<std::string>& text) {
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

void print_json(const CaseList& case_list, const std::vector<CaseStatus>& statuses, bool with_slurm) {
    nlohmann::ordered_json cases = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < case_list.cases.size(); ++i) {
        const Case& entry = case_list.cases[i];
        const CaseStatus& status = statuses[i];
        cases.push_back({{"case", entry.number},
                         {"label", entry.label_text()},
                         {"stem", entry.stem},
                         {"folder", entry.folder.string()},
                         {"state", state_name(status.state)},
                         {"exit", status.exit ? nlohmann::ordered_json(*status.exit) : nlohmann::ordered_json(nullptr)},
                         {"seconds", status.seconds ? nlohmann::ordered_json(*status.seconds) : nlohmann::ordered_json(nullptr)}});
        // What Slurm says of the case's task, in a study that has
        // submitted an array.
        if (with_slurm) {
            auto& added = cases.back();
            added["slurm_state"] = text_or_null(status.slurm_state);
            added["node"] = text_or_null(status.node);
            added["runs"] = status.runs ? nlohmann::ordered_json(*status.runs) : nlohmann::ordered_json(nullptr);
            added["slurm_output"] = text_or_null(status.slurm_output);
        }
    }
    // Labels are numbers, so every text is ASCII; a stray byte is replaced, never fatal.
    std::cout << cases.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
}

// For scripts: a case list the programs reject, or none, as the one JSON
// object on standard output; the reason on standard error as well.
bool usable_for_json(const std::optional<CaseList>& case_list) {
    std::string error;
    if (!case_list) {
        error = no_case_list_message;
    } else if (!case_list->ok()) {
        error = case_list->faults.front().report_line();
    } else {
        return true;
    }
    std::cout << nlohmann::ordered_json{{"error", error}}.dump(-1, ' ', false,
                                                               nlohmann::ordered_json::error_handler_t::replace)
              << '\n';
    std::cerr << (case_list ? error : "study: " + error) << '\n';
    return false;
}

int run_status(const StatusOptions& options) {
    const std::optional<CaseList> case_list = read_case_list();
    if (!(options.json ? usable_for_json(case_list) : usable(case_list))) return exit_problem;
    // The queue first, then the records: a task that ends in between is
    // still in the queue rather than gone without its end.
    const SlurmView view = read_slurm_view(read_submitted_array(submitted_array_name));
    const AttemptRecords records = read_attempt_records(*case_list);
    std::vector<CaseStatus> statuses = case_statuses(*case_list, records);
    lay_slurm_view_over(statuses, *case_list, records, view);
    const AttemptLogFindings log = attempt_log_findings(records);
    say_notes("status", log.notes);
    if (!log.readable) return exit_problem;
    if (options.json) {
        print_json(*case_list, statuses, records.last_array.has_value());
    } else {
        print_table(*case_list, statuses);
        if (records.lock_holder) std::cout << *records.lock_holder << " holds this study now\n";
    }
    return exit_success;
}

}  // namespace

CommandAction define_status(CLI::App& command) {
    auto options = std::make_shared<StatusOptions>();
    command.add_flag("--json", options->json, "Print a JSON array of the cases, for scripts");
    return [options] { return run_status(*options); };
}

}  // namespace study
