// What Slurm says right now of the last job array submitted from the study
// folder, laid over the case states that the study's files and records
// give (case_state.h), by the commands that ask Slurm.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "study/model/case_state.h"
#include "study/slurm/slurm_commands.h"

namespace study {

// The tasks of the last job array, from accounting (sacct) where it
// answers, otherwise from the controller (squeue).
struct SlurmView {
    slurm::ArrayView array;
};

// Asks Slurm when there is a last array; when neither command answers it
// says so on standard error (for a cancelled array too, whose tasks may
// still be ending). Ask it before the records are read, so that a task
// that ends in between is seen in Slurm rather than as ended without a
// record.
SlurmView read_slurm_view(const std::optional<SubmittedArray>& last_array);

// Whether the last array has no task still to run or running, so that a
// run here or a new array may go: a case whose task still is must not get
// a second solver beside it. When Slurm cannot say, nothing is known and
// nothing may go. `why` says what holds them back, for a line of its own.
bool last_array_has_ended(const std::optional<SubmittedArray>& array, const SlurmView& view, std::string& why);

// The state of a case whose task Slurm shows in `state` (its own word)
// after `restarts` requeues: pending, requeued, running, or how it ended
// (timeout, out of memory, node failed, preempted, cancelled, failed).
// None for a task that completed: its files and record tell whether the
// case is done.
std::optional<CaseState> state_of_task(std::string_view state, int restarts);

// The state of a case whose task Slurm shows as `task`: held where Slurm
// holds it, otherwise as state_of_task says.
std::optional<CaseState> state_of_task(const slurm::TaskView& task);

// Each case of the last array not done is in the state Slurm shows of its
// task (held, with Slurm's reason, where Slurm holds it); one whose task Slurm no longer knows and whose record tells of a
// start and no end is lost (cancelled when the cancel ended it); after a
// cancel a case whose task never ran is cancelled. Every case of the
// array also gets its task's Slurm state, node, runs and output file.
void lay_slurm_view_over(std::vector<CaseStatus>& statuses, const CaseList& case_list,
                         const AttemptRecords& records, const SlurmView& view);

}  // namespace study
