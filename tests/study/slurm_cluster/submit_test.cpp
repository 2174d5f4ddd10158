// study submit, status and cancel on a real Slurm (.ci/slurm.sh starts a
// cluster of four nodes with accounting). Each test skips where no Slurm
// answers, and fails there when STUDY_REQUIRE_SLURM=1. The tests that
// make the cluster fail are in faults_test.cpp beside this one.
#include <set>

#include "tests/study/slurm_cluster/slurm_fixture.h"

namespace study_testing {
namespace {

// Submits the whole example study, waits, and checks every case is
// done, ran under Slurm in this job, and wrote the right result table.
class ExampleStudyTest : public SlurmTest {
protected:
    void expect_whole_study_runs_under_slurm() {
        const RunResult result = study_there({"submit", "--wait", "--command", solver_command(0)});
        EXPECT_EQ(result.exit_status, 0) << result.output << result.error_output;
        EXPECT_NE(result.output.find("5 cases: 5 done, 0 failed, 0 interrupted, 0 not started\n"), std::string::npos)
            << result.output;
        const std::string job = job_id();
        ASSERT_FALSE(job.empty());
        const std::map<std::string, std::string> expected = expected_results();
        for (const std::string& stem : stems_) {
            const std::vector<SolverRun> runs = solver_runs(stem);
            ASSERT_EQ(runs.size(), 1u) << stem;
            EXPECT_FALSE(runs[0].job_id.empty()) << stem;
            EXPECT_EQ(runs[0].array_job_id, job) << stem;
            EXPECT_EQ(read_there(stem + "/ff" + stem + ".32"), expected.at(stem)) << stem;
        }
        EXPECT_EQ(states(), std::vector<std::string>(5, "done"));
    }
};

TEST_F(ExampleStudyTest, TheExampleStudyRunsAsAJobArray) {
    REQUIRE_SLURM();
    prepare_example();
    expect_whole_study_runs_under_slurm();
    // Done cases are not submitted again.
    const RunResult again = study_there({"submit", "--command", solver_command(0)});
    EXPECT_EQ(again.exit_status, 0);
    EXPECT_EQ(again.output, "every case is done; nothing submitted (--force submits them all)\n");
}

TEST_F(ExampleStudyTest, AStudyFolderWithABlankAndANonAsciiByte) {
    REQUIRE_SLURM();
    prepare_example("beam study caf\xc3\xa9");
    expect_whole_study_runs_under_slurm();
}

// Slurm expands % patterns over the whole output path and drops
// backslashes from it: a study folder with % runs whole, each task's
// output where status finds it; one with a backslash is refused.
TEST_F(ExampleStudyTest, StudyFoldersWithPercentSignsOrABackslash) {
    REQUIRE_SLURM();
    prepare_example("p%j_%A_%a%%");
    expect_whole_study_runs_under_slurm();
    for (int task = 1; task <= 5; ++task) {
        EXPECT_TRUE(std::filesystem::is_regular_file(study_folder_ / "study_slurm" /
                                                     (job_id() + "_" + std::to_string(task) + ".out")))
            << task;
    }
    prepare_example("b\\s*?[x]");
    const RunResult refused = study_there({"submit", "--wait", "--command", solver_command(0)});
    EXPECT_EQ(refused.exit_status, 2) << refused.output << refused.error_output;
    EXPECT_NE(refused.error_output.find(" has a backslash in its path, which Slurm drops from the names of its output "
                                        "files; submit from a folder whose path has none\n"),
              std::string::npos)
        << refused.error_output;
    EXPECT_FALSE(std::filesystem::exists(study_folder_ / "study_slurm_job.txt"));
}

// `scontrol ACTION TASKS`, as an administrator does.
void scontrol(const std::string& action, const std::string& tasks) {
    const RunResult done = run_program("/bin/sh", {"-c", "exec scontrol \"$0\" \"$1\"", action, tasks}, {});
    EXPECT_EQ(done.exit_status, 0) << done.output << done.error_output;
}

// A task Slurm holds (an administrator held case 5's task while it
// waited): the wait says once that Slurm holds it and what an
// administrator does, and ends, exit 1, once every other case is done;
// status shows it held with Slurm's reason; released, it runs and the
// case is done.
TEST_F(SlurmTest, AHeldTaskEndsTheWaitOnceNothingElseCanMove) {
    REQUIRE_SLURM();
    prepare_example();
    RunOptions options;
    options.while_running = [&](pid_t) {
        if (!eventually([&] { return !job_id().empty(); })) return;
        scontrol("hold", job_id() + "_5");
    };
    const RunResult waited =
        study_there({"submit", "--wait", "--max-running", "2", "--command", solver_command(5)}, options);
    EXPECT_EQ(waited.exit_status, 1) << waited.output << waited.error_output;
    EXPECT_NE(waited.output.find("5 cases: 4 done, 0 failed, 0 interrupted, 1 not started\n"), std::string::npos)
        << waited.output;
    const std::string said = "study submit: Slurm holds the task of case 5 (";
    const auto first = waited.error_output.find(said);
    EXPECT_NE(first, std::string::npos) << waited.error_output;
    EXPECT_EQ(waited.error_output.find(said, first + 1), std::string::npos) << waited.error_output;
    EXPECT_NE(waited.error_output.find("(scontrol release " + job_id() + "_5, after scontrol update nodename=NODE "
                                       "state=resume for a node Slurm drained)\n"),
              std::string::npos)
        << waited.error_output;
    const RunResult status = study_there({"status"});
    EXPECT_NE(status.output.find("   5  0.90        90        held   "), std::string::npos) << status.output;
    EXPECT_NE(status.output.find("\ncase 5 (0.90): held by Slurm (JobHeld"), std::string::npos) << status.output;

    scontrol("release", job_id() + "_5");
    EXPECT_TRUE(eventually([&] { return states() == std::vector<std::string>(5, "done"); }));
}

TEST_F(SlurmTest, MaxRunningHoldsAtMostThatManyTasksAtOnce) {
    REQUIRE_SLURM();
    prepare_example();
    const RunResult result = study_there({"submit", "--wait", "--max-running", "2", "--command", solver_command(2)});
    EXPECT_EQ(result.exit_status, 0) << result.output << result.error_output;
    // The most solver runs at once, from their own start and end records.
    std::vector<std::pair<long long, int>> events;
    for (const std::string& stem : stems_) {
        const std::vector<SolverRun> runs = solver_runs(stem);
        ASSERT_EQ(runs.size(), 1u) << stem;
        ASSERT_NE(runs[0].end, 0) << stem;
        events.emplace_back(runs[0].start, +1);
        events.emplace_back(runs[0].end, -1);
    }
    std::sort(events.begin(), events.end());  // an end before a start at the same instant
    int running = 0;
    int most = 0;
    for (const auto& [when, change] : events) most = std::max(most, running += change);
    EXPECT_LE(most, 2);
    EXPECT_GE(most, 1);
}

TEST_F(SlurmTest, AFailedCaseIsShownAndTheOnlyOneSubmittedAgain) {
    REQUIRE_SLURM();
    prepare_example();
    const RunResult failed = study_there({"submit", "--wait", "--command", solver_command(0, "50")});
    EXPECT_EQ(failed.exit_status, 1) << failed.output << failed.error_output;
    EXPECT_NE(failed.output.find("failed: case 3 (0.50), exit 3, log 50/study_case.log\n"), std::string::npos)
        << failed.output;
    EXPECT_EQ(read_there("50/study_case.log"), "failing as asked\n");
    const RunResult status = study_there({"status"});
    EXPECT_NE(status.output.find("   3  0.50        50        failed          3  "), std::string::npos) << status.output;
    EXPECT_NE(status.output.find("5 cases: 4 done, 1 failed, 0 interrupted, 0 not run, 0 no folder\n"),
              std::string::npos)
        << status.output;

    const RunResult again = study_there({"submit", "--wait", "--command", solver_command(0)});
    EXPECT_EQ(again.exit_status, 0) << again.output << again.error_output;
    EXPECT_NE(again.output.find(": 1 case (study_job.sh)\n"), std::string::npos) << again.output;
    EXPECT_NE(read_there("study_slurm_job.txt").find("\ncases 3\n"), std::string::npos);
    for (const std::string& stem : stems_) EXPECT_EQ(solver_runs(stem).size(), stem == "50" ? 2u : 1u) << stem;
    EXPECT_EQ(states(), std::vector<std::string>(5, "done"));
}

// Cancel of an array longer than the cluster holds at once: nothing of
// it goes on running on any node, its cases are cancelled, and every task
// that had claimed its case folder gave the claim up as it was ended.
TEST_F(SlurmTest, CancelLeavesNoTaskRunningAndTheCasesCancelled) {
    REQUIRE_SLURM();
    prepare_many(30);
    const RunResult submitted = study_there({"submit", "--command", solver_command(300)});
    ASSERT_EQ(submitted.exit_status, 0) << submitted.error_output;
    ASSERT_TRUE(eventually([&] {
        const auto each = states();
        return std::count(each.begin(), each.end(), "running") >= (cluster_script().empty() ? 1 : 16) &&
               !solver_runs(stems_[0]).empty();
    }));
    const auto cancel_started = std::chrono::steady_clock::now();
    const RunResult cancel = study_there({"cancel"});
    EXPECT_EQ(cancel.exit_status, 0) << cancel.error_output;
    EXPECT_EQ(cancel.output, "cancelled job " + job_id() + "\n");
    report_timeline("a cancel", "  cancel over the nodes took " + seconds_since(cancel_started) + "\n");

    int started = 0;
    std::set<std::string> nodes;
    for (const std::string& stem : stems_) {
        for (const SolverRun& run : solver_runs(stem)) {
            ++started;
            nodes.insert(run.node);
            EXPECT_EQ(run.end, 0) << stem;
            // A task Slurm was starting as the cancel came may outlive the
            // queue by a moment, until its node hears of the cancel.
            EXPECT_TRUE(eventually([&] { return !process_exists(run.pid); }, 60s)) << stem << " pid " << run.pid;
        }
        EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(study_folder_ / stem / "study_claim"); }, 30s))
            << stem;
    }
    EXPECT_GT(started, 0);
    // On the cluster of four nodes the cancel reached every node a task ran on.
    if (!cluster_script().empty()) {
        EXPECT_GE(nodes.size(), 3u);
    }
    EXPECT_EQ(states(), std::vector<std::string>(30, "cancelled"));
}

