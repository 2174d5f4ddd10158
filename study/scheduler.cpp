/*
 * Runs the chosen cases as child processes, a limited number at a time, from one loop that starts
 * attempts, waits for an event and handles it. An attempt moves from the waiting queue to the map
 * of running ones, under the key its process got. Failed starts, normal ends and interrupts all
 * meet in record(), which writes the job log, updates the progress and may put a retry back in the
 * queue. The loop ends when nothing waits or runs, or at an interrupt.
 */
#include "study/scheduler.h"

#include <deque>
#include <iostream>
#include <map>
#include <thread>

#include "study/attempt_log.h"
#include "study/case_command.h"
#include "study/case_state.h"
#include "study/exit_status.h"
#include "study/process.h"
#include "study/progress.h"
#include "study/study_files.h"

namespace study {

namespace {

// One attempt of a case, waiting or running.
struct Attempt {
    const Case* entry = nullptr;
    int number = 1;
    std::chrono::system_clock::time_point start;
    // Measures the duration, which a change of the system clock must not distort; `start` is only
    // the time of day for the job log.
    std::chrono::steady_clock::time_point clock_start;
};

}  // namespace

class Scheduler::Impl {
public:
    Impl(const Schedule& options, std::vector<const Case*> chosen, int skipped)
        : options_(options),
          progress_(progress_style(options.quiet), static_cast<int>(chosen.size()), skipped),
          attempt_log_(attempt_log_name) {
        // Both times stay empty here, as start() sets them when the attempt's turn comes.
        for (const Case* entry : chosen) waiting_attempts_.push_back({entry, 1, {}, {}});
        if (!attempt_log_.is_open()) std::cerr << "study: cannot write the job log " << attempt_log_name << '\n';
    }

    int run() {
        process::catch_interrupts();
        // The start call stands first, so that running() already counts what it started; after a
        // halt the second half keeps the loop going until the running cases have ended.
        while (start_what_may_start() || processes_.running() > 0) {
            const process::WaitEnd end = processes_.wait_any(wait_slice());
            if (end.kind == process::WaitEnd::ended) {
                attempt_ended(end.key, end.exit);
            } else if (end.kind == process::WaitEnd::interrupted) {
                end_every_attempt();
                // Attempts still waiting are dropped without a job log line.
                break;
            } else {
                progress_.refresh();
            }
        }
        progress_.finish();
        // An interrupt outranks failed cases in the exit status.
        if (process::interrupted()) return exit_interrupted;
        return progress_.tally().failed > 0 ? exit_case_failed : exit_success;
    }

private:
    // Starts attempts while there is room; true when any attempt is still
    // to run or running.
    bool start_what_may_start() {
        while (!stopping() && !waiting_attempts_.empty() && processes_.running() < static_cast<std::size_t>(cases_at_once())) {
            Attempt attempt = waiting_attempts_.front();
            waiting_attempts_.pop_front();
            start(attempt);
        }
        return !stopping() && !waiting_attempts_.empty();
    }

    bool stopping() const { return process::interrupted() || halted_; }

    int cases_at_once() const {
        if (options_.cases_at_once > 0) return options_.cases_at_once;
        // hardware_concurrency() may return 0 when the count is unknown; a limit of 0 would let no
        // attempt start and the loop would never end.
        return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    }

    // On a terminal the status line's clock is redrawn every second.
    std::chrono::milliseconds wait_slice() const { return std::chrono::milliseconds{1000}; }

    void start(Attempt attempt) {
        const CaseCommand command = case_command(*attempt.entry, options_.command);
        attempt.start = std::chrono::system_clock::now();
        attempt.clock_start = std::chrono::steady_clock::now();
        std::string error;
        const std::optional<int> key =
            processes_.start({command.arguments, command.environment, attempt.entry->folder, attempt.entry->log_file}, error);
        if (!key) {
            // A case that cannot start counts as a failed attempt without an exit code, so retries
            // and halt apply to it too.
            record(attempt, AttemptResult::failed, std::nullopt, error);
            return;
        }
        running_.emplace(*key, attempt);
        progress_.set_running(static_cast<int>(processes_.running()));
    }

    void attempt_ended(int key, int exit) {
        const auto found = running_.find(key);
        const Attempt attempt = found->second;
        running_.erase(found);
        progress_.set_running(static_cast<int>(processes_.running()));
        // Exit code 0 alone is not enough: the case must also be done by its files' state, or the
        // attempt failed.
        const bool succeeded = exit == 0 && is_done(*attempt.entry);
        // A case that gave up because of the interrupt (it may have seen
        // the Ctrl+C itself) was interrupted, not failed.
        const AttemptResult result = succeeded               ? AttemptResult::done
                                     : process::interrupted() ? AttemptResult::interrupted
                                                              : AttemptResult::failed;
        record(attempt, result, exit);
    }

    void end_every_attempt() {
        for (const int key : processes_.end_all()) {
            const auto found = running_.find(key);
            if (found == running_.end()) continue;
            // record() reads the attempt inside the map, so the map is cleared only after the
            // loop.
            record(found->second, AttemptResult::interrupted, std::nullopt);
        }
        running_.clear();
        progress_.set_running(0);
    }

    // Writes the job log line of an ended attempt, shows it, and queues
    // the next attempt of a failed case while it has retries left.
    void record(const Attempt& attempt, AttemptResult result, std::optional<int> exit,
                const std::string& start_error = {}) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - attempt.clock_start).count();
        const Case& entry = *attempt.entry;
        const AttemptRecord line{entry.number, entry.label_text(), entry.stem, iso8601_utc(attempt.start), seconds,
                             result == AttemptResult::interrupted ? std::nullopt : exit, result, attempt.number};
        if (attempt_log_.is_open() && !attempt_log_.append(line)) {
            std::cerr << "study: cannot write the job log " << attempt_log_name << '\n';
        }
        AttemptEnd end = attempt_end_of(entry);
        end.result = result;
        end.exit = line.exit;
        // Exit code 0 on a failed attempt means that the done check refused it.
        end.no_result_table = result == AttemptResult::failed && exit == 0;
        end.start_error = start_error;
        end.seconds = seconds;
        end.attempt = attempt.number;
        // With retries at 2, attempts 1 and 2 may be followed by another and attempt 3 is the
        // last.
        const bool will_retry = result == AttemptResult::failed && attempt.number <= options_.retries && !stopping();
        progress_.attempt_ended(end, will_retry);
        if (will_retry) {
            // The next attempt goes first, so that a case's attempts follow each other.
            waiting_attempts_.push_front({attempt.entry, attempt.number + 1, {}, {}});
        } else if (result == AttemptResult::failed && options_.halt) {
            // Reached only when no retry follows, so a case uses up its retries before it halts
            // the run.
            halted_ = true;
        }
    }

    // A reference, not a copy: the caller's schedule must outlive the scheduler, as must the cases
    // pointed to.
    const Schedule& options_;
    std::deque<Attempt> waiting_attempts_;
    std::map<int, Attempt> running_;
    Progress progress_;
    AttemptLog attempt_log_;
    process::ProcessSet processes_;
    bool halted_ = false;
};


Scheduler::Scheduler(const Schedule& schedule, std::vector<const Case*> chosen, int skipped)
    : impl_(std::make_unique<Impl>(schedule, std::move(chosen), skipped)) {}

// Defined here, where Impl is complete, because unique_ptr needs the whole type to delete it.
Scheduler::~Scheduler() = default;

int Scheduler::run() { return impl_->run(); }

}  // namespace study
