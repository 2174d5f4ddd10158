// What Slurm's queue says right now of the last job array submitted from
// the study folder, laid over the case states that the study's files and
// records give (case_state.h), by the commands that ask Slurm.
#pragma once

#include <map>
#include <vector>

#include "study/case_state.h"
#include "study/slurm/slurm_commands.h"

namespace study {

// The tasks of the last job array that squeue still lists.
struct SlurmView {
    bool queue_answered = false;                 // squeue answered for the array
    std::map<int, slurm::TaskState> queued;      // by case number, its task still in the queue
};

// Asks squeue when there is a last array that was not cancelled; an
// unanswered squeue is said on standard error. Ask it before the records
// are read, so that a task that ends in between is seen in the queue
// rather than as ended without a record.
SlurmView read_slurm_view(const std::optional<SubmittedArray>& last_array);

// A case whose task is in the queue is pending or running; one whose task
// started, left the queue without an end and was not cancelled has failed
// (its time limit or a lost node ended it).
void lay_slurm_view_over(std::vector<CaseStatus>& statuses, const CaseList& case_list,
                         const AttemptRecords& records, const SlurmView& view);

}  // namespace study
