// The submit of chosen cases as one Slurm job array: the job script
// written whole, handed to sbatch, and the array recorded in the study
// folder so that status, cancel and submit --failed find it.
#pragma once

#include <string>
#include <vector>

#include "study/model/study_cases.h"
#include "study/model/task_records.h"
#include "study/slurm/job_script.h"

namespace study {

// Whether each option that goes onto an #SBATCH line is in the form Slurm
// gives it, so that nothing else can reach the line; says which is not.
bool usable_slurm_options(const JobScriptOptions& options);

enum class Submission {
    submitted,  // the array is in, and recorded in `job`
    dry_run,    // the job script written and printed, nothing submitted
    failed,     // said on standard error
};

// Writes the job script of `cases`; unless `dry_run`, submits it with
// `sbatch_arguments`, records the array as `job` and says so. With
// `wait_after`, an interrupt from the submit on ends only the waiting.
Submission submit_array(const std::vector<const Case*>& cases, const JobScriptOptions& script,
                        const std::vector<std::string>& sbatch_arguments, bool dry_run, bool wait_after,
                        SubmittedArray& job);

}  // namespace study
