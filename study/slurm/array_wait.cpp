#include "study/slurm/array_wait.h"

#include <iostream>
#include <map>
#include <set>

#include "study/base/exit_status.h"
#include "study/base/iso_time.h"
#include "study/local/progress.h"
#include "study/model/case_state.h"
#include "study/model/own_file_names.h"
#include "study/os/process.h"
#include "study/slurm/patience.h"
#include "study/slurm/slurm_commands.h"
#include "study/slurm/slurm_view.h"

namespace study {

namespace {

using namespace std::chrono_literals;

// A task that Slurm shows as ended while its record has no end yet is
// given this long for its record to reach the shared file system (and
// accounting to catch up with a requeue) before it counts as ended
// without one.
constexpr auto time_for_a_late_record = 6s;

// Asks accounting while it answers for the array, otherwise the
// controller, so that each poll is one call for the whole array; after a
// failure sacct is tried again only now and then.
class ArrayAsker {
public:
    explicit ArrayAsker(const SubmittedArray& job) : job_(job) {}
    slurm::ArrayView ask() {
        if (polls_without_sacct_ == 0 || polls_without_sacct_ >= sacct_retry_polls) {
            slurm::ArrayView accounted = slurm::accounted_tasks(job_.id);
            if (accounted.answered) {
                polls_without_sacct_ = 0;
                return slurm::completed_view(std::move(accounted), job_.id, job_.cases);
            }
            polls_without_sacct_ = 1;
        } else {
            ++polls_without_sacct_;
        }
        return slurm::queued_tasks(job_.id);
    }

private:
    static constexpr int sacct_retry_polls = 10;
    const SubmittedArray& job_;
    int polls_without_sacct_ = 0;
};

// How a case's task ended, from its record, by the same done rule as
// run; without an ended record, by what Slurm says.
AttemptEnd end_of_task(const Case& entry, const TaskRecord* record, const slurm::TaskView* task) {
    AttemptEnd end = attempt_end_of(entry);
    if (record == nullptr || !record->ended()) {
        // A task Slurm no longer knows that started and never ended is lost.
        const std::optional<CaseState> state = task != nullptr ? state_of_task(task->state, 0)
                                               : record != nullptr ? std::optional(CaseState::lost)
                                                                   : std::nullopt;
        if (state && *state != CaseState::failed) end.start_error = state_name(*state);
        return end;
    }
    end.exit = record->exit;
    end.seconds = record->seconds().value_or(0.0);
    // A stalled run of the task woke beside this one: neither result counts.
    if (record->claim_lost_beside) {
        end.start_error = state_name(CaseState::conflict);
        return end;
    }
    if (record->exit == 0) {
        end.result = done_by_task_record(entry, *record) ? AttemptResult::done : AttemptResult::failed;
        end.no_result_table = end.result == AttemptResult::failed;
    }
    return end;
}

std::optional<TaskRecord> record_of_job(const Case& entry, const std::string& job_id) {
    std::optional<TaskRecord> record = read_task_record(entry.folder / task_record_name);
    if (!record || record->job != job_id) return std::nullopt;
    return record;
}

std::chrono::seconds age_of(const SubmittedArray& job) {
    const std::optional<long long> submitted = seconds_since_epoch(job.submitted);
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return submitted ? std::max(0s, now - std::chrono::seconds(*submitted)) : 0s;
}

// Says, once, which cases Slurm holds and what an administrator does.
void say_held(const std::map<int, std::string>& held, const SubmittedArray& job) {
    std::string cases;
    std::string tasks;
    for (const auto& [number, reason] : held) {
        cases += (cases.empty() ? "" : ", ") + std::to_string(number) + " (" + reason + ")";
        tasks += (tasks.empty() ? "" : ",") + job.id + "_" + std::to_string(number);
    }
    std::cerr << "study submit: Slurm holds the task" << (held.size() == 1 ? " of case " : "s of cases ") << cases
              << ", which will not run until an administrator releases " << (held.size() == 1 ? "it" : "them")
              << " (scontrol release " << tasks << ", after scontrol update nodename=NODE state=resume for a node "
              << "Slurm drained)" << std::endl;
}

int running_tasks(const slurm::ArrayView& view) {
    int running = 0;
    for (const auto& [id, task] : view.tasks) running += state_of_task(task.state, 0) == CaseState::running ? 1 : 0;
    return running;
}

}  // namespace

// The view is asked before the records are read, so that a task that
// ends in between is still running in this round rather than gone
// without its record.
int wait_for_array(const std::vector<const Case*>& cases, int skipped, const SubmittedArray& job,
                   std::chrono::seconds patience_limit) {
    Progress progress(progress_style(false), static_cast<int>(cases.size()), skipped);
    Patience patience("study submit", patience_limit);
    ArrayAsker asker(job);
    std::set<int> ended;
    std::map<int, std::chrono::steady_clock::time_point> seen_ended_without_record;
    bool said_held = false;
    while (!process::interrupted()) {
        const slurm::ArrayView view = asker.ask();
        if (!view.answered) {
            if (patience.bear(view.failure)) continue;
            if (!patience.gave_up()) break;
            progress.finish();
            std::cerr << "study submit: stopped waiting for job " << job.id
                      << ", which may still run (study status follows it, study cancel cancels it)\n";
            return exit_case_failed;
        }
        patience.answered();
        const auto now = std::chrono::steady_clock::now();
        std::map<int, std::string> held;  // by case number, Slurm's reason
        for (const Case* entry : cases) {
            if (ended.count(entry->number) > 0) continue;
            const auto found = view.tasks.find(entry->number);
            const slurm::TaskView* task = found == view.tasks.end() ? nullptr : &found->second;
            const bool active = task != nullptr && slurm::is_active(task->state);
            const bool held_task = task != nullptr && slurm::is_held(*task);
            const std::optional<TaskRecord> record =
                active && !held_task ? std::nullopt : record_of_job(*entry, job.id);
            // A held task whose run has ended is judged by its record, as
            // status judges it; one that has not can move no more by itself.
            if (active && !(held_task && record && record->ended())) {
                seen_ended_without_record.erase(entry->number);
                if (held_task) held[entry->number] = task->reason;
                continue;
            }
            if (!record || !record->ended()) {
                const auto first_seen = seen_ended_without_record.try_emplace(entry->number, now).first->second;
                if (now - first_seen < time_for_a_late_record) continue;
            }
            ended.insert(entry->number);
            progress.attempt_ended(end_of_task(*entry, record ? &*record : nullptr, task));
        }
        progress.set_running(running_tasks(view));
        if (!held.empty() && !said_held) {
            say_held(held, job);
            said_held = true;
        }
        if (ended.size() + held.size() == cases.size()) {
            progress.finish();
            return progress.tally().failed > 0 || !held.empty() ? exit_case_failed : exit_success;
        }
        const auto interval = poll_interval(age_of(job));
        for (auto waited = 0s; waited < interval && !process::interrupted(); waited += 1s) {
            sleep_unless_interrupted(1s);
            progress.refresh();
        }
    }
    progress.finish();
    std::cout << "stopped waiting; job " << job.id
              << " goes on in Slurm (study status follows it, study cancel cancels it)\n";
    return exit_interrupted;
}

}  // namespace study
