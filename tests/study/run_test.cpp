// study run: the cases run N at a time by a fake solver of the tests' own,
// which records when each run of it starts and ends; and what a run shows.
#include <algorithm>
#include <csignal>
#include <fstream>
#include <sstream>
#include <map>
#include <thread>

#include "study/model/attempt_log.h"
#include "study/os/process.h"
#include "tests/study/study_tool_fixture.h"

#ifdef _WIN32
#include "tests/windows/program_control.h"
#endif

namespace study_testing {
namespace {

using study::AttemptResult;

// One run of the fake solver, from its own records.
struct SolverRun {
    long pid = 0;
    long group = 0;
    long long start = 0;
    long long end = -1;  // -1 when it never ended by itself
};

const std::vector<std::string> example_stems = {"10", "25", "50", "75", "90"};

// The largest number of solver runs whose records overlap.
int most_at_once(const std::vector<SolverRun>& runs) {
    std::vector<std::pair<long long, int>> events;
    for (const SolverRun& run : runs) {
        events.emplace_back(run.start, 1);
        events.emplace_back(run.end, -1);
    }
    // An end before a start at the same instant: touching is no overlap.
    std::sort(events.begin(), events.end());
    int now = 0;
    int most = 0;
    for (const auto& [when, change] : events) most = std::max(most, now += change);
    return most;
}

#ifndef _WIN32
// Whether any process of the group `group` is still alive (a zombie that
// only waits to be reaped is not).
bool group_alive(long group) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 1));
        char state = 0;
        long parent = 0;
        long process_group = 0;
        fields >> state >> parent >> process_group;
        if (process_group == group && state != 'Z') return true;
    }
    return false;
}
#endif

// The last line a failing fake solver leaves in its case log. Wine's
// command interpreter runs what follows "&&" even after a failure.
#ifdef _WIN32
const std::string last_line_of_failed_solver = "finished";
#else
const std::string last_line_of_failed_solver = "fake solver: case of stem 25 fails";
#endif

class RunTest : public StudyToolTest {
protected:
    void SetUp() override {
        StudyToolTest::SetUp();
        copy_example_study();
        prepare_study(example_stems);
    }

    // The fake solver with `options`, as --command runs it; the interpreter
    // stays its parent, so that each case is a tree of two processes.
    static std::string solver(const std::string& options) {
        return "\"" + std::string(FAKE_SOLVER_PATH) + "\" " + options + " && echo finished";
    }

    RunResult run_study(std::vector<std::string> arguments, const std::string& solver_options,
                        RunOptions options = {}) const {
        arguments.insert(arguments.begin(), "run");
        arguments.push_back("--command");
        arguments.push_back(solver(solver_options));
        return study(arguments, std::move(options));
    }

    std::vector<SolverRun> runs_of(const std::string& stem) const {
        std::vector<SolverRun> runs;
        std::ifstream in(folder() / stem / "fake_solver.txt");
        for (std::string word; in >> word;) {
            if (word == "start") {
                SolverRun run;
                in >> run.pid >> run.group >> run.start;
                runs.push_back(run);
            } else if (word == "end" && !runs.empty()) {
                in >> runs.back().end;
            }
        }
        return runs;
    }

    std::vector<SolverRun> every_run() const {
        std::vector<SolverRun> runs;
        for (const std::string& stem : example_stems) {
            for (const SolverRun& run : runs_of(stem)) runs.push_back(run);
        }
        return runs;
    }

    // How many times each case's solver has run, in case order.
    std::vector<std::size_t> run_counts() const {
        std::vector<std::size_t> counts;
        for (const std::string& stem : example_stems) counts.push_back(runs_of(stem).size());
        return counts;
    }

