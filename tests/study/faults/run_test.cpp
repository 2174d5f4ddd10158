// study run against what users meet: solvers that fail after writing part
// of their table, exit 0 without writing it, ignore or catch SIGTERM, leave
// a process behind, write to descriptors they should not have; two runs at
// once; kill -9 of study; FIFOs in place of its files; a cut job log; a
// full standard output. What study says of the cases must stay true.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <thread>

#include "tests/study/study_tool_fixture.h"

namespace study_testing {
namespace {

using namespace std::chrono_literals;

class StudyFaultTest : public StudyToolTest {
protected:
    void SetUp() override {
        StudyToolTest::SetUp();
        copy_example_study();
        prepare_study({"10", "25", "50", "75", "90"});
    }

    RunResult run_with(const std::string& command, std::vector<std::string> more = {}, RunOptions options = {}) const {
        std::vector<std::string> arguments = {"run", "-j", "5", "--command", command};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return study(arguments, std::move(options));
    }

    std::vector<std::string> states() const {
        const RunResult result = study({"status", "--json"});
        EXPECT_EQ(result.exit_status, 0) << result.error_output;
        std::vector<std::string> found;
        for (const auto& entry : nlohmann::json::parse(result.output)) found.push_back(entry["state"]);
        return found;
    }

    static std::vector<std::string> all(const std::string& state) { return std::vector<std::string>(5, state); }

    // The process ids written into "pids/" by the cases' commands.
    std::vector<pid_t> recorded_pids() const {
        std::vector<pid_t> pids;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder() / "pids", error)) {
            std::ifstream in(entry.path());
            for (pid_t pid = 0; in >> pid;) pids.push_back(pid);
        }
        return pids;
    }

    static bool lives(pid_t pid) {
        // A zombie has ended: only its entry is left.
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const auto close = text.rfind(')');
        return !text.empty() && close != std::string::npos && text.size() > close + 2 && text[close + 2] != 'Z';
    }

    // Waits up to `most` until none of `pids` lives; whether none does.
    static bool all_end_within(const std::vector<pid_t>& pids, std::chrono::milliseconds most) {
        const auto deadline = std::chrono::steady_clock::now() + most;
        for (;;) {
            if (std::none_of(pids.begin(), pids.end(), lives)) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(20ms);
        }
    }

    // Waits up to a minute until `count` files are in "pids/".
    void wait_for_pid_files(std::size_t count) const {
        for (int waited = 0; waited < 60000; waited += 10) {
            std::error_code error;
            std::size_t files = 0;
            for (auto entry = std::filesystem::directory_iterator(folder() / "pids", error);
                 !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
                ++files;
            }
            if (files >= count) return;
            std::this_thread::sleep_for(10ms);
        }
    }
};

// The shell line that records the shell's own process id for the test.
const std::string record_pid = "mkdir -p ../pids && echo $$ > ../pids/$STUDY_STEM; ";

// A case is done only by an attempt that exited 0 and wrote its result
// table; a failed, partial, untouched or empty table is never done, and
// the next run runs every such case again.
TEST_F(StudyFaultTest, OnlyAnAttemptThatWroteItsTableAndExited0IsDone) {
    struct Row {
        std::string command;
        std::string reason;  // of every case in the summary
    };
    const Row rows[] = {
        {"exit 3", "exit 3"},
        {"printf '    5 part\\r\\n' > ff$STUDY_STEM.32; exit 3", "exit 3"},
        {"true", "no result table"},
        {": > ff$STUDY_STEM.32", "no result table"},
    };
    for (const Row& row : rows) {
        // Old tables of an earlier run, newer than the inputs, stay in place.
        for (const std::string stem : {"10", "25", "50", "75", "90"}) write_file(stem + "/ff" + stem + ".32", "old\r\n");
        const RunResult result = run_with(row.command, {"--force"});
        EXPECT_EQ(result.exit_status, 1) << row.command;
        EXPECT_NE(result.output.find("5 cases: 0 done, 5 failed"), std::string::npos) << row.command << result.output;
        // Every case failed alike at once: one line says it.
        EXPECT_NE(result.output.find("failed: all 5 cases the same way within a second: " + row.reason +
                                     " (logs as 10/study_case.log)"),
                  std::string::npos)
            << row.command << result.output;
        EXPECT_EQ(states(), all("failed")) << row.command;
        // Without --force, a resume runs them all again.
        const RunResult again = run_with("echo again > ff$STUDY_STEM.32");
        EXPECT_NE(again.output.find("5 cases: 5 done"), std::string::npos) << row.command << again.output;
    }
}

