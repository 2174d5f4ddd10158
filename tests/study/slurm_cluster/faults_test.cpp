// study submit on a cluster that fails: the cluster of four nodes that
// .ci/slurm_cluster.sh starts, a node powered off or its slurmd killed
// mid-array, the controller stopped while submit --wait follows an array.
// These tests change the whole cluster, so each runs alone (RUN_SERIAL);
// each gives the cluster back whole. Each prints its timeline.
#include <set>

#include "tests/study/slurm_cluster/slurm_fixture.h"

namespace study_testing {
namespace {

class SlurmFaultTest : public SlurmTest {
protected:
    void SetUp() override {
        SlurmTest::SetUp();
        // A claim whose holder has gone is taken over after three missed
        // heartbeats: 6 s here rather than 30 s.
        ::setenv("STUDY_CLAIM_BEAT", "2", 1);
    }

    void TearDown() override {
        ::unsetenv("STUDY_CLAIM_BEAT");
        if (!cluster_script().empty()) {
            cluster({"ctld-start"});
            cluster({"dbd-start"});
            for (const char* node : {"n1", "n2", "n3", "n4"}) cluster({"node-on", node});
            cluster({"wait-idle"});
        }
        SlurmTest::TearDown();
    }

    bool every_case_started() const {
        for (const std::string& stem : stems_) {
            if (solver_runs(stem).empty()) return false;
        }
        return true;
    }

    // The node the first run of the first case ran on: it has tasks.
    std::string node_with_tasks() const { return solver_runs(stems_[0]).at(0).node; }

    // Polls status --json once a second while `pid` runs, keeping every
    // state each case was seen in, and in the timeline when it changed.
    void follow_states(pid_t pid, std::chrono::steady_clock::time_point since) {
        while (still_running(pid)) {
            const nlohmann::json cases = status_json();
            if (cases.is_array()) {
                for (const auto& entry : cases) {
                    const std::string stem = entry["stem"];
                    const std::string state = entry["state"];
                    seen_[stem].insert(state);
                    if (last_[stem] != state) {
                        last_[stem] = state;
                        timeline_ += "  case " + stem + " " + state + " at " + seconds_since(since) + "\n";
                    }
                }
            }
            std::this_thread::sleep_for(1s);
        }
    }

    // Submits 16 cases whose solver takes `seconds`, and once every case
    // has started makes a node that has tasks fail by slurm_cluster.sh's
    // `fault` (node-off, slurmd-kill) while submit --wait follows the
    // array; then expects every case done, and prints the timeline.
    void submit_and_fail_a_node(const std::string& fault, int seconds) {
        prepare_many(16);
        const auto since = std::chrono::steady_clock::now();
        RunOptions options;
        options.while_running = [&](pid_t pid) {
            if (!eventually([&] { return every_case_started(); })) return;
            lost_node_ = node_with_tasks();
            failed_at_ = now_nanoseconds();
            cluster({fault, lost_node_});
            timeline_ += "  " + fault + " " + lost_node_ + " at " + seconds_since(since) + "\n";
            follow_states(pid, since);
        };
        const RunResult result = study_there({"submit", "--wait", "--command", solver_command(seconds)}, options);
        timeline_ += "  submit --wait ended at " + seconds_since(since) + "\n";
        report_timeline(fault, timeline_);
        EXPECT_EQ(result.exit_status, 0) << result.output << result.error_output;
        EXPECT_NE(result.output.find("16 cases: 16 done, 0 failed"), std::string::npos) << result.output;
        ASSERT_FALSE(lost_node_.empty());
    }

