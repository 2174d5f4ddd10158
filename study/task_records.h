// The records a job array leaves in a study, to follow it without a daemon:
// the last submitted array in the study folder (written by `submit` and
// `cancel`), and each task's record of its attempt in its case folder
// (written by the task). Both are a few "key value" lines.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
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
// False when the file could not be written.
bool write_submitted_array(const std::filesystem::path& file, const SubmittedArray& job);

// What an array task wrote about its case: the job script writes the first
// four at its start, end and exit when the case's command has ended.
struct TaskRecord {
    std::string job;                  // the array's job id
    int task = 0;                     // the task id, which is the case number
    std::string host;                 // the node it ran on
    std::string start;                // ISO 8601, UTC
    std::optional<std::string> end;   // ISO 8601, UTC
    std::optional<int> exit;          // the command's exit status

    bool ended() const { return end.has_value() && exit.has_value(); }
    // From start to end in whole seconds (the shell's clock has no finer
    // steps); none before the end or when a time does not read.
    std::optional<double> seconds() const;
};

// Nothing when there is no record, or it does not name a job.
std::optional<TaskRecord> read_task_record(const std::filesystem::path& file);

// The task record in each case folder, by case number.
std::map<int, TaskRecord> read_task_records(const CaseList& case_list);

// Whether a task record tells of an ended attempt. A task that the cancel
// of `array` ended may still have written its end: that end does not count.
bool counts_as_ended(const TaskRecord& record, const SubmittedArray* array);

// Seconds since 1970 of an ISO 8601 UTC time as iso8601_utc writes it
// (2026-12-22T06:35:23Z); none for any other text.
std::optional<long long> seconds_since_epoch(const std::string& iso8601);

}  // namespace study