// A finished study copied without its file times (cp -r) keeps its state:
// the fingerprints in the job log say its tables are the attempts' own.
// casegen run again, as check then advises, writes the same inputs: the
// cases stay done.
TEST_F(StudyFaultTest, ACopyThatLostItsFileTimesKeepsItsState) {
    ASSERT_EQ(run_with("echo result > ff$STUDY_STEM.32").exit_status, 0);
    const std::filesystem::path copy = folder().string() + "_copy";
    std::filesystem::remove_all(copy);
    std::filesystem::copy(folder(), copy, std::filesystem::copy_options::recursive);
    // Every file of the copy is newer than its original; the inputs newest.
    const auto later = std::filesystem::file_time_type::clock::now() + 60s;
    for (const std::string stem : {"10", "25", "50", "75", "90"}) {
        std::filesystem::last_write_time(copy / stem / ("ff" + stem + ".32"), later);
        std::filesystem::last_write_time(copy / stem / ("ff" + stem + ".d"), later + 10s);
    }
    RunOptions options;
    options.folder = copy;
    const RunResult status = run_program(study_program, {"status"}, options);
    EXPECT_NE(status.output.find("5 cases: 5 done, 0 failed"), std::string::npos) << status.output;
    run_program(casegen_program, {}, options);
    const RunResult run = run_program(study_program, {"run", "--command", "exit 9"}, options);
    EXPECT_EQ(run.output, "no case to run: 5 done before\n") << run.error_output;
    std::filesystem::remove_all(copy);
}

// Four runs started together: one runs every case once, the others start
// nothing and name the run that holds the study; the job log has one header.
TEST_F(StudyFaultTest, RunsStartedTogetherNeverSolveACaseTwice) {
    const std::string command = "echo start >> runs.txt; sleep 0.3; echo result > ff$STUDY_STEM.32";
    std::vector<std::future<RunResult>> runs;
    for (int i = 0; i < 4; ++i) {
        runs.push_back(std::async(std::launch::async, [this, &command] { return run_with(command); }));
    }
    int ran = 0;
    for (auto& run : runs) {
        const RunResult result = run.get();
        if (result.exit_status == 0) {
            // One that began after the first had ended finds nothing to do.
            if (result.output != "no case to run: 5 done before\n") ++ran;
            continue;
        }
        EXPECT_EQ(result.exit_status, 2) << result.error_output;
        EXPECT_EQ(result.error_output.rfind("study run: another study command holds this study: study run (process ", 0),
                  0u)
            << result.error_output;
        EXPECT_NE(result.error_output.find("); started nothing\n"), std::string::npos) << result.error_output;
    }
    EXPECT_EQ(ran, 1);
    for (const std::string stem : {"10", "25", "50", "75", "90"}) {
        EXPECT_EQ(read_file(stem + "/runs.txt"), "start\n") << stem;
    }
    const std::string log = read_file("study_jobs.tsv");
    EXPECT_EQ(log.find("case\tlabel"), 0u);
    EXPECT_EQ(log.find("case\tlabel", 1), std::string::npos) << log;
}