    std::string lost_node_;   // the node that failed
    long long failed_at_ = 0;  // when, in nanoseconds since 1970
    std::map<std::string, std::set<std::string>> seen_;  // by stem, the states status showed
    std::map<std::string, std::string> last_;            // by stem, the state status showed last
    std::string timeline_;
};

// A node powered off mid-array: its slurmd, its slurmstepds and its
// tasks killed at once. Slurm requeues its tasks, they run once more
// elsewhere, and never do two solvers of one case run at once; status
// shows them requeued while they wait; every case ends done.
TEST_F(SlurmFaultTest, ANodePoweredOffMidArrayHasItsTasksRunOnceMoreElsewhere) {
    REQUIRE_CLUSTER();
    submit_and_fail_a_node("node-off", 15);
    const std::string& lost_node = lost_node_;
    const long long killed_at = failed_at_;
    const nlohmann::json cases = status_json();
    ASSERT_TRUE(cases.is_array());
    int requeued = 0;
    for (std::size_t i = 0; i < stems_.size(); ++i) {
        const std::string& stem = stems_[i];
        const std::vector<SolverRun> runs = solver_runs(stem);
        ASSERT_FALSE(runs.empty()) << stem;
        EXPECT_EQ(most_runs_of_a_case_at_once(stem, killed_at), 1) << stem;
        EXPECT_EQ(cases[i]["state"], "done") << cases[i];
        if (runs[0].node != lost_node) {
            EXPECT_EQ(runs.size(), 1u) << stem;
            EXPECT_EQ(cases[i]["runs"], 1) << cases[i];
            continue;
        }
        ++requeued;
        EXPECT_FALSE(process_exists(runs[0].pid)) << stem;
        ASSERT_EQ(runs.size(), 2u) << stem;
        EXPECT_EQ(runs[0].end, 0) << stem;
        EXPECT_NE(runs[1].node, lost_node) << stem;
        EXPECT_EQ(runs[1].restarts, 1) << stem;
        EXPECT_GT(runs[1].start, killed_at) << stem;
        EXPECT_NE(runs[1].end, 0) << stem;
        EXPECT_EQ(cases[i]["runs"], 2) << cases[i];
        EXPECT_NE(cases[i]["node"], lost_node) << cases[i];
        EXPECT_EQ(seen_[stem].count("requeued"), 1u) << stem;
    }
    EXPECT_GT(requeued, 0);
    // Nothing was ever said of a case that was not so.
    for (const auto& [stem, states] : seen_) {
        for (const std::string& state : states) {
            EXPECT_TRUE(state == "pending" || state == "running" || state == "requeued" || state == "done") << stem << " " << state;
        }
    }
}

// Only a node's slurmd killed: its tasks go on under their slurmstepds,
// while Slurm takes the node for lost and starts them again elsewhere. The
// second runs wait on the claims of the first and then find their cases
// done: no case is solved twice, none by two solvers at once.
TEST_F(SlurmFaultTest, ANodeThatLostOnlyItsSlurmdKeepsItsCasesAndNoneRunsTwice) {
    REQUIRE_CLUSTER();
    submit_and_fail_a_node("slurmd-kill", 75);
    const std::string& lost_node = lost_node_;
    int kept = 0;
    for (const std::string& stem : stems_) {
        const std::vector<SolverRun> runs = solver_runs(stem);
        ASSERT_EQ(runs.size(), 1u) << stem;
        EXPECT_NE(runs[0].end, 0) << stem;
        if (runs[0].node != lost_node) continue;
        ++kept;
        // Slurm ran the task a second time; that run waited for the claim,
        // then left the case as the first run had done it.
        const std::string output = read_there("study_slurm/" + job_id() + "_" + std::to_string(std::stoi(stem)) + ".out");
        EXPECT_NE(output.find("is claimed by another run"), std::string::npos) << stem << ": " << output;
        EXPECT_NE(output.find("was done by run 0 of this task on " + lost_node + "; not run again"), std::string::npos)
            << stem << ": " << output;
        EXPECT_EQ(seen_[stem].count("requeued"), 1u) << stem;
    }
    EXPECT_GT(kept, 0);
    EXPECT_EQ(states(), std::vector<std::string>(16, "done"));
}

// The controller (and accounting beside it) stopped for 20 s while
// submit --wait follows the array, then started again: the wait says once
// that Slurm does not answer, goes on, and ends right; a second submit in
// between is refused, since nobody can say whether the array still runs.
TEST_F(SlurmFaultTest, TheWaitOutlastsAControllerStoppedFor20Seconds) {
    REQUIRE_CLUSTER();
    prepare_many(16);
    const auto since = std::chrono::steady_clock::now();
    RunResult second;
    RunOptions options;
    options.while_running = [&](pid_t) {
        if (!eventually([&] { return every_case_started(); })) return;
        cluster({"dbd-stop"});
        cluster({"ctld-stop"});
        timeline_ += "  controller and slurmdbd stopped at " + seconds_since(since) + "\n";
        const auto stopped = std::chrono::steady_clock::now();
        second = study_there({"submit", "--force", "--command", solver_command(1)});
        std::this_thread::sleep_until(stopped + 20s);
        cluster({"ctld-start"});
        cluster({"dbd-start"});
        timeline_ += "  controller and slurmdbd started at " + seconds_since(since) + "\n";
    };
    const RunResult result = study_there({"submit", "--wait", "--command", solver_command(10)}, options);
    timeline_ += "  submit --wait ended at " + seconds_since(since) + "\n";
    report_timeline("the controller stopped", timeline_);
    EXPECT_EQ(result.exit_status, 0) << result.output << result.error_output;
    EXPECT_NE(result.output.find("16 cases: 16 done, 0 failed"), std::string::npos) << result.output;
    const std::string& said = result.error_output;
    const auto once = [&said](const std::string& text) {
        const auto first = said.find(text);
        return first != std::string::npos && said.find(text, first + 1) == std::string::npos;
    };
    EXPECT_TRUE(once("study submit: Slurm does not answer (")) << said;
    EXPECT_TRUE(once("study submit: Slurm answers again\n")) << said;

    EXPECT_EQ(second.exit_status, 2) << second.output << second.error_output;
    EXPECT_NE(second.error_output.find("study submit: cannot tell whether job "), std::string::npos)
        << second.error_output;
    for (const std::string& stem : stems_) EXPECT_EQ(solver_runs(stem).size(), 1u) << stem;
    EXPECT_EQ(states(), std::vector<std::string>(16, "done"));
}

}  // namespace
}  // namespace study_testing