    // The ended attempts of the job log; each attempt's start record comes
    // before its end, with the same start, run and fingerprints.
    std::vector<study::AttemptRecord> attempt_log() const {
        std::vector<study::AttemptRecord> ended;
        std::map<std::string, study::AttemptRecord> started;
        for (const study::AttemptRecord& record : study::read_attempt_log(folder() / "study_jobs.tsv")) {
            const std::string key = record.stem + " " + record.start + " " + std::to_string(record.attempt);
            if (record.result == study::AttemptResult::started) {
                started[key] = record;
                continue;
            }
            const auto start = started.find(key);
            EXPECT_NE(start, started.end()) << "an end without its start: " << key;
            if (start != started.end()) {
                EXPECT_EQ(start->second.run, record.run) << key;
                EXPECT_EQ(start->second.input, record.input) << key;
                started.erase(start);
            }
            ended.push_back(record);
        }
        return ended;
    }

    std::size_t started_runs() const {
        std::error_code error;
        std::size_t count = 0;
        for (auto entry = std::filesystem::directory_iterator(folder() / "fake_starts", error);
             !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
            ++count;
        }
        return count;
    }

    std::string log_name(const std::string& stem) const {
        return (std::filesystem::path(stem) / "study_case.log").string();
    }
};

struct Parallelism {
    int jobs;
    int meet;  // how many the solvers wait for before they go on
};

void PrintTo(const Parallelism& parallel, std::ostream* out) { *out << "-j " << parallel.jobs; }

class RunParallelTest : public RunTest, public ::testing::WithParamInterface<Parallelism> {};

// The solvers' own records: never more than N at a time, and N at once
// when they wait for each other.
TEST_P(RunParallelTest, CasesOverlapNAtATime) {
    const Parallelism parallel = GetParam();
    const RunResult result = run_study({"-j", std::to_string(parallel.jobs)},
                                       "--sleep-ms 50 --meet " + std::to_string(parallel.meet));
    ASSERT_EQ(result.exit_status, 0) << result.error_output;
    const std::vector<SolverRun> runs = every_run();
    ASSERT_EQ(runs.size(), 5u);
    for (const SolverRun& run : runs) EXPECT_GE(run.end, run.start);
    EXPECT_EQ(most_at_once(runs), parallel.jobs);
    const std::vector<study::AttemptRecord> log = attempt_log();
    ASSERT_EQ(log.size(), 5u);
    for (const study::AttemptRecord& record : log) {
        EXPECT_EQ(record.result, AttemptResult::done);
        EXPECT_EQ(record.exit, 0);
        EXPECT_EQ(record.attempt, 1);
    }
    EXPECT_EQ(result.output.substr(result.output.rfind("5 cases")),
              "5 cases: 5 done, 0 failed, 0 interrupted, 0 not started\n");
}

INSTANTIATE_TEST_SUITE_P(Jobs, RunParallelTest, ::testing::Values(Parallelism{1, 1}, Parallelism{3, 3}, Parallelism{5, 5}),
                         [](const auto& param_info) { return "j" + std::to_string(param_info.param.jobs); });

