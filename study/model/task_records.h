// The records a job array leaves in a study, to follow it without a daemon:
// the last submitted array in the study folder (written by `submit` and
// `cancel`), and each task's record of its runs in its case folder
// (written by the task). Both are "key value" lines.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace study {

struct CaseList;

// The last job array submitted from a study folder.
struct SubmittedArray {
    std::string id;                        // the array's job id, as sbatch printed it
    std::string submitted;                 // ISO 8601, UTC, taken just before sbatch ran
    std::vector<int> cases;                // the case numbers, which are the array's task ids
    std::optional<std::string> cancelled;  // ISO 8601, UTC, taken just before scancel ran

    bool holds(int case_number) const;
};

std::optional<SubmittedArray> read_submitted_array(const std::filesystem::path& file);
// Written whole or not at all (write_whole_file); false when it could not be.
bool write_submitted_array(const std::filesystem::path& file, const SubmittedArray& job);

// What one run of an array task wrote about its case. A task runs more
// than once when Slurm requeues it (a lost node), and a case again in a
// later array: each run appends a block of "key value" lines to the case's
// task record, which begins with its "job" line. At its start: job, task,
// restart, host, start, input, table_before; when its command has ended:
// end, exit, table_after, table_written. A run that finds its claim on the
// case folder taken over by another writes "lost_claim job JOB restart N
// host NODE at TIME" instead of its end, wherever the record then ends.
struct TaskRecord {
    std::string job;                  // the array's job id
    int task = 0;                     // the task id, which is the case number
    std::optional<int> restart;       // SLURM_RESTART_COUNT: 0 for the first run, 1 after a requeue ...
    std::string host;                 // the node it ran on
    std::string start;                // ISO 8601, UTC
    std::optional<std::string> end;   // ISO 8601, UTC
    std::optional<int> exit;          // the command's exit status
    // The fingerprints, "CRC SIZE" as POSIX cksum prints them, or "-" where
    // the file was missing: the solver input and the result table at the
    // start, the result table at the end.
    std::optional<std::string> input;
    std::optional<std::string> table_before;
    std::optional<std::string> table_after;
    // Whether the run wrote the result table: its modification time moved
    // on during the run, or it is another file (another inode).
    std::optional<bool> table_written;
    // How many runs of this job's task the record holds, this one the last.
    int runs = 1;
    // A run found its claim on the case folder taken over by another (its
    // node had stalled) and wrote a lost-claim record before it ended its
    // solver. `lost_claim`: this run itself lost it, so nothing it wrote
    // counts. `claim_lost_beside`: another run lost it while this one held
    // the case, or after this one had ended, so that two solvers may have
    // written the case's files and neither result counts.
    bool lost_claim = false;
    bool claim_lost_beside = false;

    bool ended() const { return end.has_value() && exit.has_value(); }
    // From start to end in whole seconds (the shell's clock has no finer
    // steps); none before the end or when a time does not read.
    std::optional<double> seconds() const;
};

// Every run a task record holds, in the order they ran; none when there is
// no record. A block without a job id is no run; a record of the older
// form (one block, no restart nor fingerprints) reads as one run.
std::vector<TaskRecord> read_task_runs(const std::filesystem::path& file);

// The last run of a task record, which is the one that counts; nothing
// when there is no record, or it names no job.
std::optional<TaskRecord> read_task_record(const std::filesystem::path& file);

// The task record in each case folder, by case number.
std::map<int, TaskRecord> read_task_records(const CaseList& case_list);

// Whether a task record tells of an ended attempt. A task that the cancel
// of `array` ended may still have written its end: that end does not count.
bool counts_as_ended(const TaskRecord& record, const SubmittedArray* array);

}  // namespace study
