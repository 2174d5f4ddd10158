#include "study/local/progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>

#include "study/base/string_helpers.h"
#include "study/base/visible_text.h"
#include "study/os/console.h"

namespace study {

namespace {

constexpr int bar_width = 20;

// 0:07, 12:34, 1:02:03. (The texts below always fit their 32 bytes, so the
// results of snprintf need no check.)
std::string clock_text(std::chrono::seconds duration) {
    const long long total = std::max<long long>(0, duration.count());
    char text[32];
    if (total >= 3600) {
        (void)std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    } else {
        (void)std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    }
    return text;
}

std::string bar(const Tally& tally) {
    // Interrupted attempts run again: they do not fill the bar.
    const int finished = tally.done + tally.failed;
    const int filled = tally.total > 0 ? finished * bar_width / tally.total : bar_width;
    return "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(bar_width - filled), '-') + "]";
}

// The time left, from the time the finished cases took: the cases left,
// as many at once as run now, each as long as those took on average.
std::string time_left(const Tally& tally) {
    const int finished = tally.done + tally.failed;
    if (finished == 0 || tally.finished_seconds <= 0.0) return "?";
    const int left_cases = tally.total - finished;
    const double at_once = std::max(1, tally.running);
    const double left = tally.finished_seconds / finished * left_cases / at_once;
    if (left_cases > 0 && left < 1.0) return "<0:01";
    return "~" + clock_text(std::chrono::seconds{std::llround(left)});
}

// ": sh: 1: nosuchsolver: not found", the last line of the attempt's log:
// the solver's own text, its controls shown rather than sent.
std::string said_last(const AttemptEnd& end) {
    return end.last_log_line.empty() ? "" : ": " + visible(end.last_log_line);
}

// Every case failed the same way at once: a solver that is not there, a
// command mistyped. One line says it.
bool failed_alike(const std::vector<AttemptEnd>& failures) {
    if (failures.size() < 2) return false;
    const AttemptEnd& first = failures.front();
    return std::all_of(failures.begin(), failures.end(), [&first](const AttemptEnd& end) {
        return end.seconds < 1.0 && failure_reason(end) == failure_reason(first) &&
               end.last_log_line == first.last_log_line;
    });
}

std::string case_name(const AttemptEnd& end) { return "case " + std::to_string(end.case_number) + " (" + end.label + ")"; }

}  // namespace

AttemptEnd attempt_end_of(const Case& entry) {
    AttemptEnd end;
    end.case_number = entry.number;
    end.label = entry.label_text();
    end.stem = entry.stem;
    end.log_file = entry.log_file;
    return end;
}

std::string failure_reason(const AttemptEnd& end) {
    switch (end.result) {
        case AttemptResult::done: return "";
        case AttemptResult::interrupted: return "interrupted";
        case AttemptResult::timeout: return "timeout";
        case AttemptResult::started:
        case AttemptResult::failed: break;
    }
    if (!end.start_error.empty()) return end.start_error;
    if (end.no_result_table) return "no result table";
    return end.exit ? "exit " + std::to_string(*end.exit) : "no exit status";
}

ProgressStyle progress_style(bool quiet) {
    if (quiet) return ProgressStyle::summary_only;
    return console::output_is_terminal() ? ProgressStyle::status_line : ProgressStyle::plain_lines;
}

std::string status_line(const Tally& tally, std::chrono::seconds elapsed, int width) {
    std::string line = bar(tally) + " " + std::to_string(tally.done) + "/" + std::to_string(tally.total) + " done, " +
                       std::to_string(tally.running) + " running, " + std::to_string(tally.failed) + " failed, " +
                       clock_text(elapsed) + " elapsed, " + time_left(tally) + " left";
    if (width > 0 && line.size() > static_cast<std::size_t>(width)) line.resize(static_cast<std::size_t>(width));
    return line;
}

