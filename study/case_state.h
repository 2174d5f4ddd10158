// Where each case of a study stands, from its files, the job log and, for
// a submitted job array, Slurm's queue and the tasks' records.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "study/case_table.h"
#include "study/job_log.h"
#include "study/slurm_view.h"

namespace study {

enum class CaseState { done, failed, interrupted, not_run, no_folder, pending, running };

// "done", "failed", "interrupted", "not run", "no folder", "pending", "running".
std::string_view state_name(CaseState state);

// A case is done when its result table exists and is not older than its
// solver input file; anything else runs again.
bool is_done(const Case& entry);

struct CaseStatus {
    CaseState state = CaseState::not_run;
    std::optional<int> exit;          // of its last attempt
    std::optional<double> seconds;    // of its last attempt
};

// The last attempt of a case in the job log, found by its stem (the folder
// is what a case is); nullptr when it never ran.
const JobRecord* last_attempt(const std::vector<JobRecord>& log, const Case& entry);

// One status per case of `table`, in order.
std::vector<CaseStatus> case_statuses(const CaseTable& table, const std::vector<JobRecord>& log);

// The same, where a case of the last job array is pending or running while
// Slurm still lists its task, and failed by its task record once it ended.
// Whichever began later counts: that job's task, or a `run` attempt.
// After a cancel, the cases the cancel ended are not run again.
std::vector<CaseStatus> case_statuses(const CaseTable& table, const std::vector<JobRecord>& log,
                                      const SlurmView& slurm);

}  // namespace study
