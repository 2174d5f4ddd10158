// submit --wait: follows a submitted job array until every task has ended,
// with the same progress and summary as run.
#pragma once

#include <chrono>
#include <vector>

#include "study/model/study_cases.h"
#include "study/model/task_records.h"

namespace study {

// Follows the array `job` of `cases` (`skipped` more were done before)
// through Slurm (one sacct or squeue for the whole array at each poll)
// and the tasks' records; returns the exit status of the run, exit 1
// when Slurm did not answer for `patience`, or exit_interrupted when
// Ctrl+C ended the waiting (the array goes on).
int wait_for_array(const std::vector<const Case*>& cases, int skipped, const SubmittedArray& job,
                   std::chrono::seconds patience);

}  // namespace study
