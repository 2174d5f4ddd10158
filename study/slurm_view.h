// What status knows of the last job array submitted from the study folder,
// gathered at one moment: the job, its tasks Slurm still lists, and the
// task record in each case folder.
#pragma once

#include <map>
#include <optional>

#include "study/case_table.h"
#include "study/slurm.h"
#include "study/slurm_files.h"

namespace study {

// What is known of the last job array submitted from the study folder.
struct SlurmView {
    std::optional<SubmittedJob> job;
    bool queue_answered = false;                 // squeue answered for the job
    std::map<int, slurm::TaskState> queued;      // by case number, its task still in the queue
    std::map<int, TaskRecord> records;           // by case number, the task record in its folder
};

// Reads the submitted job and the task records, and asks squeue when
// there is a job; an unanswered squeue is said on standard error. The
// queue is asked before the records are read, so that a task that ends in
// between is seen in the queue rather than as ended without a record.
SlurmView read_slurm_view(const CaseTable& table);

}  // namespace study