// A failed case is the only one the next run starts; a finished study runs nothing.
TEST_F(RunTest, OnlyTheFailedCaseRunsAgain) {
    const RunResult failed = run_study({"-j", "2"}, "--fail 25");
    EXPECT_EQ(failed.exit_status, 1);
    EXPECT_EQ(run_counts(), (std::vector<std::size_t>{1, 1, 1, 1, 1}));
    EXPECT_NE(failed.output.find("[5/5]"), std::string::npos) << failed.output;
    EXPECT_EQ(failed.output.substr(failed.output.rfind("5 cases")),
              "5 cases: 4 done, 1 failed, 0 interrupted, 0 not started\n"
              "failed: case 2 (0.25), exit 3, log " + log_name("25") + ": " + last_line_of_failed_solver + "\n");
    // The case log holds what the command wrote on both outputs.
    const std::string case_log = read_file("25/study_case.log");
    EXPECT_NE(case_log.find("fake solver: case 2 value 0.25"), std::string::npos) << case_log;
    EXPECT_NE(case_log.find("fake solver: case of stem 25 fails"), std::string::npos) << case_log;

    const RunResult second = run_study({}, "");
    EXPECT_EQ(second.exit_status, 0) << second.output << second.error_output;
    EXPECT_EQ(run_counts(), (std::vector<std::size_t>{1, 2, 1, 1, 1}));
    // One plain line for the one case that ran (its seconds vary), then the summary.
    const std::string first_line = second.output.substr(0, second.output.find('\n') + 1);
    EXPECT_EQ(first_line.rfind("[1/1] case 2 (0.25): done, ", 0), 0u) << first_line;
    EXPECT_EQ(second.output.substr(first_line.size()),
              "1 case: 1 done, 0 failed, 0 interrupted, 0 not started (4 done before, not run)\n");

    const RunResult third = run_study({}, "");
    EXPECT_EQ(third.exit_status, 0);
    EXPECT_EQ(run_counts(), (std::vector<std::size_t>{1, 2, 1, 1, 1}));
    EXPECT_EQ(third.output, "no case to run: 5 done before\n");
    const std::vector<study::AttemptRecord> log = attempt_log();
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[5].stem, "25");
    EXPECT_EQ(log[5].result, AttemptResult::done);

    // --force runs every case again.
    EXPECT_EQ(run_study({"--force", "--quiet"}, "").exit_status, 0);
    EXPECT_EQ(run_counts(), (std::vector<std::size_t>{2, 3, 2, 2, 2}));
}

// Exit 0 without a result table is a failure too.
TEST_F(RunTest, NoResultTableIsAFailure) {
    const RunResult result = run_study({"--quiet"}, "--no-result 50");
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.output, "5 cases: 4 done, 1 failed, 0 interrupted, 0 not started\n"
                             "failed: case 3 (0.50), no result table, log " + log_name("50") + ": finished\n");
    const std::vector<study::AttemptRecord> log = attempt_log();
    ASSERT_EQ(log.size(), 5u);
    const auto record = std::find_if(log.begin(), log.end(), [](const auto& r) { return r.stem == "50"; });
    EXPECT_EQ(record->result, AttemptResult::failed);
    EXPECT_EQ(record->exit, 0);
}

// A command that cannot start (its log cannot be written) is a failed
// attempt with the reason, and the other cases run.
TEST_F(RunTest, ACaseThatCannotStartFails) {
    make_folder("50/study_case.log");
    const RunResult result = run_study({"--quiet"}, "");
    EXPECT_EQ(result.exit_status, 1);
    const std::string failure = "failed: case 3 (0.50), cannot write " + log_name("50") + ": ";
    EXPECT_NE(result.output.find("5 cases: 4 done, 1 failed, 0 interrupted, 0 not started\n" + failure),
              std::string::npos)
        << result.output;
    EXPECT_EQ(run_counts(), (std::vector<std::size_t>{1, 1, 0, 1, 1}));
    const std::vector<study::AttemptRecord> log = attempt_log();
    ASSERT_EQ(log.size(), 5u);
    const auto record = std::find_if(log.begin(), log.end(), [](const auto& r) { return r.stem == "50"; });
    EXPECT_EQ(record->result, AttemptResult::failed);
    EXPECT_EQ(record->exit, std::nullopt);
}

