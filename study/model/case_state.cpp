#include "study/model/case_state.h"

#include <filesystem>

#include "study/base/in_parallel.h"
#include "study/model/fingerprint_stamps.h"
#include "study/model/study_lock.h"
#include "study/os/file_system.h"

#include "study/model/own_file_names.h"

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
        case CaseState::conflict: return "conflict";
        case CaseState::held: return "held";
    }
    return "not run";
}

bool always_counted(CaseState state) { return state <= CaseState::no_folder; }

bool attempt_did_not_succeed(CaseState state) {
    switch (state) {
        case CaseState::failed:
        case CaseState::interrupted:
        case CaseState::timeout:
        case CaseState::out_of_memory:
        case CaseState::node_failed:
        case CaseState::lost:
        case CaseState::conflict: return true;
        default: return false;
    }
}

bool table_is_fresh(const Case& entry) {
    if (!entry.named()) return false;
    const files::FileStamp table = files::stamp_of(entry.result_file);
    if (!table.regular || table.size == 0) return false;
    const files::FileStamp input = files::stamp_of(entry.input_file);
    return input.exists && table.modified_ns >= input.modified_ns;
}

AttemptRecords read_attempt_records(const CaseList& case_list, AttemptCount count) {
    AttemptRecords records;
    records.attempt_log = summarize_attempt_log(attempt_log_name, count);
    records.last_array = read_submitted_array(submitted_array_name);
    records.task_records = read_task_records(case_list);
    records.lock_holder = study_lock_holder();
    return records;
}

AttemptLogFindings attempt_log_findings(const AttemptRecords& records) {
    const AttemptLogSummary& log = records.attempt_log;
    if (!log.error.empty()) return {false, {"cannot read the job log: " + log.error}};
    if (log.skipped_lines == 0) return {};
    const bool one = log.skipped_lines == 1;
    return {true,
            {"passed over " + std::to_string(log.skipped_lines) + (one ? " line" : " lines") + " of the job log " +
             attempt_log_name + " that " + (one ? "does" : "do") + " not read as a record"}};
}

const AttemptRecord* last_attempt(const AttemptLogSummary& log, const Case& entry) {
    const auto found = log.last_by_stem.find(entry.stem);
    return found == log.last_by_stem.end() ? nullptr : &found->second;
}

namespace {

// Whether the result table is, by its fingerprint, the one `last` left.
// Its size and modification time unchanged stand for its contents; a copy
// that lost its file times is read once.
bool table_is_the_one_left(const Case& entry, const AttemptRecord& last, const files::FileStamp& table) {
    const std::optional<Fingerprint>& left = last.table_after.value;
    if (!left) return false;
    if (last.table_time && *last.table_time == table.modified_ns && left->size == table.size) return true;
    return fingerprint_of(entry.result_file) == left;
}

// The input's fingerprint is its stamp's where that holds: most done
// cases' inputs are not read at all.
bool input_is_the_one_run(const Case& entry, const AttemptRecord& last, const FingerprintStamps& stamps) {
    return last.input.recorded && stamps.fingerprint_of(entry.input_file) == last.input.value;
}

// The done rule (case_state.h) where the attempt log holds the last attempt.
bool done_by_attempt_log(const Case& entry, const AttemptRecord* last, const FingerprintStamps& stamps) {
    if (!entry.named()) return false;
    const files::FileStamp table = files::stamp_of(entry.result_file);
    if (!table.regular || table.size == 0) return false;
    if (last != nullptr && last->result == AttemptResult::started) return false;
    if (last != nullptr && last->table_after.recorded && table_is_the_one_left(entry, *last, table)) {
        return last->result == AttemptResult::done && input_is_the_one_run(entry, *last, stamps);
    }
    return table_is_fresh(entry);
}

bool done_by_task_record(const Case& entry, const TaskRecord& record, const FingerprintStamps& stamps) {
    if (!entry.named()) return false;
    const files::FileStamp table = files::stamp_of(entry.result_file);
    if (!table.regular || table.size == 0) return false;
    if (!record.table_after || !record.input) return table_is_fresh(entry);
    // A run with a start and no end (its node was lost) left no table.
    if (!record.ended()) return false;
    // Two solvers may have written the case's files.
    if (record.claim_lost_beside) return false;
    bool valid = false;
    const std::optional<Fingerprint> left = read_fingerprint(*record.table_after, valid);
    if (valid && left && fingerprint_of(entry.result_file) == left) {
        bool input_valid = false;
        const std::optional<Fingerprint> ran_on = read_fingerprint(*record.input, input_valid);
        return *record.exit == 0 && record.table_written.value_or(false) && input_valid &&
               stamps.fingerprint_of(entry.input_file) == ran_on;
    }
    return table_is_fresh(entry);
}

}  // namespace

bool done_by_task_record(const Case& entry, const TaskRecord& record) {
    return done_by_task_record(entry, record, FingerprintStamps{});
}