// Sixteen cases on a cluster of four nodes with room for all: the tasks
// spread over the nodes, each case done by one run, and status tells the
// node, the runs and Slurm's own state of each.
TEST_F(SlurmTest, SixteenCasesSpreadOverTheNodes) {
    REQUIRE_CLUSTER();
    prepare_many(16);
    const auto submitted = std::chrono::steady_clock::now();
    const RunResult result = study_there({"submit", "--wait", "--command", solver_command(3)});
    EXPECT_EQ(result.exit_status, 0) << result.output << result.error_output;
    EXPECT_NE(result.output.find("16 cases: 16 done, 0 failed"), std::string::npos) << result.output;
    report_timeline("16 cases", "  16 cases of 3 s done after " + seconds_since(submitted) + "\n");
    std::set<std::string> nodes;
    for (const std::string& stem : stems_) {
        const std::vector<SolverRun> runs = solver_runs(stem);
        ASSERT_EQ(runs.size(), 1u) << stem;
        nodes.insert(runs[0].node);
    }
    EXPECT_GE(nodes.size(), 3u);
    const nlohmann::json cases = status_json();
    ASSERT_TRUE(cases.is_array());
    for (const auto& entry : cases) {
        EXPECT_EQ(entry["state"], "done") << entry;
        EXPECT_EQ(entry["slurm_state"], "COMPLETED") << entry;
        EXPECT_EQ(entry["runs"], 1) << entry;
        EXPECT_TRUE(nodes.count(entry["node"].get<std::string>()) > 0) << entry;
        EXPECT_EQ(entry["slurm_output"], "study_slurm/" + job_id() + "_" + std::to_string(entry["case"].get<int>()) +
                                             ".out")
            << entry;
    }
}