// A reader of the progress lines that has gone ends nothing: every case runs.
// Cases chosen by number or by label (a text that is both is the number);
// a chosen case that is done is skipped unless --force; --failed takes the
// cases whose last attempt did not succeed.
TEST_F(RunTest, TheCasesNamedOrFailedAreTheOnesThatRun) {
    const RunResult first = run_study({"-j", "1", "3", "0.25"}, "--fail 25");
    EXPECT_EQ(first.exit_status, 1);
    EXPECT_EQ(run_counts(), (std::vector<std::size_t>{0, 1, 1, 0, 0}));
    // Forced, --failed still goes by the states: the failed case alone.
    const RunResult forced_failed = run_study({"--dry-run", "--force", "--failed"}, "");
    EXPECT_EQ(forced_failed.output.find("case 2 (0.25)"), 0u) << forced_failed.output;
    EXPECT_EQ(std::count(forced_failed.output.begin(), forced_failed.output.end(), '\n'), 1) << forced_failed.output;
    const RunResult again = run_study({"--quiet", "3"}, "");
    EXPECT_EQ(again.output, "no case to run: 1 done before\n");
    const RunResult failed = run_study({"--quiet", "--failed"}, "");
    EXPECT_EQ(failed.output, "1 case: 1 done, 0 failed, 0 interrupted, 0 not started\n");
    EXPECT_EQ(run_counts(), (std::vector<std::size_t>{0, 2, 1, 0, 0}));
    // "2" is case 2 (0.25), which is done: it runs again with --force.
    const RunResult forced = run_study({"--quiet", "--force", "2"}, "");
    EXPECT_EQ(forced.output, "1 case: 1 done, 0 failed, 0 interrupted, 0 not started\n");
    EXPECT_EQ(run_counts(), (std::vector<std::size_t>{0, 3, 1, 0, 0}));
    const RunResult unknown = run_study({"0.33"}, "");
    EXPECT_EQ(unknown.exit_status, 2);
    EXPECT_EQ(unknown.error_output,
              "study run: no case \"0.33\" in re-re.d (a case number from 1 to 5, or a label as the case list has it)\n");
}

// An attempt past --timeout is ended as Ctrl+C ends it, logged timeout, and
// counts as a failure for the retries, the exit status and status.
TEST_F(RunTest, AnAttemptPastItsTimeoutFails) {
    const RunResult result = run_study({"--quiet", "--timeout", "1", "--retries", "1", "2"}, "--sleep-ms 600000");
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.output.substr(0, result.output.find('\n')), "1 case: 0 done, 1 failed, 0 interrupted, 0 not started");
    std::vector<AttemptResult> results;
    for (const study::AttemptRecord& record : attempt_log()) results.push_back(record.result);
    EXPECT_EQ(results, (std::vector<AttemptResult>{AttemptResult::timeout, AttemptResult::timeout}));
    const RunResult status = study({"status", "--json"});
    EXPECT_NE(status.output.find("\"state\": \"timeout\""), std::string::npos) << status.output;
}

// Every attempt's output is kept in the case log, each under its header:
// a retry never erases why the first attempt failed.
TEST_F(RunTest, TheCaseLogKeepsEveryAttempt) {
    const RunResult result = run_study({"--retries", "1", "2"}, "--fail 25 --fail-times 1");
    EXPECT_EQ(result.exit_status, 0) << result.output;
    const std::string log = read_file("25/study_case.log");
    const auto first = log.find("=== attempt 1, ");
    const auto reason = log.find("fake solver: case of stem 25 fails");
    const auto second = log.find("=== attempt 2, ");
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_NE(reason, std::string::npos) << log;
    EXPECT_NE(second, std::string::npos) << log;
    EXPECT_TRUE(first < reason && reason < second) << log;
}

// -j 0 runs every case at once; a dry run with nothing to do says so.
TEST_F(RunTest, JobsZeroRunsEveryCaseAtOnce) {
    const RunResult result = run_study({"-j", "0", "--quiet"}, "--meet 5");
    EXPECT_EQ(result.exit_status, 0) << result.output;
    EXPECT_EQ(run_counts(), (std::vector<std::size_t>{1, 1, 1, 1, 1}));
    const RunResult dry = run_study({"--dry-run"}, "");
    EXPECT_EQ(dry.output, "no case to run: 5 done before\n");
}