// While a run holds the study, status shows its cases as running and names
// it; a run's cases end with it when it is killed with SIGKILL, and show
// as interrupted; the next run then runs them.
TEST_F(StudyFaultTest, KillNineOfARunEndsItsCasesAndLeavesThemInterrupted) {
    std::vector<pid_t> pids;
    RunOptions options;
    options.while_running = [this, &pids](pid_t study_pid) {
        wait_for_pid_files(5);
        const RunResult status = study({"status"});
        EXPECT_NE(status.output.find("5 running"), std::string::npos) << status.output;
        EXPECT_NE(status.output.find("study run (process " + std::to_string(study_pid) + " on "), std::string::npos)
            << status.output;
        pids = recorded_pids();
        ::kill(study_pid, SIGKILL);
    };
    const RunResult killed = run_with(record_pid + "sleep 300", {}, options);
    EXPECT_EQ(killed.exit_status, 128 + SIGKILL);
    ASSERT_EQ(pids.size(), 5u);
    // The watcher ends them; its grace is 3 s, a solver that ignores nothing needs none.
    EXPECT_TRUE(all_end_within(pids, 5s));
    // Until the watcher has ended them all, no run starts.
    std::vector<std::string> found = states();
    EXPECT_EQ(found, all("interrupted"));
    RunResult next;
    for (int tries = 0; tries < 50; ++tries) {
        next = run_with("echo result > ff$STUDY_STEM.32");
        if (next.exit_status != 2) break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(next.exit_status, 0) << next.error_output;
    EXPECT_EQ(states(), all("done"));
}

// After SIGTERM the grace lasts until the case's whole group has ended:
// a solver under the shell that cleans up on TERM gets to finish it.
TEST_F(StudyFaultTest, TheGraceWaitsForTheWholeGroupNotItsLeader) {
    const std::string solver = "sh -c 'trap \"sleep 1; echo cleaned > cleaned.txt; exit 1\" TERM; " + record_pid +
                               "while :; do sleep 0.05; done'; true";
    RunOptions options;
    options.while_running = [this](pid_t study_pid) {
        wait_for_pid_files(5);
        ::kill(study_pid, SIGTERM);
    };
    const RunResult result = run_with(solver, {}, options);
    EXPECT_EQ(result.exit_status, 130) << result.output;
    for (const std::string stem : {"10", "25", "50", "75", "90"}) {
        EXPECT_EQ(read_file(stem + "/cleaned.txt"), "cleaned\n") << stem;
    }
    EXPECT_EQ(states(), all("interrupted"));
}

// A solver that ignores SIGTERM outright gets the grace, then SIGKILL: the
// time limit ends it, nothing of it is left, and it is a timeout.
TEST_F(StudyFaultTest, ASolverThatIgnoresTermIsKilledAfterTheGrace) {
    const auto started = std::chrono::steady_clock::now();
    const RunResult result = run_with(record_pid + "trap '' TERM; sleep 300", {"--timeout", "1"});
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(result.exit_status, 1) << result.output;
    EXPECT_LT(took, 20s);
    const std::vector<pid_t> pids = recorded_pids();
    ASSERT_EQ(pids.size(), 5u);
    EXPECT_TRUE(all_end_within(pids, 1s));
    EXPECT_EQ(states(), all("timeout"));
}

// A process that leaves its case's group (setsid) is still found and ended
// with the run, whether the run ends by itself or by Ctrl+C.
TEST_F(StudyFaultTest, WhatLeftItsGroupEndsWithTheRun) {
    const std::string leave = "setsid sh -c 'mkdir -p ../pids; echo $$ > ../pids/$STUDY_STEM; exec sleep 300' & ";
    const RunResult ended = run_with(leave + "sleep 0.2; echo result > ff$STUDY_STEM.32");
    EXPECT_EQ(ended.exit_status, 0) << ended.output;
    std::vector<pid_t> pids = recorded_pids();
    ASSERT_EQ(pids.size(), 5u);
    EXPECT_TRUE(all_end_within(pids, 1s));

    std::filesystem::remove_all(folder() / "pids");
    RunOptions options;
    options.while_running = [this](pid_t study_pid) {
        wait_for_pid_files(5);
        ::kill(study_pid, SIGINT);
    };
    const RunResult interrupted = run_with(leave + "sleep 300", {"--force"}, options);
    EXPECT_EQ(interrupted.exit_status, 130);
    pids = recorded_pids();
    ASSERT_EQ(pids.size(), 5u);
    EXPECT_TRUE(all_end_within(pids, 1s));
}

// A case gets its standard input, output and error, no other descriptor of
// study (nor of study's parent): nothing at 3 to 9, where a solver would
// write, and nothing open on study's files or pipes (the shell keeps a
// descriptor of its own at 10).
TEST_F(StudyFaultTest, ACaseGetsNoDescriptorOfStudy) {
    const RunResult result = run_with("ls -l /proc/$$/fd > ../fds_$STUDY_STEM.txt; echo leaked >&3; exit 0");
    EXPECT_EQ(result.exit_status, 1);
    for (const std::string stem : {"10", "25", "50", "75", "90"}) {
        std::istringstream listing(read_file("fds_" + stem + ".txt"));
        std::set<int> open;
        for (std::string line; std::getline(listing, line);) {
            const auto arrow = line.find(" -> ");
            if (arrow == std::string::npos) continue;
            const int fd = std::stoi(line.substr(line.rfind(' ', arrow - 1) + 1));
            open.insert(fd);
            const std::string target = line.substr(arrow + 4);
            if (fd > 2) {
                for (const std::string own : {"/study_jobs.tsv", "/study.lock", "pipe:"}) {
                    EXPECT_EQ(target.find(own), std::string::npos) << stem << ": " << line;
                }
            }
        }
        for (int fd = 0; fd < 10; ++fd) EXPECT_EQ(open.count(fd), fd < 3 ? 1u : 0u) << stem << ": descriptor " << fd;
    }
    EXPECT_EQ(read_file("study_jobs.tsv").find("leaked"), std::string::npos);
    EXPECT_EQ(states(), all("failed"));
}

// With standard output closed at start, the progress goes nowhere, never
// into the job log.
TEST_F(StudyFaultTest, AClosedStandardOutputNeverBecomesTheJobLog) {
    RunOptions options;
    options.output = StandardOutputUse::closed;
    const RunResult result = run_with("echo result > ff$STUDY_STEM.32", {}, options);
    EXPECT_EQ(result.exit_status, 0);
    const std::string log = read_file("study_jobs.tsv");
    EXPECT_EQ(log.find("done,"), std::string::npos);
    EXPECT_EQ(log.find("5 cases"), std::string::npos) << log;
    EXPECT_EQ(states(), all("done"));
}

// A FIFO in place of the job log, or of a case's log: a clear error naming
// it, never a hang.
TEST_F(StudyFaultTest, AFifoInPlaceOfARecordIsAnErrorNotAHang) {
    ASSERT_EQ(::mkfifo((folder() / "study_jobs.tsv").c_str(), 0666), 0);
    RunOptions options;
    // A hang would end here, as a failure, not hold the test for ever.
    options.while_running = [](pid_t pid) {
        for (int waited = 0; waited < 10000 && ::kill(pid, 0) == 0; waited += 10) std::this_thread::sleep_for(10ms);
        ::kill(pid, SIGKILL);
    };
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"status"}, {"report"}, {"run", "--command", "exit 0"}}) {
        const RunResult result = study(command, options);
        EXPECT_NE(result.exit_status, 128 + SIGKILL) << command[0] << " hung";
        EXPECT_NE(result.exit_status, 0) << command[0];
        EXPECT_NE(result.error_output.find("study_jobs.tsv is not a regular file"), std::string::npos)
            << command[0] << ": " << result.error_output;
    }
    std::filesystem::remove(folder() / "study_jobs.tsv");

    ASSERT_EQ(::mkfifo((folder() / "25" / "study_case.log").c_str(), 0666), 0);
    const RunResult result = study({"run", "--command", "echo result > ff$STUDY_STEM.32"}, options);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_NE(result.output.find("failed: case 2 (0.25), cannot write 25/study_case.log: not a regular file"),
              std::string::npos)
        << result.output;
    EXPECT_EQ(states(), (std::vector<std::string>{"done", "failed", "done", "done", "done"}));
}

