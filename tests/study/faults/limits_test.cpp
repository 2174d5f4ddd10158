// study run against limits: time limits that pass while another case is
// being ended, a study stopped (Ctrl+Z) past its cases' limits, and the
// limits of the machine, on the user's processes (ulimit -u) and on
// study's descriptors (ulimit -n). What study says of the cases must stay
// true, and no case may run out of the watcher's reach.
#include <signal.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "tests/study/study_tool_fixture.h"

namespace study_testing {
namespace {

using namespace std::chrono_literals;

const std::vector<std::string> stems = {"10", "25", "50", "75", "90"};

class StudyLimitsTest : public StudyToolTest {
protected:
    void SetUp() override {
        StudyToolTest::SetUp();
        copy_example_study();
        prepare_study(stems);
    }

    // What study status says of each case, by stem.
    struct CaseStatus {
        std::string state;
        double seconds = 0;
    };
    std::map<std::string, CaseStatus> statuses() const {
        const RunResult result = study({"status", "--json"});
        EXPECT_EQ(result.exit_status, 0) << result.error_output;
        std::map<std::string, CaseStatus> found;
        for (const auto& entry : nlohmann::json::parse(result.output)) {
            CaseStatus status;
            status.state = entry["state"];
            if (entry["seconds"].is_number()) status.seconds = entry["seconds"];
            found[entry["stem"]] = status;
        }
        return found;
    }

    // Waits up to a minute until every case's command has written "started" into its folder.
    void wait_until_every_case_started() const {
        for (int waited = 0; waited < 60000; waited += 10) {
            if (std::all_of(stems.begin(), stems.end(), [this](const std::string& stem) {
                    return exists(stem + "/started");
                })) {
                return;
            }
            std::this_thread::sleep_for(10ms);
        }
    }

    bool any_case_log() const {
        return std::any_of(stems.begin(), stems.end(),
                           [this](const std::string& stem) { return exists(stem + "/study_case.log"); });
    }
};

// Each case's grace runs on its own clock, and the run goes on meanwhile.
// Four at a time, with a limit of 4 s: two solvers that ignore SIGTERM are
// ended at 4 s and killed at 7 s (limit + grace), not one grace after the
// other; two cases end by themselves at 2 s, and the fifth, started then,
// ends by itself at 5 s, during the graces and within its own limit: it is
// done, not reaped when a grace is over and called late.
TEST_F(StudyLimitsTest, EachGraceRunsOnItsOwnClockWithoutStoppingTheRun) {
    constexpr double time_limit = 4;
    constexpr double grace = 3;
    const std::string command =
        "case $STUDY_STEM in 25|50) trap '' TERM; sleep 300;; 90) sleep 3;; *) sleep 2;; esac; "
        "echo result > ff$STUDY_STEM.32";
    const RunResult result = study({"run", "-j", "4", "--timeout", "4", "--command", command});
    EXPECT_EQ(result.exit_status, 1) << result.output;
    for (const auto& [stem, status] : statuses()) {
        if (stem == "25" || stem == "50") {
            EXPECT_EQ(status.state, "timeout") << stem;
            EXPECT_GE(status.seconds, time_limit + grace - 0.2) << stem;
            EXPECT_LT(status.seconds, time_limit + grace + 1.5) << stem << ": its grace waited for another's";
        } else {
            EXPECT_EQ(status.state, "done") << stem << "\n" << result.output;
            EXPECT_LT(status.seconds, time_limit) << stem;
        }
    }
}

// A study stopped (SIGSTOP, as Ctrl+Z stops it) past its cases' time
// limits, while they end by themselves: when it goes on, the cases that
// ended meanwhile are taken by how they ended, not timed out by the clock.
TEST_F(StudyLimitsTest, AStoppedStudyTakesWhatEndedMeanwhileByItsExit) {
    RunOptions options;
    options.while_running = [this](pid_t study_pid) {
        wait_until_every_case_started();
        ::kill(study_pid, SIGSTOP);
        // Each case ends 2 s after it started; the limit is 4 s.
        std::this_thread::sleep_for(7s);
        ::kill(study_pid, SIGCONT);
    };
    const RunResult result = study(
        {"run", "-j", "5", "--timeout", "4", "--command", "echo > started; sleep 2; echo result > ff$STUDY_STEM.32"},
        options);
    EXPECT_EQ(result.exit_status, 0) << result.output;
    for (const auto& [stem, status] : statuses()) EXPECT_EQ(status.state, "done") << stem;
}

}  // namespace
}  // namespace study_testing
