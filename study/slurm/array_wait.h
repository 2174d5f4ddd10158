// submit --wait: follows a submitted job array until every task has left
// Slurm's queue, with the same progress and summary as run.
#pragma once

#include <string>
#include <vector>

#include "study/case_list.h"

namespace study {

// Follows the array `job_id` of `cases` (`skipped` more were done before)
// through squeue and the tasks' records; returns the exit status of the
// run, or exit_interrupted when Ctrl+C ended the waiting (the array goes on).
int wait_for_array(const std::vector<const Case*>& cases, int skipped, const std::string& job_id);

}  // namespace study
