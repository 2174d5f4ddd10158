// Slurm, asked through its commands found on PATH (sbatch, squeue,
// scancel), so that any Slurm of the last years serves and nothing of it
// is linked. A command that cannot be started or refuses gives an error
// naming it and what it printed.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace study::slurm {

// A command's failure, ready to print: "sbatch: not found on PATH",
// "sbatch exited with 1: sbatch: error: invalid partition specified: x".
struct Failure {
    std::string message;
};

struct Submitted {
    std::optional<std::string> job_id;  // none on failure
    Failure failure;
};

// `sbatch --parsable ARGS... SCRIPT`; the job id it printed.
Submitted submit(const std::string& script, const std::vector<std::string>& sbatch_arguments);

enum class TaskState { pending, running };

struct Queue {
    bool answered = false;             // false when squeue failed
    std::map<int, TaskState> tasks;    // by task id, the tasks of the array still in the queue
    Failure failure;
};

// The tasks of the job array `job_id` that squeue still lists.
Queue queued_tasks(const std::string& job_id);

// `scancel JOB_ID`; none on success.
std::optional<Failure> cancel(const std::string& job_id);

// Whether a Slurm answers here (sinfo runs and exits 0).
bool answers();

}  // namespace study::slurm
