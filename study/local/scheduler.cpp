#include "study/local/scheduler.h"

#include <deque>
#include <limits>
#include <iostream>
#include <map>
#include <thread>

#include "study/base/exit_status.h"
#include "study/base/in_parallel.h"
#include "study/base/iso_time.h"
#include "study/base/string_helpers.h"
#include "study/local/progress.h"
#include "study/model/attempt_log.h"
#include "study/model/case_command.h"
#include "study/model/case_state.h"
#include "study/model/fingerprint.h"
#include "study/model/fingerprint_stamps.h"
#include "study/model/own_file_names.h"
#include "study/model/study_lock.h"
#include "study/os/console.h"
#include "study/os/file_system.h"
#include "study/os/process.h"

namespace study {

namespace {

// One attempt of a case, waiting or running.
struct Attempt {
    const Case* entry = nullptr;
    int number = 1;
    std::chrono::system_clock::time_point start;
    std::chrono::steady_clock::time_point clock_start;
    files::FileStamp table_before;         // the result table as the attempt found it
    std::optional<Fingerprint> input;      // the solver input it ran on
    std::optional<Fingerprint> table_at_start;
    std::string command_line;              // as its log's header names it
    // Of a retry: how the attempt before it failed, which stands as the
    // case's end should the run stop before the retry starts.
    std::optional<AttemptEnd> failed_before;
    bool over_time = false;  // being ended, its time limit passed
};

Attempt waiting(const Case* entry, int number) {
    Attempt attempt;
    attempt.entry = entry;
    attempt.number = number;
    return attempt;
}

// The last line the attempt printed into the case log, after its header;
// empty when it printed nothing.
std::string last_line_of(const std::filesystem::path& log, const std::string& header) {
    std::string bytes;
    files::read_regular_file(log, [&bytes](std::string_view piece) {
        bytes.append(piece);
        // Only the end is wanted: keep the last few kilobytes.
        constexpr std::size_t kept = 4096;
        if (bytes.size() > 2 * kept) bytes.erase(0, bytes.size() - kept);
    });
    std::string_view text = bytes;
    if (const auto at = text.rfind(header); at != std::string_view::npos) text.remove_prefix(at + header.size());
    text = trimmed(text, " \t\r\n");
    const auto line_start = text.find_last_of("\r\n");
    if (line_start != std::string_view::npos) text.remove_prefix(line_start + 1);
    return std::string(text.substr(0, 200));
}

// An exit by the interrupt that comes just before study learns of the
// interrupt (a keyboard's Ctrl+Break reaches the cases too) is given this
// long for study's own handler to see it.
constexpr auto interrupt_notice = std::chrono::milliseconds{250};

bool interrupt_ended(int exit) {
    if (!process::is_interrupt_exit(exit)) return false;
    const auto until = std::chrono::steady_clock::now() + interrupt_notice;
    while (!process::interrupted() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
    return process::interrupted();
}

}  // namespace

class Scheduler::Impl {
public:
    Impl(const Schedule& options, std::vector<const Case*> chosen, int skipped)
        : options_(options),
          run_(options.run),
          progress_(progress_style(options.quiet), static_cast<int>(chosen.size()), skipped),
          attempt_log_(attempt_log_name),
          processes_(std::filesystem::path(lock_file_name)) {
        for (const Case* entry : chosen) waiting_attempts_.push_back(waiting(entry, 1));
    }

