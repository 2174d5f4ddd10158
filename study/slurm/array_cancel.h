// The cancel of a submitted job array: scancel, tried again while Slurm
// does not answer, then a wait until Slurm lists no task of it pending or
// running.
#pragma once

#include "study/model/task_records.h"
#include "study/slurm/patience.h"

namespace study {

// Cancels `job` in Slurm and records the time of the cancel in the record
// of the submitted array, under the study's lock the caller holds; prints
// what it did. exit_success when no task of it is left (or none was
// active); exit_case_failed when Slurm did not answer within the patience,
// exit_problem when the record cannot be written or tasks stay listed,
// exit_interrupted.
int cancel_array(SubmittedArray& job, Patience& patience);

}  // namespace study