// One run per study folder: while a run holds the study, a second run
// starts nothing and names it, a dry run says so and what would run after
// it, and status shows the first run's cases as running and names the run.
TEST_F(RunTest, ASecondRunIsRefusedWhileTheFirstHoldsTheStudy) {
    RunResult second;
    RunResult dry;
    RunResult status;
    RunOptions options;
    options.while_running = [this, &second, &dry, &status](pid_t) {
        for (int waited = 0; started_runs() < 2 && waited < 60000; waited += 10) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        second = run_study({"-j", "2"}, "");
        dry = run_study({"--dry-run"}, "");
        status = study({"status"});
    };
    const RunResult first = run_study({"-j", "2"}, "--meet 2 --sleep-ms 500", options);
    EXPECT_EQ(first.exit_status, 0) << first.output << first.error_output;
    EXPECT_EQ(second.exit_status, 2);
    EXPECT_EQ(second.error_output.rfind("study run: another study command holds this study: study run (process ", 0),
              0u)
        << second.error_output;
    EXPECT_EQ(dry.exit_status, 2);
    EXPECT_EQ(dry.error_output.rfind("study run: another study command holds this study: study run (process ", 0), 0u)
        << dry.error_output;
    EXPECT_NE(dry.error_output.find("; a run now would start nothing\n"), std::string::npos) << dry.error_output;
    // Its two cases may end done before it ends: what is not done then runs.
    const std::string after = "after it ends, a run would start those of these cases that are not done by then:\n";
    EXPECT_EQ(dry.output.substr(0, after.size()), after) << dry.output;
    EXPECT_NE(dry.output.find("\ncase 5 (0.90) in 90: "), std::string::npos) << dry.output;
    EXPECT_NE(status.output.find("2 running"), std::string::npos) << status.output;
    EXPECT_NE(status.output.find(") holds this study now\n"), std::string::npos) << status.output;
    EXPECT_EQ(run_counts(), (std::vector<std::size_t>{1, 1, 1, 1, 1}));
}

TEST_F(RunTest, AReaderThatGoesAwayEndsNothing) {
    RunOptions options;
    options.output = StandardOutputUse::closed_pipe;
    const RunResult result = run_study({"-j", "1"}, "", options);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(run_counts(), (std::vector<std::size_t>{1, 1, 1, 1, 1}));
    EXPECT_EQ(attempt_log().size(), 5u);
}

struct Retry {
    int retries;
    int failing_runs;
    int exit_status;
    std::vector<AttemptResult> attempts;  // of the failing case, in order
};

void PrintTo(const Retry& retry, std::ostream* out) {
    *out << "--retries " << retry.retries << ", " << retry.failing_runs << " failing runs";
}

class RunRetryTest : public RunTest, public ::testing::WithParamInterface<Retry> {};

TEST_P(RunRetryTest, FailedCaseRunsAgainUpToTheRetries) {
    const Retry retry = GetParam();
    const RunResult result = run_study({"-j", "1", "--retries", std::to_string(retry.retries)},
                                       "--fail 25 --exit 7 --fail-times " + std::to_string(retry.failing_runs));
    EXPECT_EQ(result.exit_status, retry.exit_status) << result.output;
    std::vector<AttemptResult> attempts;
    int number = 0;
    for (const study::AttemptRecord& record : attempt_log()) {
        if (record.stem != "25") continue;
        attempts.push_back(record.result);
        EXPECT_EQ(record.attempt, ++number);
        EXPECT_EQ(record.exit, record.result == AttemptResult::done ? 0 : 7);
    }
    EXPECT_EQ(attempts, retry.attempts);
    EXPECT_EQ(runs_of("25").size(), retry.attempts.size());
    // A case's attempts follow each other: the third case starts after them.
    EXPECT_LT(runs_of("25").back().end, runs_of("50").front().start);
}