// A job log whose last line was cut (a full disk, an edit) swallows no
// record; lines that do not read are passed over and counted.
TEST_F(StudyFaultTest, ACutJobLogLineSwallowsNoRecord) {
    write_file("study_jobs.tsv", std::string("case\tlabel\tstem\tstart\tseconds\texit\tresult\tattempt\r\n") +
                                     "1\t0.10\t10\t2026-12-22T06:00:00Z\tnan\t0\tdone\t1\r\n"
                                     "2\t0.25\t25\t2026-12-22T06:00:00Z\t1.0\t0\tdone\t-1\r\n"
                                     "3\t0.50\t50\t2026-12-22T06:00:00Z\t1.0\t99999\tfailed\t1\r\n"
                                     "4\t0.75\t75\t2026-12-22T0");
    const RunResult result = run_with("echo result > ff$STUDY_STEM.32");
    EXPECT_EQ(result.exit_status, 0) << result.error_output;
    EXPECT_EQ(result.error_output,
              "study run: passed over 4 lines of the job log study_jobs.tsv that do not read as a record\n");
    const RunResult status = study({"status"});
    EXPECT_NE(status.output.find("5 cases: 5 done"), std::string::npos) << status.output;
    EXPECT_EQ(status.error_output,
              "study status: passed over 4 lines of the job log study_jobs.tsv that do not read as a record\n");
}

