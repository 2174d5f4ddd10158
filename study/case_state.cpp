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
        case CaseState::pending: return "pending";
        case CaseState::running: return "running";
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

// The state from the job log alone, for a case that is not done.
CaseState state_from_log(const JobRecord* last) {
    if (last != nullptr && last->result == AttemptResult::failed) return CaseState::failed;
    if (last != nullptr && last->result == AttemptResult::interrupted) return CaseState::interrupted;
    // Never ran, or its result table has gone or is older than its input.
    return CaseState::not_run;
}

// A task record that ended as the cases that fail do (the done rule has
// been asked first): its exit status, or 0 and no result table.
bool counts_as_ended(const TaskRecord& record, const SubmittedJob* job) {
    if (!record.ended()) return false;
    // A task the cancel ended may still have written its end.
    return job == nullptr || !job->cancelled || job->id != record.job || *record.end < *job->cancelled;
}

// A case of the last job array, submitted after its last `run` attempt.
CaseState state_in_job(const Case& entry, const SlurmView& slurm, const TaskRecord* record) {
    const SubmittedJob& job = *slurm.job;
    if (const auto queued = slurm.queued.find(entry.number); queued != slurm.queued.end()) {
        return queued->second == slurm::TaskState::pending ? CaseState::pending : CaseState::running;
    }
    if (record == nullptr || record->job != job.id) return CaseState::not_run;
    if (counts_as_ended(*record, &job)) return CaseState::failed;
    // Started and gone from the queue without an end: ended by its time
    // limit or a lost node; by a cancel it is not run again.
    return slurm.queue_answered && !job.cancelled ? CaseState::failed : CaseState::not_run;
}

void take_attempt(CaseStatus& status, const JobRecord* last) {
    if (last == nullptr) return;
    status.exit = last->exit;
    status.seconds = last->seconds;
}

void take_task(CaseStatus& status, const TaskRecord& record) {
    status.exit = record.exit;
    status.seconds = record.seconds();
}

CaseStatus status_of(const Case& entry, const std::vector<JobRecord>& log, const SlurmView& slurm) {
    CaseStatus status;
    const JobRecord* last = last_attempt(log, entry);
    const auto found = slurm.records.find(entry.number);
    const TaskRecord* record = found == slurm.records.end() ? nullptr : &found->second;
    const SubmittedJob* job = slurm.job ? &*slurm.job : nullptr;
    // ISO 8601 times in UTC compare as texts.
    const bool run_since_submit = last != nullptr && job != nullptr && last->start >= job->submitted;
    const bool in_job = job != nullptr && job->holds(entry.number) && !run_since_submit;
    const bool task_is_last = record != nullptr && (last == nullptr || record->start > last->start) &&
                              (in_job || counts_as_ended(*record, job));
    if (task_is_last) {
        take_task(status, *record);
    } else {
        take_attempt(status, last);
    }

    std::error_code error;
    if (!entry.named() || !std::filesystem::is_directory(entry.folder, error)) {
        status.state = CaseState::no_folder;
    } else if (is_done(entry)) {
        status.state = CaseState::done;
    } else if (in_job) {
        status.state = state_in_job(entry, slurm, record);
        if (status.state == CaseState::not_run || !task_is_last) {
            status.exit.reset();
            status.seconds.reset();
        }
    } else if (task_is_last) {
        status.state = CaseState::failed;
    } else {
        status.state = state_from_log(last);
    }
    return status;
}

}  // namespace

std::vector<CaseStatus> case_statuses(const CaseTable& table, const std::vector<JobRecord>& log) {
    return case_statuses(table, log, SlurmView{});
}

std::vector<CaseStatus> case_statuses(const CaseTable& table, const std::vector<JobRecord>& log,
                                      const SlurmView& slurm) {
    std::vector<CaseStatus> statuses;
    statuses.reserve(table.cases.size());
    for (const Case& entry : table.cases) statuses.push_back(status_of(entry, log, slurm));
    return statuses;
}

}  // namespace study
