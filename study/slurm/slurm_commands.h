// Slurm, asked through its commands found on PATH (sbatch, squeue, sacct,
// scancel), so that any Slurm of the last years serves and nothing of it
// is linked. A command that cannot be started or refuses gives an error
// naming it and what it printed.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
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

// What Slurm says of one task of a job array.
struct TaskView {
    std::string state;  // Slurm's own word: PENDING, RUNNING, COMPLETED, TIMEOUT, NODE_FAIL ...
    std::string node;   // where it runs or ran; empty when none
    int restarts = 0;   // how many times Slurm has started it again (requeued it)
    std::string reason; // why it waits, as the controller words it ("launch failed requeued held"); may be empty
};

// Whether Slurm holds the task: it waits with a reason of a hold
// ("JobHeldAdmin", "JobHeldUser", "launch failed requeued held"), and runs
// only once an administrator (or its owner) releases it.
bool is_held(const TaskView& task);

// Whether a task in Slurm's `state` is still to run or running: it has
// not ended for good.
bool is_active(std::string_view state);

// The tasks of one job array, as one of Slurm's commands gave them.
struct ArrayView {
    bool answered = false;           // false when the command failed (or knew nothing of the job)
    const char* source = "";         // "sacct" or "squeue"
    std::map<int, TaskView> tasks;   // by task id
    Failure failure;
};

// What accounting (sacct) holds of the array `job_id`: every task with
// its last run's state and node, the runs before counted as restarts.
// Not answered when sacct fails or holds nothing of the job yet.
ArrayView accounted_tasks(const std::string& job_id);

// What the controller (squeue) lists of the array `job_id`: the tasks to
// run and running, and those that ended a short while ago (Slurm's
// MinJobAge) with how they ended.
ArrayView queued_tasks(const std::string& job_id);

// sacct where it answers, otherwise squeue: accounting remembers every
// task, the controller only for a while. Accounting learns of a task a
// moment after the controller: a task of `task_ids` that sacct does not
// hold yet is taken from squeue. Unanswered when neither answers; the
// failure is then squeue's.
ArrayView array_view(const std::string& job_id, const std::vector<int>& task_ids);

// `accounted` (sacct's answer) with every task of `task_ids` it lacks,
// every one that ended where Slurm may run it again (NODE_FAIL, PREEMPTED)
// and every one that waits (whether Slurm holds it, and why, only the
// controller says), taken from squeue, which is asked only then.
ArrayView completed_view(ArrayView accounted, const std::string& job_id, const std::vector<int>& task_ids);

// The tasks of `job_id` in what the two commands print (see
// slurm_commands.cpp for the arguments): sacct's "JOBID|STATE|EXIT|NODES|
// ELAPSED" lines, where a pending part of an array is one line
// ("4242_[5-16%4]"), and squeue's "ARRAY_JOB_ID|TASK_ID|STATE|NODES|RESTARTS|
// REASON".
std::map<int, TaskView> read_sacct_lines(std::string_view printed, const std::string& job_id);
std::map<int, TaskView> read_squeue_lines(std::string_view printed, const std::string& job_id);

// `scancel JOB_ID`; none on success.
std::optional<Failure> cancel(const std::string& job_id);

// Whether a Slurm answers here (sinfo runs and exits 0).
bool answers();

}  // namespace study::slurm