    int run() {
        if (!attempt_log_.is_open()) {
            progress_.finish_quietly();
            std::cerr << "study run: cannot write the job log: " << attempt_log_.error() << "; started nothing\n";
            return exit_case_failed;
        }
        // A case started without the watcher would outlive a kill -9 of study.
        if (const std::optional<std::string> failure = processes_.watcher_failure()) {
            progress_.finish_quietly();
            std::cerr << "study run: cannot start the watcher: " << *failure << "; started nothing\n";
            return exit_case_failed;
        }
        process::catch_interrupts();
        while (start_what_may_start() || processes_.running() > 0) {
            const process::WaitEnd end = processes_.wait_any(wait_slice());
            if (end.kind == process::WaitEnd::ended) {
                attempt_ended(end.key, end.exit);
            } else if (end.kind == process::WaitEnd::interrupted) {
                end_every_attempt();
                break;
            } else {
                progress_.refresh();
            }
            end_what_ran_too_long();
        }
        count_retries_not_started();
        progress_.finish();
        if (log_failed_) {
            std::cerr << "study run: cannot write the job log " << attempt_log_name << ": " << attempt_log_.error()
                      << "; no case started after that, and a case whose record it lost shows as interrupted"
                         " until it runs again\n";
        }
        if (process::interrupted()) return exit_interrupted;
        return progress_.tally().failed > 0 || log_failed_ ? exit_case_failed : exit_success;
    }

private:
    // A case whose retry never started, because the run stopped first,
    // failed: its last attempt did, and the job log says so.
    void count_retries_not_started() {
        for (const Attempt& attempt : waiting_attempts_) {
            if (attempt.failed_before) progress_.ended_without_retry(*attempt.failed_before);
        }
    }

    // Starts attempts while there is room; true when any attempt is still
    // to run or running.
    bool start_what_may_start() {
        while (!stopping() && !waiting_attempts_.empty() && room() > 0) {
            // With --halt a command that cannot start keeps the next ones
            // from starting: one at a time then.
            const std::size_t count = options_.halt ? 1 : std::min(room(), waiting_attempts_.size());
            std::vector<Attempt> attempts(waiting_attempts_.begin(),
                                          waiting_attempts_.begin() + static_cast<std::ptrdiff_t>(count));
            waiting_attempts_.erase(waiting_attempts_.begin(), waiting_attempts_.begin() + static_cast<std::ptrdiff_t>(count));
            start(std::move(attempts));
        }
        return !stopping() && !waiting_attempts_.empty();
    }

    // How many more attempts may run now.
    std::size_t room() const {
        const auto most = static_cast<std::size_t>(cases_at_once());
        return processes_.running() < most ? most - processes_.running() : 0;
    }

    bool stopping() const { return process::interrupted() || halted_; }

    int cases_at_once() const {
        if (!options_.cases_at_once) return static_cast<int>(processor_count());
        // 0: every case at once.
        return *options_.cases_at_once > 0 ? *options_.cases_at_once : std::numeric_limits<int>::max();
    }

    // On a terminal the status line's clock is redrawn every second; an
    // attempt's time limit may come sooner. (The grace of one being ended
    // is the process set's to keep.)
    std::chrono::milliseconds wait_slice() const {
        auto slice = std::chrono::milliseconds{1000};
        if (!options_.timeout) return slice;
        const auto now = std::chrono::steady_clock::now();
        for (const auto& [key, attempt] : running_) {
            if (attempt.over_time) continue;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(attempt.clock_start +
                                                                                     *options_.timeout - now);
            slice = std::min(slice, std::max(left, std::chrono::milliseconds{1}));
        }
        return slice;
    }

    // Begins to end, as Ctrl+C would, every attempt past its time limit;
    // each has its grace while the run goes on, and is recorded as a
    // timeout when it has ended.
    void end_what_ran_too_long() {
        if (!options_.timeout) return;
        const auto now = std::chrono::steady_clock::now();
        // A study that was stopped (Ctrl+Z) finds on going on cases that
        // ended by themselves meanwhile: they are taken by how they ended,
        // before the clock can call them late. What still runs after this
        // ran past `now`, and is judged by it.
        take_what_has_ended();
        std::vector<int> late;
        for (auto& [key, attempt] : running_) {
            if (attempt.over_time || now - attempt.clock_start < *options_.timeout) continue;
            attempt.over_time = true;
            late.push_back(key);
        }
        processes_.begin_ending(late);
    }