// A job log that can grow no more (here a file size limit, as a full disk
// would): the run ends with the reason, no case starts without its start
// record, a record it lost is never read as done, and the next run, with
// room again, goes on where it stopped without swallowing a record into
// the line that was cut.
TEST_F(StudyFaultTest, AJobLogThatCannotGrowStartsNoMoreCases) {
    // One block of 512 bytes: the header and a record or two fit, the rest
    // fails part way, with EFBIG where the signal of it is ignored.
    RunOptions in_study;
    in_study.folder = folder();
    const RunResult limited = run_program(
        "/bin/sh",
        {"-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\"", study_program, "run", "-j", "1", "--command",
         "echo result > ff$STUDY_STEM.32"},
        in_study);
    EXPECT_EQ(limited.exit_status, 1) << limited.output;
    EXPECT_NE(limited.error_output.find("study run: cannot write the job log study_jobs.tsv: File too large; no case "
                                        "started after that"),
              std::string::npos)
        << limited.error_output;
    const std::string log = read_file("study_jobs.tsv");
    int started = 0;
    for (const std::string stem : {"10", "25", "50", "75", "90"}) {
        const bool ran = std::filesystem::exists(folder() / stem / "study_case.log");
        const bool recorded = log.find("\t" + stem + "\t") != std::string::npos;
        EXPECT_TRUE(!ran || recorded) << stem << " ran without its start record";
        started += ran ? 1 : 0;
    }
    EXPECT_LT(started, 5);
    for (const std::string& state : states()) EXPECT_NE(state, "failed");

    const RunResult resumed = run_with("echo result > ff$STUDY_STEM.32");
    EXPECT_EQ(resumed.exit_status, 0) << resumed.error_output;
    EXPECT_EQ(states(), all("done"));
    const RunResult status = study({"status"});
    EXPECT_EQ(status.error_output,
              "study status: passed over 1 line of the job log study_jobs.tsv that does not read as a record\n");
}

// A failed case whose retry cannot start, because its start record does
// not fit the job log, failed: it is not "not started". The limits put the
// cut at different records, start records of retries among them.
TEST_F(StudyFaultTest, ACaseWhoseRetryCannotStartCountsAsFailed) {
    RunOptions in_study;
    in_study.folder = folder();
    for (const int blocks : {1, 2, 3, 4, 5, 6, 7, 8}) {
        SCOPED_TRACE("a job log of at most " + std::to_string(blocks) + " blocks");
        std::filesystem::remove(folder() / "study_jobs.tsv");
        for (const std::string stem : {"10", "25", "50", "75", "90"}) std::filesystem::remove(folder() / stem / "study_case.log");
        const RunResult limited = run_program(
            "/bin/sh",
            {"-c", "trap '' XFSZ; ulimit -f " + std::to_string(blocks) + "; exec \"$0\" \"$@\"", study_program, "run",
             "-j", "1", "--retries", "20", "--quiet", "--command", "exit 3"},
            in_study);
        EXPECT_EQ(limited.exit_status, 1) << limited.output;
        int ran = 0;
        for (const std::string stem : {"10", "25", "50", "75", "90"}) {
            ran += std::filesystem::exists(folder() / stem / "study_case.log") ? 1 : 0;
        }
        const std::string counts = "5 cases: 0 done, " + std::to_string(ran) + " failed, 0 interrupted, " +
                                   std::to_string(5 - ran) + " not started\n";
        EXPECT_EQ(limited.output.substr(0, counts.size()), counts) << limited.output;
    }
}

// A solver's last line, printed in the summary, moves and erases nothing
// on the user's terminal: cursor up, erase line and a window title are
// shown as text.
TEST_F(StudyFaultTest, ACasesLastLineCannotEraseTheSummary) {
    const RunResult result = run_with("printf 'fine\\n\\033[1A\\033[2K\\033]0;owned\\007gone\\n'; exit 3");
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_NE(result.output.find(": exit 3: ^[[1A^[[2K^[]0;owned^Ggone"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find('\x1b'), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find('\a'), std::string::npos) << result.output;
}

// Output that cannot be written is an error of the command.
TEST_F(StudyFaultTest, AFullStandardOutputIsAnError) {
    RunOptions options;
    options.output = StandardOutputUse::full_device;
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"status"}, {"status", "--json"}, {"run", "--dry-run", "--command", "true"},
          {"--help"}, {"run", "--help"}, {"help", "status"}, {"--version"}}) {
        const RunResult result = study(command, options);
        EXPECT_EQ(result.exit_status, 1) << command[0] << " " << command.back();
        EXPECT_NE(result.error_output.find("cannot write to standard output: No space left on device"),
                  std::string::npos)
            << result.error_output;
    }
}

}  // namespace
}  // namespace study_testing
