// What a run shows as its cases end: the status line, a plain line for
// each end, and the summary at the end.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include "study/local/progress.h"
#include "study/model/attempt_log.h"

namespace study_testing {
namespace {

using study::AttemptEnd;
using study::AttemptResult;
using study::Tally;

AttemptEnd ended(int number, const std::string& label, AttemptResult result, std::optional<int> exit) {
    AttemptEnd end;
    end.case_number = number;
    end.label = label;
    end.stem = label.substr(2);
    end.log_file = std::filesystem::path(end.stem) / "study_case.log";
    end.result = result;
    end.exit = exit;
    end.seconds = 1.25;
    return end;
}

TEST(Progress, StatusLineCountsAndEstimatesAndFitsTheWidth) {
    Tally tally;
    tally.total = 10;
    tally.done = 4;
    tally.failed = 1;
    tally.running = 2;
    tally.finished_seconds = 150.0;
    const std::string line = study::status_line(tally, std::chrono::seconds{75}, 200);
    // 5 finished, each in 30 s, 2 at a time: the other 5 take 75 s more.
    EXPECT_EQ(line, "[##########----------] 4/10 done, 2 running, 1 failed, 1:15 elapsed, ~1:15 left");
    EXPECT_EQ(study::status_line(tally, std::chrono::seconds{75}, 30), line.substr(0, 30));
    tally = Tally{};
    tally.total = 3;
    tally.running = 3;
    EXPECT_EQ(study::status_line(tally, std::chrono::seconds{3725}, 200),
              "[--------------------] 0/3 done, 3 running, 0 failed, 1:02:05 elapsed, ? left");
    // Quick cases at first: no "~0:00 left" while cases are left.
    tally.done = 1;
    tally.finished_seconds = 0.01;
    EXPECT_EQ(study::status_line(tally, std::chrono::seconds{0}, 200),
              "[######--------------] 1/3 done, 3 running, 0 failed, 0:00 elapsed, <0:01 left");
    // Interrupted attempts run again: they do not fill the bar.
    tally.interrupted = 2;
    EXPECT_EQ(study::status_line(tally, std::chrono::seconds{0}, 200).substr(0, 22), "[######--------------]");
}

TEST(Progress, PlainLinesTellEachEnd) {
    Tally tally;
    tally.total = 5;
    tally.done = 2;
    tally.failed = 1;
    AttemptEnd failed = ended(2, "0.25", AttemptResult::failed, 3);
    const std::string log = failed.log_file.string();
    EXPECT_EQ(study::attempt_line(tally, failed, false), "[3/5] case 2 (0.25): failed (exit 3), 1.2 s, log " + log);
    failed.no_result_table = true;
    failed.exit = 0;
    EXPECT_EQ(study::attempt_line(tally, failed, true),
              "[3/5] case 2 (0.25): attempt 1 failed (no result table), runs again");
    EXPECT_EQ(study::attempt_line(tally, ended(1, "0.10", AttemptResult::done, 0), false),
              "[3/5] case 1 (0.10): done, 1.2 s");
    // A timeout is its own reason: said once.
    const AttemptEnd timed_out = ended(3, "0.50", AttemptResult::timeout, std::nullopt);
    EXPECT_EQ(study::attempt_line(tally, timed_out, false),
              "[3/5] case 3 (0.50): timeout, 1.2 s, log " + timed_out.log_file.string());
    EXPECT_EQ(study::attempt_line(tally, timed_out, true), "[3/5] case 3 (0.50): attempt 1 failed (timeout), runs again");
}

TEST(Progress, SummaryCountsAndListsEveryFailedCase) {
    Tally tally;
    tally.total = 6;
    tally.done = 2;
    tally.failed = 2;
    tally.interrupted = 1;
    tally.skipped = 3;
    AttemptEnd missing = ended(4, "0.75", AttemptResult::failed, 0);
    missing.no_result_table = true;
    tally.failures = {ended(2, "0.25", AttemptResult::failed, 3), missing};
    std::ostringstream out;
    study::print_summary(out, tally);
    EXPECT_EQ(out.str(), "6 cases: 2 done, 2 failed, 1 interrupted, 1 not started (3 done before, not run)\n"
                         "failed: case 2 (0.25), exit 3, log " + tally.failures[0].log_file.string() + "\n"
                         "failed: case 4 (0.75), no result table, log " + missing.log_file.string() + "\n");
}

// A case's last line is the solver's text: its control characters are
// shown, never sent to the terminal, where cursor-up and erase-line would
// take the summary's own lines away.
TEST(Progress, SummaryShowsTheControlsOfACasesLastLine) {
    Tally tally;
    tally.total = 2;
    tally.failed = 2;
    AttemptEnd first = ended(1, "0.10", AttemptResult::failed, 3);
    first.last_log_line = "\x1b[1A\x1b[2Kall\tfine\x7f";
    AttemptEnd second = ended(2, "0.25", AttemptResult::failed, 3);
    second.last_log_line = "\r\x08\x08";
    second.seconds = 5.0;  // not alike: each case has its own line
    tally.failures = {first, second};
    std::ostringstream out;
    study::print_summary(out, tally);
    EXPECT_EQ(out.str(), "2 cases: 0 done, 2 failed, 0 interrupted, 0 not started\n"
                         "failed: case 1 (0.10), exit 3, log " + first.log_file.string() + ": ^[[1A^[[2Kall\tfine^?\n"
                         "failed: case 2 (0.25), exit 3, log " + second.log_file.string() + ": ^M^H^H\n");
    // Alike, one line for all shows the first case's line so too.
    first.seconds = 0.5;
    second.seconds = 0.5;
    second.last_log_line = first.last_log_line;
    tally.failures = {first, second};
    out.str("");
    study::print_summary(out, tally);
    EXPECT_NE(out.str().find("within a second: exit 3: ^[[1A^[[2Kall\tfine^? (logs as "), std::string::npos) << out.str();
}

}  // namespace
}  // namespace study_testing
