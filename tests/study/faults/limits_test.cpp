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
#include "tests/study/user_of_its_own.h"

namespace study_testing {
namespace {

// Whether study and this test are built with AddressSanitizer (and with it
// UndefinedBehaviorSanitizer), whose runtimes open descriptors of their own
// while a program runs.
constexpr bool built_with_sanitizers =
#if defined(__SANITIZE_ADDRESS__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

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

// Where the user may run only a few processes (threads count), study
// works on the threads it can start and never aborts; a case is done, or
// failed with the reason, and never left interrupted when it did not run.
// The limit counts every process of the user, so study runs as a user of
// the test's own, which only root can become.
TEST_F(StudyLimitsTest, UnderAProcessLimitNoCaseIsLeftInterrupted) {
    if (::geteuid() != 0) GTEST_SKIP() << "not root: ulimit -u counts every process of this user, and only root "
                                          "can run study as a user of its own";
    for (const std::string tool : {"/usr/bin/prlimit", "/usr/bin/setpriv"}) {
        if (!std::filesystem::exists(tool)) GTEST_SKIP() << "no " << tool << " (util-linux) to run study under a limit";
    }
    const uid_t user = user_of_its_own();
    // study as that user can reach, wherever the build lies.
    make_folder("bin");
    const std::filesystem::path program = folder() / "bin" / "study";
    std::filesystem::copy_file(study_program, program);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder())) {
        ASSERT_EQ(::lchown(entry.path().c_str(), user, user), 0) << entry.path();
    }
    ASSERT_EQ(::lchown(folder().c_str(), user, user), 0);
    RunOptions in_study;
    in_study.folder = folder();
    for (const int most_processes : {4, 5, 6}) {
        SCOPED_TRACE("ulimit -u " + std::to_string(most_processes));
        const std::string id = std::to_string(user);
        const RunResult result = run_program(
            "/usr/bin/prlimit",
            {"--nproc=" + std::to_string(most_processes), "--", "/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id,
             "--clear-groups", "--", program.string(), "run", "-j", "5", "--force", "--command",
             "echo result > ff$STUDY_STEM.32"},
            in_study);
        EXPECT_TRUE(result.exit_status == 0 || result.exit_status == 1) << result.exit_status << result.error_output;
        EXPECT_EQ(result.error_output.find("terminate"), std::string::npos) << result.error_output;
        for (const auto& [stem, status] : statuses()) {
            EXPECT_TRUE(status.state == "done" || status.state == "failed" || status.state == "not run")
                << stem << ": " << status.state << "\n"
                << result.output << result.error_output;
        }
    }
}

// With too few descriptors left for the watcher (which ends the cases
// should study be killed), no case starts: none could be ended then. How
// many descriptors a run holds before the watcher starts (the lock, the
// study folder, the job log, what the test's own process passed on) moves
// the limit at which the watcher is the first to fail, so every limit of a
// few must refuse, and one of them for the watcher.
TEST_F(StudyLimitsTest, NoCaseStartsWhenTheWatcherCannotStart) {
    if (built_with_sanitizers) {
        GTEST_SKIP() << "built with the sanitizers, whose runtimes need descriptors of their own under a limit "
                        "of a few: they, not study, would fail first";
    }
    RunOptions in_study;
    in_study.folder = folder();
    const std::string watcher_refused = "study run: cannot start the watcher: Too many open files; started nothing\n";
    bool watcher_said = false;
    for (const int most_descriptors : {6, 7, 8}) {
        SCOPED_TRACE("ulimit -n " + std::to_string(most_descriptors));
        const RunResult result =
            run_program("/bin/sh",
                        {"-c", "ulimit -n " + std::to_string(most_descriptors) + "; exec \"$0\" \"$@\"", study_program,
                         "run", "-j", "5", "--command", "echo result > ff$STUDY_STEM.32"},
                        in_study);
        EXPECT_EQ(result.exit_status, 1) << result.output;
        EXPECT_NE(result.error_output.find("; started nothing\n"), std::string::npos) << result.error_output;
        watcher_said = watcher_said || result.error_output == watcher_refused;
        EXPECT_FALSE(any_case_log());
        EXPECT_EQ(read_file("study_jobs.tsv").find("\tstarted\t"), std::string::npos);
        for (const auto& [stem, status] : statuses()) EXPECT_EQ(status.state, "not run") << stem;
    }
    EXPECT_TRUE(watcher_said) << "no limit left the watcher the first to fail";
}

}  // namespace
}  // namespace study_testing