    void take_what_has_ended() {
        for (process::WaitEnd end = processes_.wait_any(std::chrono::milliseconds{0});
             end.kind == process::WaitEnd::ended; end = processes_.wait_any(std::chrono::milliseconds{0})) {
            attempt_ended(end.key, end.exit);
        }
    }

    // False when the record could not be written (a full disk): from then
    // on no attempt starts, since nothing could tell later that it ran.
    bool append(const AttemptRecord& record) {
        if (attempt_log_.append(record)) return true;
        log_failed_ = true;
        halted_ = true;
        return false;
    }

    AttemptRecord record_of(const Attempt& attempt, AttemptResult result) const {
        const Case& entry = *attempt.entry;
        AttemptRecord record;
        record.case_number = entry.number;
        record.label = entry.label_text();
        record.stem = entry.stem;
        record.start = iso8601_utc(attempt.start);
        record.result = result;
        record.attempt = attempt.number;
        record.run = run_.id();
        record.input = {true, attempt.input};
        record.table_before = {true, attempt.table_at_start};
        return record;
    }

    // The start records go into the log before the commands start, so
    // that a run killed while a case runs leaves it interrupted; the
    // commands then start together.
    void start(std::vector<Attempt> chosen) {
        std::vector<Attempt> attempts;
        std::vector<process::Launch> launches;
        for (std::size_t i = 0; i < chosen.size(); ++i) {
            std::optional<process::Launch> launch = launch_of(chosen[i]);
            if (!launch) {
                // Its start record could not be written: it and the ones
                // after it wait with the cases left, in their order.
                waiting_attempts_.insert(waiting_attempts_.begin(), chosen.begin() + static_cast<std::ptrdiff_t>(i),
                                         chosen.end());
                break;
            }
            attempts.push_back(chosen[i]);
            launches.push_back(std::move(*launch));
        }
        std::vector<std::string> errors;
        const std::vector<std::optional<int>> keys = processes_.start_all(launches, errors);
        for (std::size_t i = 0; i < attempts.size(); ++i) {
            if (keys[i]) running_.emplace(*keys[i], attempts[i]);
        }
        progress_.set_running(static_cast<int>(processes_.running()));
        for (std::size_t i = 0; i < attempts.size(); ++i) {
            if (!keys[i]) record(attempts[i], AttemptResult::failed, std::nullopt, errors[i]);
        }
    }

    // The attempt's start: its time, what it finds, its start record; and
    // what is to run. Nothing when the start record could not be written.
    std::optional<process::Launch> launch_of(Attempt& attempt) {
        const Case& entry = *attempt.entry;
        const CaseCommand command = case_command(entry, options_.command);
        attempt.start = std::chrono::system_clock::now();
        attempt.clock_start = std::chrono::steady_clock::now();
        attempt.table_before = files::stamp_of(entry.result_file);
        attempt.input = input_stamps_.fingerprint_of(entry.input_file);
        attempt.table_at_start = fingerprint_of(entry.result_file);
        if (!append(record_of(attempt, AttemptResult::started))) return std::nullopt;
        attempt.command_line = process::command_line_text(command.arguments);
        process::Launch launch;
        launch.arguments = command.arguments;
        launch.environment = command.environment;
        launch.folder = entry.folder;
        launch.output_file = entry.log_file;
        // Every attempt's output is kept, each under a header of its own.
        launch.append_output = true;
        launch.output_header = log_header(attempt);
        return launch;
    }

    // "=== attempt 2, 2026-12-25T10:02:00Z: sh -c 'solver ff_filelist.d'".
    static std::string log_header(const Attempt& attempt) {
        return "=== attempt " + std::to_string(attempt.number) + ", " + iso8601_utc(attempt.start) + ": " +
               attempt.command_line + std::string(console::line_end());
    }

