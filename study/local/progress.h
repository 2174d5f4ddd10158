// What a run shows while its cases run and when it ends: on a terminal one
// status line redrawn in place, otherwise one plain line per finished case;
// then a summary. `run` feeds it from the processes it waits for, `submit
// --wait` from the cluster's queue; neither needs more than this header.
#pragma once

#include <chrono>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "study/model/attempt_log.h"
#include "study/model/study_cases.h"

namespace study {

// How one attempt of a case ended.
struct AttemptEnd {
    int case_number = 0;
    std::string label;                // without its blanks
    std::string stem;
    std::filesystem::path log_file;   // relative to the study folder
    AttemptResult result = AttemptResult::failed;
    std::optional<int> exit;          // none when it ended without one (interrupted)
    bool no_result_table = false;     // the command exited 0 but left no result table
    std::string start_error;          // why the command could not start, when it could not
    double seconds = 0.0;
    int attempt = 1;                  // from 1
    std::string last_log_line;        // the last line the attempt printed, if any
};

// The attempt end of `entry`, with its names filled in.
AttemptEnd attempt_end_of(const Case& entry);

// Why a failed attempt failed: "exit 3", "no result table", or why it
// could not start; "interrupted"
// for an interrupted one, "" for a done one.
std::string failure_reason(const AttemptEnd& end);

// Where a run stands. A case counts once, by the last attempt it had.
struct Tally {
    int total = 0;         // the cases this run is to run
    int done = 0;
    int failed = 0;
    int interrupted = 0;
    int running = 0;
    int skipped = 0;       // done before the run began, not run again
    double finished_seconds = 0.0;  // the time the finished cases' last attempts took, together
    std::vector<AttemptEnd> failures;  // the last attempt of every failed case, in the order they ended
    int finished() const { return done + failed + interrupted; }
    int not_started() const { return total - finished() - running; }
};

enum class ProgressStyle {
    status_line,   // one line redrawn in place, for a terminal
    plain_lines,   // one line per finished case, for a log or a pipe
    summary_only,  // --quiet
};

// status_line when standard output is a terminal, plain_lines otherwise;
// summary_only when `quiet`.
ProgressStyle progress_style(bool quiet);

// The status line, cut to `width` columns: a bar, done of total, running,
// failed, elapsed time and an estimate of the time left.
std::string status_line(const Tally& tally, std::chrono::seconds elapsed, int width);

// The plain line of an ended attempt; `will_retry` when the case runs again.
std::string attempt_line(const Tally& tally, const AttemptEnd& end, bool will_retry);

// "no case to run: 5 done before".
std::string nothing_to_run(int skipped);

// The summary: the counts, then each failed case with why it failed, its
// log file and the last line of its log (once for all, when every case
// failed the same way within a second).
void print_summary(std::ostream& out, const Tally& tally);

// Follows a run on standard output in the chosen style.
class Progress {
public:
    Progress(ProgressStyle style, int total, int skipped = 0);
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    ~Progress();

    // The number of cases running now.
    void set_running(int running);
    // An attempt has ended; `will_retry` when the case runs again, so that
    // it counts as neither done nor failed yet.
    void attempt_ended(const AttemptEnd& end, bool will_retry = false);
    // A case's retry did not start after all: the attempt before it,
    // shown already, is the case's last; counted as such, without a line.
    void ended_without_retry(const AttemptEnd& end);
    // Redraws the status line, whose clock moves on; nothing in other styles.
    void refresh();
    // Takes the status line away and prints the summary.
    void finish();
    // Takes the status line away, for a run that could not begin.
    void finish_quietly();

    const Tally& tally() const { return tally_; }

private:
    void draw();
    void count_last_attempt(const AttemptEnd& end);
    void clear_line();

    ProgressStyle style_;
    Tally tally_;
    std::chrono::steady_clock::time_point start_;
    std::size_t drawn_width_ = 0;  // columns of the status line on screen
    bool finished_ = false;
};

}  // namespace study
