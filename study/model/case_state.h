// Where each case of a study stands, from its files and the records of its
// attempts: the attempt log of `run`, and for a submitted job array the
// array's record and the tasks' records. What Slurm's queue says of the
// array right now is laid on top by the commands that ask it (slurm_view.h).
#pragma once

#include <map>
#include <string>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "study/model/attempt_log.h"
#include "study/model/study_cases.h"
#include "study/model/task_records.h"

namespace study {

// The one list of the states of a case, for status, status --json, the
// page and the manual. The first five are always counted; the others only
// where a case is in them.
enum class CaseState {
    done,           // its result table is the result of its last attempt
    failed,         // its last attempt failed (an exit status, or no result table)
    interrupted,    // its last attempt was ended by an interrupt, or study was killed
    not_run,        // never run, or its result table has gone or is older than its input
    no_folder,      // its case folder is missing (or it cannot be named)
    pending,        // its Slurm task waits in the queue
    running,        // it runs now, here or in a Slurm task
    timeout,        // its last attempt ran past its time limit
    requeued,       // Slurm requeued its task (a lost node), which waits to run again
    cancelled,      // its Slurm task was cancelled
    out_of_memory,  // Slurm ended its task for memory
    node_failed,    // its task's node failed and it was not requeued
    preempted,      // Slurm preempted its task
    lost,           // its task record tells of a start, but Slurm no longer knows the task
    conflict,       // a stalled run of its task woke beside or after the run that counts: neither counts
    held,           // Slurm holds its task, which runs only when an administrator releases it
};

inline constexpr CaseState every_state[] = {
    CaseState::done,      CaseState::failed,    CaseState::interrupted,   CaseState::not_run,
    CaseState::no_folder, CaseState::pending,   CaseState::running,       CaseState::timeout,
    CaseState::requeued,  CaseState::cancelled, CaseState::out_of_memory, CaseState::node_failed,
    CaseState::preempted, CaseState::lost,      CaseState::conflict,      CaseState::held,
};

// "done", "failed", "interrupted", "not run", "no folder", "pending",
// "running", "timeout", "requeued", "cancelled", "out of memory", "node
// failed", "preempted", "lost", "conflict", "held".
std::string_view state_name(CaseState state);

// Whether a case in `state` is counted in every summary, even when none is.
bool always_counted(CaseState state);

// Whether the last attempt of a case in `state` did not succeed, so that
// --failed selects it: failed, interrupted, timeout, out of memory, node
// failed, lost, conflict.
bool attempt_did_not_succeed(CaseState state);

// The done rule. A case is done when its result table is there and not
// empty, and:
// - where the table is the one the last recorded attempt left (by its
//   fingerprint), that attempt succeeded and the solver input is still
//   the one it ran on;
// - where no attempt is recorded, or the table differs from what the last
//   one left (it was made outside study: by the batches, or by hand), the
//   table is not older than the solver input.
// A last attempt that started and never ended is never done, nor is one
// whose task record tells of a run that lost its claim beside it (conflict).
//
// The second rule alone, for callers that have no record of the attempt.
bool table_is_fresh(const Case& entry);

// The done rule where a job array's task record holds the last attempt:
// the run exited 0, wrote the table it left, and the input is the one it
// ran on; a record of the older form, without fingerprints, is judged by
// times.
bool done_by_task_record(const Case& entry, const TaskRecord& record);

struct CaseStatus {
    CaseState state = CaseState::not_run;
    std::optional<int> exit;          // of its last attempt
    std::optional<double> seconds;    // of its last attempt
    // The case is in the last submitted job array and has not run here
    // since: while it is not done, its state is what Slurm says of its task.
    bool awaits_array = false;
    // Its exit and seconds are those of its task record.
    bool from_task_record = false;
    // Of the task of the last submitted job array, where there is one:
    std::optional<std::string> slurm_state;   // Slurm's own word (TIMEOUT, NODE_FAIL, ...)
    std::optional<std::string> slurm_reason;  // why Slurm holds it, as the controller words it
    std::optional<std::string> node;          // where it runs or last ran
    std::optional<int> runs;                  // how many times it ran (more than once: requeued)
    std::optional<std::string> slurm_output;  // Slurm's output file of the task, from the study folder
};

// Everything the study folder records of the attempts of its cases.
struct AttemptRecords {
    AttemptLogSummary attempt_log;
    // The words of the command that holds the study's lock now, if any: a
    // case whose attempt it started and did not end yet is running.
    std::optional<std::string> lock_holder;
    std::optional<SubmittedArray> last_array;
    std::map<int, TaskRecord> task_records;  // by case number
};

// Reads the attempt log, the last submitted array, every case's task
// record and who holds the study's lock.
AttemptRecords read_attempt_records(const CaseList& case_list, AttemptCount count = AttemptCount::skipped);

// What the attempt log's reading passed over or could not read, in words
// for the command to say once.
struct AttemptLogFindings {
    bool readable = true;            // false: the states would be guesses
    std::vector<std::string> notes;  // "cannot read the job log: ...", "passed over 2 lines ..."
};
AttemptLogFindings attempt_log_findings(const AttemptRecords& records);

// The last record of a case in the attempt log, found by its stem (the
// folder is what a case is): the end of its last attempt, or the start of
// one that has not ended; nullptr when it never ran.
const AttemptRecord* last_attempt(const AttemptLogSummary& log, const Case& entry);

// One status per case of `case_list`, in order. A case of the last job
// array is not run until its task record says it ended (then failed);
// whichever began later counts: that array's task, or a `run` attempt.
// After a cancel, the cases the cancel ended are not run again.
std::vector<CaseStatus> case_statuses(const CaseList& case_list, const AttemptRecords& records);

}  // namespace study