constexpr AttemptResult done = AttemptResult::done;
constexpr AttemptResult failed = AttemptResult::failed;
INSTANTIATE_TEST_SUITE_P(Retries, RunRetryTest,
                         ::testing::Values(Retry{0, 1, 1, {failed}}, Retry{2, 2, 0, {failed, failed, done}},
                                           Retry{1, 5, 1, {failed, failed}}, Retry{3, 0, 0, {done}}),
                         [](const auto& param_info) {
                             return "retries" + std::to_string(param_info.param.retries) + "_failing" +
                                    std::to_string(param_info.param.failing_runs);
                         });

// After the first failure nothing new starts; what runs ends as it would.
TEST_F(RunTest, HaltStartsNothingAfterAFailure) {
    const RunResult result = run_study({"-j", "1", "--halt"}, "--fail 25");
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(run_counts(), (std::vector<std::size_t>{1, 1, 0, 0, 0}));
    EXPECT_EQ(result.output.substr(result.output.rfind("5 cases")),
              "5 cases: 1 done, 1 failed, 0 interrupted, 3 not started\n"
              "failed: case 2 (0.25), exit 3, log " + log_name("25") + ": " + last_line_of_failed_solver + "\n");
    // Without --halt the same run goes on.
    EXPECT_EQ(run_study({"-j", "1"}, "--fail 25").exit_status, 1);
    EXPECT_EQ(run_counts(), (std::vector<std::size_t>{1, 2, 1, 1, 1}));
}

TEST_F(RunTest, DryRunPrintsEachCaseAndRunsNothing) {
    write_file("10/ff10.32", "    5 result\r\n");  // done: not listed
    const RunResult result = run_study({"--dry-run"}, "");
    EXPECT_EQ(result.exit_status, 0);
    std::string expected;
    const std::vector<std::pair<std::string, std::string>> cases = {{"2", "25"}, {"3", "50"}, {"4", "75"}, {"5", "90"}};
    for (const auto& [number, stem] : cases) {
        expected += "case " + number + " (0." + stem + ") in " + stem + ": " +
                    study::process::command_line_text(study::process::text_command(solver(""))) + "\n";
    }
    EXPECT_EQ(result.output, expected);
    EXPECT_EQ(started_runs(), 0u);
    EXPECT_FALSE(std::filesystem::exists(folder() / "study_jobs.tsv"));
}

