/*
 * Gathers the last submitted job, its queued tasks and the task records into one SlurmView.
 * Without a submitted job Slurm is not asked, but the records are still read; unnamed cases are
 * passed over, and a case without a readable record gets no entry.
 */
#include "study/slurm_view.h"

#include <iostream>

#include "study/study_files.h"

namespace study {

SlurmView read_slurm_view(const CaseTable& table) {
    SlurmView view;
    view.job = read_submitted_job(submitted_job_name);
    if (view.job) {
        slurm::Queue queue = slurm::queued_tasks(view.job->id);
        view.queue_answered = queue.answered;
        view.queued = std::move(queue.tasks);
        if (!queue.answered && !view.job->cancelled) {
            std::cerr << "study: " << queue.failure.message << "; the cases of job " << view.job->id
                      << " still in Slurm are not shown as such\n";
        }
    }
    for (const Case& entry : table.cases) {
        if (!entry.named()) continue;
        if (auto record = read_task_record(entry.folder / task_record_name)) {
            view.records.emplace(entry.number, std::move(*record));
        }
    }
    return view;
}

}  // namespace study
