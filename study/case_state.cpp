/*
 * Works out where each case stands by weighing its files against what the records say.
 * read_attempt_records gathers the attempt log, the last submitted array and the task records
 * once, and case_statuses then judges each case against that one snapshot. The files come first: a
 * missing folder or an up-to-date result table settles the state whatever the records say.
 * Otherwise the later of the last logged attempt and the task record decides, and a case still
 * held by the array is marked as awaiting it.
 */
#include "study/case_state.h"

#include <filesystem>

#include "study/study_files.h"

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
        case CaseState::timeout: return "timeout";
        case CaseState::requeued: return "requeued";
        case CaseState::cancelled: return "cancelled";
        case CaseState::out_of_memory: return "out of memory";
        case CaseState::node_failed: return "node failed";
        case CaseState::preempted: return "preempted";
        case CaseState::lost: return "lost";
    }
    return "not run";
}

// Relies on the order of the enumerators: the states declared up to and including no_folder count,
// so moving or inserting one there changes the answer.
bool always_counted(CaseState state) { return state <= CaseState::no_folder; }

// A state not listed falls to the default and does not count as an unsuccessful attempt.
bool attempt_did_not_succeed(CaseState state) {
    switch (state) {
        case CaseState::failed:
        case CaseState::interrupted:
        case CaseState::timeout:
        case CaseState::out_of_memory:
        case CaseState::node_failed:
        case CaseState::lost: return true;
        default: return false;
    }
}

// Equal times count as done. A missing input or result file sets the error and gives false, so the
// case is not done.
bool is_done(const Case& entry) {
    if (!entry.named()) return false;
    std::error_code error;
    const auto result_time = std::filesystem::last_write_time(entry.result_file, error);
    // A directory also has a write time, so the result must be a regular file as well.
    if (error || !std::filesystem::is_regular_file(entry.result_file, error)) return false;
    const auto input_time = std::filesystem::last_write_time(entry.input_file, error);
    return !error && result_time >= input_time;
}

AttemptRecords read_attempt_records(const CaseList& case_list) {
    AttemptRecords records;
    records.attempt_log = read_attempt_log(attempt_log_name);
    records.last_array = read_submitted_array(submitted_array_name);
    records.task_records = read_task_records(case_list);
    return records;
}

// Searches from the end, so the latest entry of a stem wins. The pointer refers into `log` and
// holds only while that vector is unchanged.
const AttemptRecord* last_attempt(const std::vector<AttemptRecord>& log, const Case& entry) {
    for (auto record = log.rbegin(); record != log.rend(); ++record) {
        if (record->stem == entry.stem) return &*record;
    }
    return nullptr;
}

namespace {

// The state from the attempt log alone, for a case that is not done.
CaseState state_from_log(const AttemptRecord* last) {
    if (last != nullptr && last->result == AttemptResult::failed) return CaseState::failed;
    if (last != nullptr && last->result == AttemptResult::interrupted) return CaseState::interrupted;
    // Never ran, or its result table has gone or is older than its input.
    return CaseState::not_run;
}

// A case of the last job array, submitted after its last `run` attempt,
// while nothing says whether its task is still in the queue.
CaseState state_in_array(const SubmittedArray& array, const TaskRecord* record) {
    // A record left by an earlier job says nothing about this array's task, so the job ids must
    // match.
    if (record != nullptr && record->job == array.id && counts_as_ended(*record, &array)) return CaseState::failed;
    return CaseState::not_run;
}

void take_attempt(CaseStatus& status, const AttemptRecord* last) {
    if (last == nullptr) return;
    status.exit = last->exit;
    status.seconds = last->seconds;
}

void take_task(CaseStatus& status, const TaskRecord& record) {
    status.exit = record.exit;
    status.seconds = record.seconds();
    status.from_task_record = true;
}

CaseStatus status_of(const Case& entry, const AttemptRecords& records) {
    CaseStatus status;
    const AttemptRecord* last = last_attempt(records.attempt_log, entry);
    const auto found = records.task_records.find(entry.number);
    const TaskRecord* record = found == records.task_records.end() ? nullptr : &found->second;
    const SubmittedArray* array = records.last_array ? &*records.last_array : nullptr;
    // ISO 8601 times in UTC compare as texts.
    const bool run_since_submit = last != nullptr && array != nullptr && last->start >= array->submitted;
    const bool in_array = array != nullptr && array->holds(entry.number) && !run_since_submit;
    // Here a tie goes to the logged attempt. Outside the array, a record counts only once its task
    // has ended. With a run at 09:00, a submit at 10:00 and a task started at 10:05, in_array and
    // task_is_last are both true.
    const bool task_is_last = record != nullptr && (last == nullptr || record->start > last->start) &&
                              (in_array || counts_as_ended(*record, array));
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
    } else if (in_array) {
        status.awaits_array = true;
        status.state = state_in_array(*array, record);
        // Exit and seconds stay only when the array's own task ended and is the latest attempt;
        // otherwise they would show an older attempt's figures beside a case that awaits its task.
        if (status.state == CaseState::not_run || !task_is_last) {
            status.exit.reset();
            status.seconds.reset();
        }
    } else if (task_is_last) {
        // Outside the array, task_is_last implies an ended task, and is_done has already found no
        // current result, so it failed.
        status.state = CaseState::failed;
    } else {
        status.state = state_from_log(last);
    }
    return status;
}

}  // namespace

std::vector<CaseStatus> case_statuses(const CaseList& case_list, const AttemptRecords& records) {
    std::vector<CaseStatus> statuses;
    statuses.reserve(case_list.cases.size());
    for (const Case& entry : case_list.cases) statuses.push_back(status_of(entry, records));
    return statuses;
}

}  // namespace study