// A file named sh in a case folder, or in a folder first on PATH, is never
// the shell that runs a case's batch or command: the system's is.
TEST_F(RunTest, TheShellIsTheSystemsWhateverPathFindsFirst) {
#ifdef _WIN32
    GTEST_SKIP() << "the command interpreter is the one COMSPEC names, never looked up on PATH";
#else
    const auto shell_that_marks = [this](const std::string& name) {
        write_file(name, "#!/bin/sh\necho \"$0\" > marked_by_sh\nexec /bin/sh \"$@\"\n");
        std::filesystem::permissions(folder() / name, std::filesystem::perms::owner_all);
    };
    for (const std::string& stem : example_stems) {
        shell_that_marks(stem + "/sh");
        // A batch sh can run, in place of casegen's Windows batch.
        write_file(stem + "/ff.bat", "echo x > ff$STUDY_STEM.32\n");
    }
    shell_that_marks("elsewhere/sh");
    const auto run_on_path = [this](const std::string& path, const std::vector<std::string>& arguments) {
        RunOptions in_study;
        in_study.folder = folder();
        std::vector<std::string> command = {"-c", "PATH=\"$1\"; shift; exec \"$0\" \"$@\"", study_program, path, "run"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return run_program("/bin/sh", command, in_study);
    };
    struct Row {
        std::string path;
        std::vector<std::string> arguments;
        std::string dry_run_command;  // what --dry-run says case 1 runs
    };
    const Row rows[] = {
        {".:/usr/bin:/bin", {}, "/bin/sh ff.bat"},
        {(folder() / "elsewhere").string() + ":/usr/bin:/bin", {}, "/bin/sh ff.bat"},
        {".:/usr/bin:/bin", {"--command", "echo x > ff$STUDY_STEM.32"}, "/bin/sh -c 'echo x > ff$STUDY_STEM.32'"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("PATH=" + row.path + (row.arguments.empty() ? ", the batch" : ", --command"));
        for (const std::string& stem : example_stems) {
            std::filesystem::remove(folder() / stem / ("ff" + stem + ".32"));
            std::filesystem::remove(folder() / stem / "marked_by_sh");
        }
        std::vector<std::string> dry_run = row.arguments;
        dry_run.push_back("--dry-run");
        const RunResult listed = run_on_path(row.path, dry_run);
        EXPECT_EQ(listed.output.substr(0, listed.output.find('\n')), "case 1 (0.10) in 10: " + row.dry_run_command);

        std::vector<std::string> quiet = row.arguments;
        quiet.push_back("--quiet");
        const RunResult result = run_on_path(row.path, quiet);
        EXPECT_EQ(result.exit_status, 0) << result.output << result.error_output;
        for (const std::string& stem : example_stems) {
            EXPECT_EQ(read_file(stem + "/ff" + stem + ".32"), "x\n") << stem;
            EXPECT_FALSE(exists(stem + "/marked_by_sh")) << stem << ": " << read_file(stem + "/marked_by_sh");
        }
        EXPECT_FALSE(exists("marked_by_sh"));
    }
#endif
}

TEST_F(RunTest, UsageErrorsStartNothing) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-j", "-3"}, {"--retries", "-1"}, {"--jobs", "x"}, {"--no-such-option"},
          {"--timeout", "5x"}, {"7"}}) {
        const RunResult result = run_study(arguments, "");
        EXPECT_EQ(result.exit_status, 2) << arguments[0];
        EXPECT_EQ(result.error_output.rfind("study run: ", 0), 0u) << result.error_output;
    }
    EXPECT_EQ(run_study({"-j", "abc"}, "").error_output,
              "study run: -j needs a whole number (0 runs every case at once)\n");
    EXPECT_EQ(study({"run", "--command", ""}).error_output,
              "study run: --command needs the command to run in each case folder\n");
    EXPECT_EQ(started_runs(), 0u);
}

// A problem that check finds: run says what check says and starts nothing.
class RunProblemTest : public RunTest, public ::testing::WithParamInterface<std::string> {
protected:
    void make_problem(const std::string& problem) const {
        const std::string header = "Cantilever beam: tip load study\r\nC:\\ffsolver\r\n";
        if (problem == "bad label") {
            write_file("re-re.d", header + lines({" 5", "0.10", "0.l25", "0.50", "0.75", "0.90"}));
        } else if (problem == "too few labels") {
            write_file("re-re.d", header + lines({" 6", "0.10", "0.25", "0.50", "0.75", "0.90"}));
        } else if (problem == "stem clash") {
            write_file("re-re.d", header + lines({" 6", "0.10", "0.25", "0.50", "0.75", "0.90", "1.25"}));
            run(casegen_program);  // the case files are up to date: the clash is the one problem
        } else if (problem == "missing folder") {
            std::filesystem::remove_all(folder() / "90");
        } else if (problem == "linked folder") {
            std::filesystem::remove_all(folder() / "90");
            std::error_code failure;
            std::filesystem::create_directory_symlink("10", folder() / "90", failure);
            if (failure) GTEST_SKIP() << "cannot make a link to a folder here: " << failure.message();
            run(casegen_program);  // through the link: the case files are all there, and up to date
        }
    }
};

TEST_P(RunProblemTest, RunStartsNothing) {
    make_problem(GetParam());
    if (IsSkipped()) return;
    const RunResult check = study({"check"});
    ASSERT_EQ(check.exit_status, 2);
    const RunResult result = run_study({}, "");
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.error_output, check.output + "study run: started nothing, for the problems above\n");
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(started_runs(), 0u);
    EXPECT_FALSE(std::filesystem::exists(folder() / "study_jobs.tsv"));
}

