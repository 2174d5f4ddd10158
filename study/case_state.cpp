#include "study/case_state.h"

#include <filesystem>

namespace study {

std::string_view state_name(CaseState state) {
    switch (state) {
        case CaseState::done: return "done";
        case CaseState::failed: return "failed";
        case CaseState::interrupted: return "interrupted";
        case CaseState::not_run: return "not run";
        case CaseState::no_folder: return "no folder";
    }
    return "not run";
}

bool is_done(const Case& entry) {
    if (!entry.named()) return false;
    std::error_code error;
    const auto result_time = std::filesystem::last_write_time(entry.result_file, error);
    if (error || !std::filesystem::is_regular_file(entry.result_file, error)) return false;
    const auto input_time = std::filesystem::last_write_time(entry.input_file, error);
    return !error && result_time >= input_time;
}

const JobRecord* last_attempt(const std::vector<JobRecord>& log, const Case& entry) {
    for (auto record = log.rbegin(); record != log.rend(); ++record) {
        if (record->stem == entry.stem) return &*record;
    }
    return nullptr;
}

namespace {

CaseStatus status_of(const Case& entry, const std::vector<JobRecord>& log) {
    CaseStatus status;
    const JobRecord* last = last_attempt(log, entry);
    if (last != nullptr) {
        status.exit = last->exit;
        status.seconds = last->seconds;
    }
    std::error_code error;
    if (!entry.named() || !std::filesystem::is_directory(entry.folder, error)) {
        status.state = CaseState::no_folder;
    } else if (is_done(entry)) {
        status.state = CaseState::done;
    } else if (last != nullptr && last->result == AttemptResult::failed) {
        status.state = CaseState::failed;
    } else if (last != nullptr && last->result == AttemptResult::interrupted) {
        status.state = CaseState::interrupted;
    } else {
        // Never ran, or its result table has gone or is older than its input.
        status.state = CaseState::not_run;
    }
    return status;
}

}  // namespace

std::vector<CaseStatus> case_statuses(const CaseTable& table, const std::vector<JobRecord>& log) {
    std::vector<CaseStatus> statuses;
    statuses.reserve(table.cases.size());
    for (const Case& entry : table.cases) statuses.push_back(status_of(entry, log));
    return statuses;
}

}  // namespace study