std::string attempt_line(const Tally& tally, const AttemptEnd& end, bool will_retry) {
    const std::string count = "[" + std::to_string(tally.finished()) + "/" + std::to_string(tally.total) + "] ";
    if (will_retry) {
        return count + case_name(end) + ": attempt " + std::to_string(end.attempt) + " failed (" +
               failure_reason(end) + "), runs again";
    }
    std::string line = count + case_name(end) + ": " + std::string(result_name(end.result));
    // A timeout is its own reason: "timeout", not "timeout (timeout)".
    if (end.result == AttemptResult::failed) line += " (" + failure_reason(end) + ")";
    line += ", " + fixed_text(end.seconds, 1) + " s";
    if (end.result == AttemptResult::failed || end.result == AttemptResult::timeout) {
        line += ", log " + end.log_file.string();
    }
    return line;
}

std::string nothing_to_run(int skipped) { return "no case to run: " + std::to_string(skipped) + " done before"; }

void print_summary(std::ostream& out, const Tally& tally) {
    if (tally.total == 0) {
        out << nothing_to_run(tally.skipped) << '\n';
        return;
    }
    out << tally.total << (tally.total == 1 ? " case" : " cases") << ": " << tally.done << " done, " << tally.failed
        << " failed, " << tally.interrupted << " interrupted, " << tally.not_started() << " not started";
    if (tally.skipped > 0) out << " (" << tally.skipped << " done before, not run)";
    out << '\n';
    if (failed_alike(tally.failures)) {
        // The first case of the study stands for them all, in whichever
        // order their ends came (cases started together end in any order).
        const AttemptEnd& first = *std::min_element(
            tally.failures.begin(), tally.failures.end(),
            [](const AttemptEnd& a, const AttemptEnd& b) { return a.case_number < b.case_number; });
        out << "failed: all " << tally.failures.size() << " cases the same way within a second: "
            << failure_reason(first) << said_last(first) << " (logs as " << first.log_file.string() << ")\n";
        return;
    }
    for (const AttemptEnd& end : tally.failures) {
        out << "failed: " << case_name(end) << ", " << failure_reason(end) << ", log " << end.log_file.string()
            << said_last(end) << '\n';
    }
}

Progress::Progress(ProgressStyle style, int total, int skipped)
    : style_(style), start_(std::chrono::steady_clock::now()) {
    tally_.total = total;
    tally_.skipped = skipped;
    draw();
}

Progress::~Progress() { clear_line(); }

void Progress::set_running(int running) {
    tally_.running = running;
    draw();
}

void Progress::attempt_ended(const AttemptEnd& end, bool will_retry) {
    if (!will_retry) count_last_attempt(end);
    if (style_ == ProgressStyle::plain_lines) std::cout << attempt_line(tally_, end, will_retry) << std::endl;
    draw();
}

void Progress::ended_without_retry(const AttemptEnd& end) {
    count_last_attempt(end);
    draw();
}

void Progress::count_last_attempt(const AttemptEnd& end) {
    switch (end.result) {
        case AttemptResult::done:
            ++tally_.done;
            tally_.finished_seconds += end.seconds;
            break;
        case AttemptResult::failed:
        case AttemptResult::timeout:
        case AttemptResult::started:
            ++tally_.failed;
            tally_.finished_seconds += end.seconds;
            tally_.failures.push_back(end);
            break;
        case AttemptResult::interrupted: ++tally_.interrupted; break;
    }
}

void Progress::refresh() { draw(); }

void Progress::finish() {
    if (finished_) return;
    finished_ = true;
    clear_line();
    print_summary(std::cout, tally_);
    std::cout.flush();
}

void Progress::finish_quietly() {
    finished_ = true;
    clear_line();
}

void Progress::draw() {
    if (style_ != ProgressStyle::status_line || finished_) return;
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start_);
    // One column short of the width, so that the terminal never wraps the line.
    const std::string line = status_line(tally_, elapsed, console::terminal_width() - 1);
    std::string shown = "\r" + line;
    if (line.size() < drawn_width_) shown.append(drawn_width_ - line.size(), ' ');
    drawn_width_ = line.size();
    std::cout << shown << std::flush;
}

void Progress::clear_line() {
    if (drawn_width_ == 0) return;
    // Two more columns: the terminal echoes a Ctrl+C as "^C" after the line.
    const std::size_t width = std::min<std::size_t>(drawn_width_ + 2, static_cast<std::size_t>(console::terminal_width() - 1));
    std::cout << '\r' << std::string(width, ' ') << '\r' << std::flush;
    drawn_width_ = 0;
}

}  // namespace study