INSTANTIATE_TEST_SUITE_P(Problems, RunProblemTest, ::testing::Values("bad label", "too few labels", "stem clash", "missing folder",
                                                                   "linked folder"),
                         [](const auto& param_info) {
                             std::string name = param_info.param;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// Sends an interrupt to the running study `pid`, as a user or the system does.
void interrupt(pid_t pid, int signal_number) {
#ifdef _WIN32
    (void)signal_number;
    press_interrupt(pid);
#else
    ::kill(pid, signal_number);
#endif
}

bool still_running(const SolverRun& run) {
#ifdef _WIN32
    return is_running(static_cast<pid_t>(run.pid));
#else
    return group_alive(run.group);
#endif
}

class RunInterruptTest : public RunTest, public ::testing::WithParamInterface<int> {};

// An interrupt in the middle: nothing new starts, every running case ends
// with its whole tree, those attempts are logged as interrupted, what had
// finished stays done, and the next run finishes the study.
TEST_P(RunInterruptTest, EndsEveryRunningTreeAndTheNextRunFinishes) {
#ifdef _WIN32
    share_a_console();
#endif
    write_file("10/ff10.32", "    5 result\r\n");  // done before
    RunOptions options;
    options.while_running = [this](pid_t pid) {
        // Until both cases run; the minute only keeps a broken run from hanging.
        for (int waited = 0; started_runs() < 2 && waited < 60000; waited += 10) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        interrupt(pid, GetParam());
    };
    // With retries left: an attempt the interrupt ended is never a failure to run again.
    const RunResult result = run_study({"-j", "2", "--retries", "2"}, "--sleep-ms 600000", options);
    EXPECT_EQ(result.exit_status, 130) << result.output << result.error_output;
    EXPECT_EQ(result.output.substr(result.output.rfind("4 cases")),
              "4 cases: 0 done, 0 failed, 2 interrupted, 2 not started (1 done before, not run)\n");
    const std::vector<SolverRun> runs = every_run();
    ASSERT_EQ(runs.size(), 2u);
    for (const SolverRun& run : runs) {
        EXPECT_EQ(run.end, -1);
#ifndef _WIN32
        // The solver runs under the interpreter, the leader of the case's group.
        EXPECT_NE(run.group, run.pid);
#endif
        EXPECT_FALSE(still_running(run)) << "process " << run.pid << " of group " << run.group;
    }
    const std::vector<study::AttemptRecord> log = attempt_log();
    ASSERT_EQ(log.size(), 2u);
    for (const study::AttemptRecord& record : log) {
        EXPECT_EQ(record.result, AttemptResult::interrupted);
        EXPECT_EQ(record.exit, std::nullopt);
    }
    EXPECT_EQ(run_counts(), (std::vector<std::size_t>{0, 1, 1, 0, 0}));

    const RunResult status = study({"status"});
    EXPECT_NE(status.output.find("1 done, 0 failed, 2 interrupted, 2 not run"), std::string::npos) << status.output;

    const RunResult rerun = run_study({"--quiet"}, "");
    EXPECT_EQ(rerun.exit_status, 0);
    EXPECT_EQ(rerun.output, "4 cases: 4 done, 0 failed, 0 interrupted, 0 not started (1 done before, not run)\n");
    EXPECT_EQ(run_counts(), (std::vector<std::size_t>{0, 2, 2, 1, 1}));
}

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(Interrupts, RunInterruptTest, ::testing::Values(0),
                         [](const auto&) { return std::string("ctrl_break"); });
#else
INSTANTIATE_TEST_SUITE_P(Interrupts, RunInterruptTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& param_info) {
                             return param_info.param == SIGINT ? "sigint" : param_info.param == SIGTERM ? "sigterm" : "sighup";
                         });
#endif

}  // namespace
}  // namespace study_testing