namespace {

// The state from the attempt log alone, for a case that is not done.
CaseState state_from_log(const AttemptRecord* last, const std::optional<std::string>& lock_holder) {
    if (last == nullptr) return CaseState::not_run;
    switch (last->result) {
        case AttemptResult::failed: return CaseState::failed;
        case AttemptResult::interrupted: return CaseState::interrupted;
        case AttemptResult::timeout: return CaseState::timeout;
        // Its run is still at it, or was killed before it could end it.
        case AttemptResult::started:
            return lock_holder && names_run(*lock_holder, last->run) ? CaseState::running : CaseState::interrupted;
        // Its result table has gone, has changed or is older than its input.
        case AttemptResult::done: return CaseState::not_run;
    }
    return CaseState::not_run;
}

// A case of the last job array, submitted after its last `run` attempt,
// while nothing says whether its task is still in the queue.
CaseState state_in_array(const SubmittedArray& array, const TaskRecord* record) {
    if (record != nullptr && record->job == array.id && counts_as_ended(*record, &array)) return CaseState::failed;
    return CaseState::not_run;
}

void take_attempt(CaseStatus& status, const AttemptRecord* last) {
    // A start record has no exit and no time yet.
    if (last == nullptr || last->result == AttemptResult::started) return;
    status.exit = last->exit;
    status.seconds = last->seconds;
}

void take_task(CaseStatus& status, const TaskRecord& record) {
    status.exit = record.exit;
    status.seconds = record.seconds();
    status.from_task_record = true;
}

CaseStatus status_of(const Case& entry, const AttemptRecords& records, const FingerprintStamps& stamps) {
    CaseStatus status;
    const AttemptRecord* last = last_attempt(records.attempt_log, entry);
    const auto found = records.task_records.find(entry.number);
    const TaskRecord* record = found == records.task_records.end() ? nullptr : &found->second;
    const SubmittedArray* array = records.last_array ? &*records.last_array : nullptr;
    // ISO 8601 times in UTC compare as texts.
    const bool run_since_submit = last != nullptr && array != nullptr && last->start >= array->submitted;
    const bool in_array = array != nullptr && array->holds(entry.number) && !run_since_submit;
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
    } else if (task_is_last && record->claim_lost_beside) {
        status.state = CaseState::conflict;
    } else if (task_is_last ? done_by_task_record(entry, *record, stamps) : done_by_attempt_log(entry, last, stamps)) {
        status.state = CaseState::done;
    } else if (in_array) {
        status.awaits_array = true;
        status.state = state_in_array(*array, record);
        if (status.state == CaseState::not_run || !task_is_last) {
            status.exit.reset();
            status.seconds.reset();
        }
    } else if (task_is_last) {
        status.state = CaseState::failed;
    } else {
        status.state = state_from_log(last, records.lock_holder);
    }
    return status;
}

// The threads that read the fingerprints of the cases' solver inputs and
// result tables: one for every few megabytes of them. A thread costs more
// to start than a small study's files take to read. An input with a stamp
// of its size is taken to be one that is not read.
std::size_t fingerprinting_threads(const CaseList& case_list, const FingerprintStamps& stamps) {
    constexpr std::uint64_t bytes_a_thread = std::uint64_t{4} << 20;
    std::uint64_t bytes = 0;
    for (const Case& entry : case_list.cases) {
        if (!entry.named()) continue;
        const std::uint64_t input = files::stamp_of(entry.input_file).size;
        const FingerprintStamp* stamp = stamps.find(entry.input_file.string());
        if (stamp == nullptr || stamp->identity.size != input) bytes += input;
        bytes += files::stamp_of(entry.result_file).size;
    }
    return static_cast<std::size_t>(bytes / bytes_a_thread) + 1;
}

}  // namespace

std::vector<CaseStatus> case_statuses(const CaseList& case_list, const AttemptRecords& records) {
    // Each case on its own: the fingerprints of a large study's solver
    // inputs and tables are read on a few threads. With no attempt and no
    // task recorded, a case's state is a few file lookups, which threads
    // would only slow down: starting them costs more.
    std::vector<CaseStatus> statuses(case_list.cases.size());
    const bool fingerprints_read = !records.attempt_log.last_by_stem.empty() || !records.task_records.empty();
    const FingerprintStamps stamps =
        fingerprints_read ? FingerprintStamps::read(fingerprint_stamps_name) : FingerprintStamps{};
    const auto status_of_case = [&](std::size_t i) { statuses[i] = status_of(case_list.cases[i], records, stamps); };
    const std::size_t threads = fingerprints_read ? fingerprinting_threads(case_list, stamps) : 1;
    if (threads <= 1) {
        for (std::size_t i = 0; i < statuses.size(); ++i) status_of_case(i);
    } else {
        for_each_in_parallel(statuses.size(), status_of_case, threads);
    }
    return statuses;
}

}  // namespace study