    // Succeeded: the command exited 0 and wrote its result table, not
    // empty, during the attempt (a table it left as it was is no result).
    AttemptResult result_of(const Attempt& attempt, int exit) const {
        const files::FileStamp table = files::stamp_of(attempt.entry->result_file);
        const bool written = table.regular && table.size > 0 && table.written_since(attempt.table_before);
        if (exit == 0 && written) return AttemptResult::done;
        // A case that gave up because of the interrupt (it may have seen
        // the Ctrl+C itself) was interrupted, not failed.
        if (process::interrupted() || interrupt_ended(exit)) return AttemptResult::interrupted;
        return AttemptResult::failed;
    }

    void attempt_ended(int key, int exit) {
        const auto found = running_.find(key);
        const Attempt attempt = found->second;
        running_.erase(found);
        progress_.set_running(static_cast<int>(processes_.running()));
        if (attempt.over_time) {
            record(attempt, AttemptResult::timeout, std::nullopt);
            return;
        }
        const AttemptResult result = result_of(attempt, exit);
        record(attempt, result, result == AttemptResult::interrupted ? std::nullopt : std::optional<int>(exit));
    }

    // An attempt that was being ended for its time limit when the interrupt
    // came stays a timeout.
    void end_every_attempt() {
        for (const int key : processes_.end_all()) {
            const auto found = running_.find(key);
            if (found == running_.end()) continue;
            record(found->second, found->second.over_time ? AttemptResult::timeout : AttemptResult::interrupted,
                   std::nullopt);
        }
        running_.clear();
        progress_.set_running(0);
    }

    // Writes the end record of an attempt, shows it, and queues the next
    // attempt of a failed case while it has retries left.
    void record(const Attempt& attempt, AttemptResult result, std::optional<int> exit,
                const std::string& start_error = {}) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - attempt.clock_start).count();
        const Case& entry = *attempt.entry;
        AttemptRecord line = record_of(attempt, result);
        line.seconds = seconds;
        line.exit = exit;
        const files::FileStamp table = files::stamp_of(entry.result_file);
        line.table_after = {true, fingerprint_of(entry.result_file)};
        if (table.regular) line.table_time = table.modified_ns;
        append(line);
        AttemptEnd end = attempt_end_of(entry);
        end.result = result;
        end.exit = line.exit;
        end.no_result_table = result == AttemptResult::failed && exit == 0;
        end.start_error = start_error;
        end.seconds = seconds;
        end.attempt = attempt.number;
        const bool failed = result == AttemptResult::failed || result == AttemptResult::timeout;
        if (failed && start_error.empty()) end.last_log_line = last_line_of(entry.log_file, log_header(attempt));
        const bool will_retry = failed && attempt.number <= options_.retries && !stopping();
        progress_.attempt_ended(end, will_retry);
        if (will_retry) {
            // The next attempt goes first, so that a case's attempts follow each other.
            Attempt retry = waiting(attempt.entry, attempt.number + 1);
            retry.failed_before = end;
            waiting_attempts_.push_front(std::move(retry));
        } else if (failed && options_.halt) {
            halted_ = true;
        }
    }

    const Schedule& options_;
    RunIdentity run_;
    std::deque<Attempt> waiting_attempts_;
    std::map<int, Attempt> running_;
    Progress progress_;
    AttemptLog attempt_log_;
    // The solver inputs' fingerprints, stamped as they are taken, so that
    // a later command need not read an input that has not changed.
    FingerprintStamper input_stamps_{fingerprint_stamps_name};
    process::ProcessSet processes_;
    bool halted_ = false;
    bool log_failed_ = false;
};

Scheduler::Scheduler(const Schedule& schedule, std::vector<const Case*> chosen, int skipped)
    : impl_(std::make_unique<Impl>(schedule, std::move(chosen), skipped)) {}

Scheduler::~Scheduler() = default;

int Scheduler::run() { return impl_->run(); }

}  // namespace study
