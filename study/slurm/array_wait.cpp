#include "study/slurm/array_wait.h"

#include <chrono>
#include <iostream>
#include <map>
#include <set>
#include <thread>

#include "study/case_state.h"
#include "study/exit_status.h"
#include "study/process.h"
#include "study/progress.h"
#include "study/slurm/slurm_commands.h"
#include "study/study_files.h"
#include "study/task_records.h"

namespace study {

namespace {

using namespace std::chrono_literals;

// How often --wait asks squeue: often enough to follow cases of seconds,
// seldom enough not to load the controller of a large cluster.
constexpr auto poll_interval = 2s;
// squeue may fail for a moment when the controller is busy; only this many
// failures in a row end the waiting.
constexpr int most_unanswered_polls = 5;
// A task that has left the queue without an ended record is given this
// many more polls for its record to reach the shared file system.
constexpr int polls_for_a_late_record = 2;
// Sleeps for `duration`, less when an interrupt comes.
void sleep_unless_interrupted(std::chrono::milliseconds duration) {
    constexpr auto step = 100ms;
    for (auto slept = 0ms; slept < duration && !process::interrupted(); slept += step) {
        std::this_thread::sleep_for(step);
    }
}

// How a case's task ended, from its record, by the same done rule as run.
AttemptEnd end_of_task(const Case& entry, const TaskRecord* record) {
    AttemptEnd end = attempt_end_of(entry);
    if (record == nullptr) return end;  // failed, without an exit status
    end.exit = record->exit;
    end.seconds = record->seconds().value_or(0.0);
    if (record->exit == 0) {
        end.result = table_is_fresh(entry) ? AttemptResult::done : AttemptResult::failed;
        end.no_result_table = end.result == AttemptResult::failed;
    }
    return end;
}

std::optional<TaskRecord> record_of_job(const Case& entry, const std::string& job_id) {
    std::optional<TaskRecord> record = read_task_record(entry.folder / task_record_name);
    if (!record || record->job != job_id) return std::nullopt;
    return record;
}

}  // namespace

// Follows the array until every task has left the queue. The queue is
// asked before the records are read, so that a task that ends in between
// is still running in this round rather than gone without its record.
int wait_for_array(const std::vector<const Case*>& cases, int skipped, const std::string& job_id) {
    Progress progress(progress_style(false), static_cast<int>(cases.size()), skipped);
    std::set<int> ended;
    std::map<int, int> gone_without_record;
    int unanswered = 0;
    while (!process::interrupted()) {
        const slurm::Queue queue = slurm::queued_tasks(job_id);
        if (!queue.answered) {
            if (++unanswered >= most_unanswered_polls) {
                progress.finish();
                std::cerr << "study submit: " << queue.failure.message << "; stopped waiting for job " << job_id
                          << '\n';
                return exit_problem;
            }
            sleep_unless_interrupted(poll_interval);
            continue;
        }
        unanswered = 0;
        int running = 0;
        for (const auto& [task, state] : queue.tasks) running += state == slurm::TaskState::running ? 1 : 0;
        for (const Case* entry : cases) {
            if (ended.count(entry->number) > 0 || queue.tasks.count(entry->number) > 0) continue;
            const std::optional<TaskRecord> record = record_of_job(*entry, job_id);
            const bool has_ended = record && record->ended();
            if (!has_ended && ++gone_without_record[entry->number] <= polls_for_a_late_record) continue;
            ended.insert(entry->number);
            progress.attempt_ended(end_of_task(*entry, has_ended ? &*record : nullptr));
        }
        progress.set_running(running);
        if (ended.size() == cases.size()) {
            progress.finish();
            return progress.tally().failed > 0 ? exit_case_failed : exit_success;
        }
        for (auto waited = 0s; waited < poll_interval && !process::interrupted(); waited += 1s) {
            sleep_unless_interrupted(1s);
            progress.refresh();
        }
    }
    progress.finish();
    std::cout << "stopped waiting; job " << job_id
              << " goes on in Slurm (study status follows it, study cancel cancels it)\n";
    return exit_interrupted;
}

}  // namespace study
