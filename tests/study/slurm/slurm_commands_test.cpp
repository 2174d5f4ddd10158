// What study makes of Slurm's commands' answers (recorded from a real
// Slurm): every task of the array, its last run and its state.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "study/slurm/slurm_commands.h"
#include "study/slurm/slurm_view.h"

namespace study_testing {
namespace {

// Slurm's answers as its commands print them, task by task.
TEST(SlurmAnswers, EveryTaskOfTheArrayWithItsLastRun) {
    const std::map<int, study::slurm::TaskView> accounted = study::slurm::read_sacct_lines(
        "4242_1|COMPLETED|0:0|n1|00:00:40\n"
        "4242_2|NODE_FAIL|0:0|n2|00:00:36\n"
        "4242_2|RUNNING|0:0|n3|00:00:05\n"
        "4242_[5-7,9%2]|PENDING|0:0|None assigned|00:00:00\n"
        "42420_3|RUNNING|0:0|n1|00:00:01\n"  // another job
        "4242|COMPLETED|0:0|n1|00:00:01\n"   // no array task
        "4242_x|RUNNING|0:0|n1|00:00:01\n",
        "4242");
    std::string read;
    for (const auto& [id, task] : accounted) {
        read += std::to_string(id) + " " + task.state + " " + task.node + " " + std::to_string(task.restarts) + "\n";
    }
    EXPECT_EQ(read, "1 COMPLETED n1 0\n2 RUNNING n3 1\n5 PENDING  0\n6 PENDING  0\n7 PENDING  0\n9 PENDING  0\n");

    const std::map<int, study::slurm::TaskView> queued =
        study::slurm::read_squeue_lines("4242|3|PENDING||1                   \n4242|N/A|RUNNING|n1|0\n999|4|RUNNING|n1|0\n",
                                        "4242");
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued.at(3).state, "PENDING");
    EXPECT_EQ(queued.at(3).restarts, 1);
    EXPECT_EQ(study::state_of_task("PENDING", 1), study::CaseState::requeued);
    EXPECT_EQ(study::state_of_task("PENDING", 0), study::CaseState::pending);
    EXPECT_EQ(study::state_of_task("COMPLETED", 0), std::nullopt);
    EXPECT_EQ(study::state_of_task("DEADLINE", 0), study::CaseState::timeout);
    EXPECT_EQ(study::state_of_task("BOOT_FAIL", 0), study::CaseState::node_failed);
    EXPECT_EQ(study::state_of_task("SUSPENDED", 0), study::CaseState::running);
}

// Tasks Slurm holds, as squeue words them (recorded from a real Slurm: an
// administrator's hold, a requeuehold, and a task whose launch failed after
// the controller was killed): held, whatever their state's word says.
TEST(SlurmAnswers, HeldTasksAreHeldWithTheControllersReason) {
    const std::map<int, study::slurm::TaskView> queued = study::slurm::read_squeue_lines(
        "6|1|PENDING||1|job requeued in held\n"
        "6|3|PENDING||0|JobHeldAdmin        \n"
        "6|4|PENDING||1|launch failed requeued held\n"
        "6|5|PENDING||0|Resources\n"
        "6|2|RUNNING|n1|0|None                \n",
        "6");
    struct Row {
        int task;
        const char* reason;
        study::CaseState state;
    };
    const Row rows[] = {
        {1, "job requeued in held", study::CaseState::held},
        {3, "JobHeldAdmin", study::CaseState::held},
        {4, "launch failed requeued held", study::CaseState::held},
        {5, "Resources", study::CaseState::pending},
        {2, "None", study::CaseState::running},
    };
    for (const Row& row : rows) {
        ASSERT_EQ(queued.count(row.task), 1u) << row.task;
        const study::slurm::TaskView& task = queued.at(row.task);
        EXPECT_EQ(task.reason, row.reason) << row.task;
        EXPECT_EQ(study::state_of_task(task), row.state) << row.task;
        EXPECT_EQ(study::slurm::is_held(task), row.state == study::CaseState::held) << row.task;
    }
    EXPECT_EQ(study::state_name(study::CaseState::held), "held");
    EXPECT_FALSE(study::attempt_did_not_succeed(study::CaseState::held));
    EXPECT_TRUE(study::attempt_did_not_succeed(study::CaseState::conflict));
}

}  // namespace
}  // namespace study_testing
