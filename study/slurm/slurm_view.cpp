#include "study/slurm/slurm_view.h"

#include <iostream>

namespace study {

SlurmView read_slurm_view(const std::optional<SubmittedArray>& last_array) {
    SlurmView view;
    if (!last_array) return view;
    slurm::Queue queue = slurm::queued_tasks(last_array->id);
    view.queue_answered = queue.answered;
    view.queued = std::move(queue.tasks);
    if (!queue.answered && !last_array->cancelled) {
        std::cerr << "study: " << queue.failure.message << "; the cases of job " << last_array->id
                  << " still in Slurm are not shown as such\n";
    }
    return view;
}

namespace {

// The exit and seconds of the case's task record where they are the last
// attempt's, none otherwise.
void take_task_or_none(CaseStatus& status, const TaskRecord* record) {
    status.exit.reset();
    status.seconds.reset();
    if (record == nullptr || !status.from_task_record) return;
    status.exit = record->exit;
    status.seconds = record->seconds();
}

}  // namespace

void lay_slurm_view_over(std::vector<CaseStatus>& statuses, const CaseList& case_list,
                         const AttemptRecords& records, const SlurmView& view) {
    if (!records.last_array) return;
    const SubmittedArray& array = *records.last_array;
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        CaseStatus& status = statuses[i];
        const Case& entry = case_list.cases[i];
        if (!status.awaits_array) continue;
        const auto found = records.task_records.find(entry.number);
        const TaskRecord* record = found == records.task_records.end() ? nullptr : &found->second;
        if (const auto queued = view.queued.find(entry.number); queued != view.queued.end()) {
            status.state = queued->second == slurm::TaskState::pending ? CaseState::pending : CaseState::running;
            take_task_or_none(status, record);
        } else if (status.state == CaseState::not_run && view.queue_answered && !array.cancelled &&
                   record != nullptr && record->job == array.id) {
            status.state = CaseState::failed;
            take_task_or_none(status, record);
        }
    }
}

}  // namespace study