// A case past its time limit: without accounting status has it as a
// timeout from the controller while the controller remembers the task,
// then as lost (a start, no end, and nobody knows of the task); with
// accounting back, as a timeout again, from sacct; then submit --failed
// with a longer --time sends that case alone, and it finishes. Slurm
// ends a task at its limit within 30 s of it, and a limit is whole
// minutes: the slow case takes 95 s, past any end of a 1-minute limit.
TEST_F(SlurmTest, ACasePastItsTimeLimitIsATimeoutAndSubmitFailedWithMoreTimeFinishesIt) {
    REQUIRE_CLUSTER();
    prepare_example();
    const auto since = std::chrono::steady_clock::now();
    std::string timeline;
    // "STATE SLURM_STATE" of case 3 (stem 50).
    const auto state_of_50 = [this] {
        const nlohmann::json cases = status_json();
        if (!cases.is_array()) return std::string("no status");
        const nlohmann::json& slurm_state = cases[2]["slurm_state"];
        return cases[2]["state"].get<std::string>() + " " + (slurm_state.is_null() ? "-" : slurm_state.get<std::string>());
    };
    cluster({"dbd-stop"});
    const std::string command = solver_command(1, "none", "50", 95);
    const RunResult first = study_there({"submit", "--wait", "--time", "1", "--command", command});
    timeline += "  first array ended at " + seconds_since(since) + "\n";
    EXPECT_EQ(first.exit_status, 1) << first.output << first.error_output;
    EXPECT_NE(first.output.find("failed: case 3 (0.50), timeout, log 50/study_case.log\n"), std::string::npos)
        << first.output;
    EXPECT_EQ(state_of_50(), "timeout TIMEOUT");
    EXPECT_TRUE(eventually([&] { return state_of_50() == "lost -"; }, 240s)) << state_of_50();
    timeline += "  without accounting: lost at " + seconds_since(since) + "\n";

    cluster({"dbd-start"});
    EXPECT_TRUE(eventually([&] { return state_of_50() == "timeout TIMEOUT"; })) << state_of_50();
    timeline += "  with accounting: timeout again at " + seconds_since(since) + "\n";
    const RunResult status = study_there({"status"});
    EXPECT_NE(status.output.find("case 3 (0.50): timeout; Slurm's output in study_slurm/" + job_id() + "_3.out\n"),
              std::string::npos)
        << status.output;
    EXPECT_NE(read_there("study_slurm/" + job_id() + "_3.out").find("DUE TO TIME LIMIT"), std::string::npos);

    const RunResult again = study_there({"submit", "--wait", "--failed", "--time", "3", "--command", command});
    timeline += "  submit --failed --time 3 ended at " + seconds_since(since) + "\n";
    report_timeline("a time limit", timeline);
    EXPECT_EQ(again.exit_status, 0) << again.output << again.error_output;
    EXPECT_NE(again.output.find(": 1 case (study_job.sh)\n"), std::string::npos) << again.output;
    EXPECT_NE(read_there("study_job.sh").find("\n#SBATCH --time=3\n"), std::string::npos);
    for (const std::string& stem : stems_) EXPECT_EQ(solver_runs(stem).size(), stem == "50" ? 2u : 1u) << stem;
    EXPECT_EQ(states(), std::vector<std::string>(5, "done"));
}

