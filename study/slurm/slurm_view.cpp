/*
 * Merges what Slurm says of the last submitted array into the case states worked out from the
 * study's own records. read_slurm_view asks Slurm, lay_slurm_view_over then changes the statuses
 * in place, and last_array_has_ended reads the same view to tell whether the array is over.
 * Slurm's task ids are the case numbers, which is how tasks, records and cases are matched. An
 * unanswered view is carried along rather than treated as an empty array, because a missing task
 * means something only when Slurm answered.
 */
#include "study/slurm/slurm_view.h"

#include <filesystem>
#include <iostream>

#include "study/model/own_file_names.h"

namespace study {

// Without a last array no Slurm command is run. A failure is only reported here; the view is still
// returned, with `answered` false, for the callers to check.
SlurmView read_slurm_view(const std::optional<SubmittedArray>& last_array) {
    SlurmView view;
    if (!last_array) return view;
    view.array = slurm::array_view(last_array->id, last_array->cases);
    if (!view.array.answered) {
        std::cerr << "study: " << view.array.failure.message << "; the cases of job " << last_array->id
                  << " still in Slurm are not shown as such\n";
    }
    return view;
}

// None for COMPLETED and for a word not in the table: the caller then goes by the study's own
// records. The words are compared whole, so the state must come without additions such as "by
// 1000".
std::optional<CaseState> state_of_task(std::string_view state, int restarts) {
    struct Word {
        std::string_view word;
        CaseState state;
    };
    static constexpr Word words[] = {
        {"REQUEUED", CaseState::requeued},        {"REQUEUE_HOLD", CaseState::requeued},
        {"REQUEUE_FED", CaseState::requeued},     {"RESV_DEL_HOLD", CaseState::pending},
        {"RUNNING", CaseState::running},          {"CONFIGURING", CaseState::running},
        {"COMPLETING", CaseState::running},       {"SUSPENDED", CaseState::running},
        {"STOPPED", CaseState::running},          {"RESIZING", CaseState::running},
        {"SIGNALING", CaseState::running},        {"STAGE_OUT", CaseState::running},
        {"FAILED", CaseState::failed},            {"SPECIAL_EXIT", CaseState::failed},
        {"TIMEOUT", CaseState::timeout},          {"DEADLINE", CaseState::timeout},
        {"OUT_OF_MEMORY", CaseState::out_of_memory}, {"NODE_FAIL", CaseState::node_failed},
        {"BOOT_FAIL", CaseState::node_failed},    {"PREEMPTED", CaseState::preempted},
        {"CANCELLED", CaseState::cancelled},      {"REVOKED", CaseState::cancelled},
    };
    // A waiting task that has run before shows as requeued: PENDING with 0 restarts is pending,
    // with 1 it is requeued.
    if (state == "PENDING") return restarts > 0 ? CaseState::requeued : CaseState::pending;
    for (const Word& each : words) {
        if (each.word == state) return each.state;
    }
    return std::nullopt;
}

std::optional<CaseState> state_of_task(const slurm::TaskView& task) {
    // Must come first, since a held task also says PENDING or REQUEUE_HOLD and would otherwise
    // show as pending or requeued.
    if (slurm::is_held(task)) return CaseState::held;
    return state_of_task(task.state, task.restarts);
}

namespace {

// The exit and seconds of the case's task record where they are the last
// attempt's, none otherwise.
void take_task_or_none(CaseStatus& status, const TaskRecord* record) {
    // Cleared before the check, so that a state taken from Slurm never stands beside the exit and
    // seconds of another attempt.
    status.exit.reset();
    status.seconds.reset();
    if (record == nullptr || !status.from_task_record) return;
    status.exit = record->exit;
    status.seconds = record->seconds();
}

// A case of the array whose task Slurm does not show (it forgot it, or
// never ran it).
CaseState state_without_task(const CaseStatus& status, const SubmittedArray& array, const TaskRecord* record) {
    // A record left by an earlier job doesn't count as a start in this array.
    const bool started = record != nullptr && record->job == array.id;
    if (started && counts_as_ended(*record, &array)) return status.state;
    // With a cancellation at 12:00, a task that never started or started at 11:50 is cancelled;
    // one whose record starts at 12:05 goes on to be lost.
    if (array.cancelled && (!started || record->start <= *array.cancelled)) return CaseState::cancelled;
    return started ? CaseState::lost : status.state;
}

// The state of a case of the array that is not done.
void take_slurm_state(CaseStatus& status, const SubmittedArray& array, const TaskRecord* record,
                      const slurm::ArrayView& view, const slurm::TaskView* task) {
    // Three cases: Slurm shows the task, and its word decides; Slurm answered without it, and the
    // records decide; Slurm didn't answer, and only a noted cancellation may change a case that
    // has not run.
    if (task != nullptr) {
        if (const std::optional<CaseState> state = state_of_task(*task)) {
            status.state = *state;
            take_task_or_none(status, record);
        } else if (status.state == CaseState::not_run) {
            // It completed, but the case is not done.
            status.state = CaseState::failed;
            take_task_or_none(status, record);
        }
    } else if (view.answered) {
        status.state = state_without_task(status, array, record);
    } else if (array.cancelled && status.state == CaseState::not_run) {
        status.state = CaseState::cancelled;
    }
}

// The Slurm state, node, runs and output file of a case's task.
void take_task_facts(CaseStatus& status, const Case& entry, const SubmittedArray& array, const TaskRecord* record,
                     const slurm::TaskView* task) {
    // The record's host and runs are used only when it belongs to this array, so facts of an
    // earlier job don't mix in.
    const bool of_array = record != nullptr && record->job == array.id;
    if (task != nullptr) status.slurm_state = task->state;
    // Kept for held tasks alone; the reason of an ordinary wait is not passed on.
    if (task != nullptr && slurm::is_held(*task)) status.slurm_reason = task->reason;
    // Slurm's node goes before the recorded host; with neither, the status keeps the node it had.
    if (task != nullptr && !task->node.empty()) {
        status.node = task->node;
    } else if (of_array && !record->host.empty()) {
        status.node = record->host;
    }
    if (of_array) status.runs = record->runs;
    // Job 4242 and case 7 give "4242_7.out", looked up relative to the current folder.
    const std::filesystem::path output = std::filesystem::path(slurm_output_folder_name) /
                                         (array.id + "_" + std::to_string(entry.number) + ".out");
    // With the error code the check doesn't throw; a file that is missing or can't be examined
    // just leaves slurm_output as it was.
    std::error_code error;
    if (std::filesystem::is_regular_file(output, error)) status.slurm_output = output.generic_string();
}

}  // namespace

// `statuses` must run parallel to case_list.cases, as the two are matched by index. Cases outside
// the array are left untouched.
void lay_slurm_view_over(std::vector<CaseStatus>& statuses, const CaseList& case_list,
                         const AttemptRecords& records, const SlurmView& view) {
    if (!records.last_array) return;
    const SubmittedArray& array = *records.last_array;
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        CaseStatus& status = statuses[i];
        const Case& entry = case_list.cases[i];
        if (!array.holds(entry.number)) continue;
        const auto found = records.task_records.find(entry.number);
        const TaskRecord* record = found == records.task_records.end() ? nullptr : &found->second;
        const auto in_view = view.array.tasks.find(entry.number);
        const slurm::TaskView* task = in_view == view.array.tasks.end() ? nullptr : &in_view->second;
        // Only a case that awaits the array gets a new state; the node, runs and output file are
        // filled in for the others of the array too.
        if (status.awaits_array) take_slurm_state(status, array, record, view.array, task);
        take_task_facts(status, entry, array, record, task);
    }
}

bool last_array_has_ended(const std::optional<SubmittedArray>& array, const SlurmView& view, std::string& why) {
    if (!array) return true;
    // Silence from Slurm counts as not ended, since tasks might still be running. `why` is set
    // only when the answer is false.
    if (!view.array.answered) {
        why = "cannot tell whether job " + array->id + " still has cases pending or running (" +
              view.array.failure.message + "); try again when Slurm answers";
        return false;
    }
    int active = 0;
    // Held tasks count too, as their states, PENDING and REQUEUE_HOLD, are active ones.
    for (const auto& [id, task] : view.array.tasks) active += slurm::is_active(task.state) ? 1 : 0;
    if (active == 0) return true;
    why = "job " + array->id + " still has " + std::to_string(active) + (active == 1 ? " case" : " cases") +
          " pending or running; wait for it (study status) or cancel it (study cancel) first";
    return false;
}

}  // namespace study