// Ctrl+C while waiting stops the waiting alone: the job goes on.
TEST_F(SlurmTest, AnInterruptStopsTheWaitingAndLeavesTheJob) {
    REQUIRE_SLURM();
    prepare_example();
    RunOptions options;
    const std::filesystem::path job_file = study_folder_ / "study_slurm_job.txt";
    options.while_running = [&](pid_t pid) {
        if (eventually([&] { return std::filesystem::exists(job_file); })) ::kill(pid, SIGINT);
    };
    const RunResult result = study_there({"submit", "--wait", "--command", solver_command(300)}, options);
    EXPECT_EQ(result.exit_status, 130) << result.output << result.error_output;
    EXPECT_NE(result.output.find("stopped waiting; job " + job_id() +
                                 " goes on in Slurm (study status follows it, study cancel cancels it)\n"),
              std::string::npos)
        << result.output;
    const auto each = states();
    EXPECT_EQ(std::count(each.begin(), each.end(), "pending") + std::count(each.begin(), each.end(), "running"), 5);
    EXPECT_EQ(study_there({"cancel"}).exit_status, 0);
}

TEST_F(SlurmTest, ARefusedJobIsAnErrorWithSlurmsWords) {
    REQUIRE_SLURM();
    prepare_example();
    const RunResult result = study_there({"submit", "--partition", "no_such_partition", "--command", solver_command(0)});
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.error_output.rfind("study submit: sbatch exited with 1: sbatch: error: ", 0), 0u)
        << result.error_output;
    EXPECT_NE(result.error_output.find("artition"), std::string::npos) << result.error_output;
    EXPECT_FALSE(std::filesystem::exists(study_folder_ / "study_slurm_job.txt"));
}

}  // namespace
}  // namespace study_testing
