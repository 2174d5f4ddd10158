// study submit, status and cancel against stand-ins for sbatch, squeue and
// scancel found first on PATH: what study hands to Slurm, what it makes of
// Slurm's answers, and the errors when a command is missing or refuses.
// The same against a real Slurm is in study_slurm_test.cpp.
#include <sys/stat.h>

#include <cstdlib>
#include <regex>
#include <nlohmann/json.hpp>

#include "tests/study/study_tool_fixture.h"

namespace study_testing {
namespace {

// The example's batches are Windows batches, which sh does not run.
const std::string solver_command = "ffsolve ff_filelist.d";

class SubmitTest : public StudyToolTest {
protected:
    void SetUp() override {
        StudyToolTest::SetUp();
        const char* path = std::getenv("PATH");
        saved_path_ = path != nullptr ? path : "";
        make_folder("bin");
        set_path(bin_folder().string() + ":" + saved_path_);
        copy_example_study();
        prepare_study({"10", "25", "50", "75", "90"});
    }

    void TearDown() override {
        set_path(saved_path_);
        StudyToolTest::TearDown();
    }

    static void set_path(const std::string& path) { ::setenv("PATH", path.c_str(), 1); }

    std::filesystem::path bin_folder() const { return folder() / "bin"; }

    // A stand-in for a Slurm command: a shell script in bin.
    void fake_command(const std::string& name, const std::string& script) const {
        write_file("bin/" + name, "#!/bin/sh\n" + script);
        ::chmod((bin_folder() / name).c_str(), 0755);
    }

    // sbatch that keeps its arguments and prints job id 4242; squeue that
    // prints bin/queue.txt; scancel that keeps its arguments and empties the queue.
    void fake_slurm() const {
        const std::string bin = bin_folder().string();
        fake_command("sbatch", "printf '%s\\n' \"$@\" > '" + bin + "/sbatch_arguments.txt'\necho '4242;studyci'\n");
        fake_command("squeue", "printf '%s\\n' \"$@\" > '" + bin + "/squeue_arguments.txt'\ncat '" + bin +
                                   "/queue.txt'\n");
        fake_command("scancel", "printf '%s\\n' \"$@\" > '" + bin + "/scancel_arguments.txt'\n: > '" + bin +
                                    "/queue.txt'\n");
        write_file("bin/queue.txt", "");
    }

private:
    std::string saved_path_;
};

TEST_F(SubmitTest, AMissingSbatchIsNamed) {
    set_path(bin_folder().string());
    const RunResult result = study({"submit", "--command", solver_command});
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.error_output, "study submit: sbatch: not found on PATH\n");
    EXPECT_FALSE(exists("study_slurm_job.txt"));
}

TEST_F(SubmitTest, ARefusalIsShownWithWhatSbatchPrinted) {
    fake_command("sbatch", "echo 'sbatch: error: Batch job submission failed: Invalid partition name specified' >&2\n"
                           "exit 1\n");
    const RunResult result = study({"submit", "--partition", "nope", "--command", solver_command});
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.error_output,
              "study submit: sbatch exited with 1: sbatch: error: Batch job submission failed: Invalid partition "
              "name specified\n");
    EXPECT_FALSE(exists("study_slurm_job.txt"));

    fake_command("sbatch", "echo 'Submitted batch job 7'\n");
    const RunResult no_id = study({"submit", "--command", solver_command});
    EXPECT_EQ(no_id.exit_status, 2);
    EXPECT_EQ(no_id.error_output, "study submit: sbatch printed no job id: Submitted batch job 7\n");
}

TEST_F(SubmitTest, TheJobIsKeptAndStatusFollowsTheQueueAndTheRecords) {
    fake_slurm();
    write_file("10/ff10.32", "result\r\n");  // done: not submitted
    const RunResult submitted = study({"submit", "--sbatch=--mem=2G", "--sbatch", "--qos=low", "--command", solver_command});
    EXPECT_EQ(submitted.exit_status, 0) << submitted.error_output;
    EXPECT_EQ(submitted.output, "submitted job 4242: 4 cases (study_job.sh)\n");
    EXPECT_EQ(read_file("bin/sbatch_arguments.txt"),
              "--parsable\n--mem=2G\n--qos=low\n" + (folder() / "study_job.sh").string() + "\n");
    const std::string job = read_file("study_slurm_job.txt");
    EXPECT_EQ(job.substr(0, 9), "job 4242\n");
    EXPECT_NE(job.find("\ncases 2 3 4 5\n"), std::string::npos);

    // 2 running and 3 pending in the queue (beside a task of another job);
    // 4 ended with exit 3; 5 started and left the queue without an end.
    write_file("bin/queue.txt", "4242 2 R\n4242 3 PD\n999 4 R\n");
    write_file("75/study_task.txt",
               "job 4242\ntask 4\nhost n1\nstart 2099-01-01T00:00:00Z\nend 2099-01-01T00:00:05Z\nexit 3\n");
    write_file("90/study_task.txt", "job 4242\ntask 5\nhost n1\nstart 2099-01-01T00:00:00Z\n");
    const RunResult status = study({"status"});
    EXPECT_EQ(status.exit_status, 0) << status.error_output;
    EXPECT_EQ(status.output,
              "case  label       stem      state        exit  seconds\n"
              "   1  0.10        10        done            -        -\n"
              "   2  0.25        25        running         -        -\n"
              "   3  0.50        50        pending         -        -\n"
              "   4  0.75        75        failed          3      5.0\n"
              "   5  0.90        90        failed          -        -\n"
              "5 cases: 1 done, 2 failed, 0 interrupted, 0 not run, 0 no folder, 1 pending, 1 running\n");
    EXPECT_EQ(read_file("bin/squeue_arguments.txt"), "--me\n--array\n--noheader\n--format=%F %K %t\n");
    const nlohmann::json cases = nlohmann::json::parse(study({"status", "--json"}).output);
    EXPECT_EQ(cases[1]["state"], "running");
    EXPECT_EQ(cases[2]["state"], "pending");
    EXPECT_EQ(cases[3]["exit"], 3);

    // Cancel ends the queued tasks; the cases it ended are not run again,
    // the one that ended before it stays failed.
    const RunResult cancel = study({"cancel"});
    EXPECT_EQ(cancel.exit_status, 0) << cancel.error_output;
    EXPECT_EQ(cancel.output, "cancelled job 4242\n");
    EXPECT_EQ(read_file("bin/scancel_arguments.txt"), "4242\n");
    write_file("75/study_task.txt",
               "job 4242\ntask 4\nhost n1\nstart 2000-01-01T00:00:00Z\nend 2000-01-01T00:00:05Z\nexit 3\n");
    EXPECT_EQ(study({"status"}).output,
              "case  label       stem      state        exit  seconds\n"
              "   1  0.10        10        done            -        -\n"
              "   2  0.25        25        not run         -        -\n"
              "   3  0.50        50        not run         -        -\n"
              "   4  0.75        75        failed          3      5.0\n"
              "   5  0.90        90        not run         -        -\n"
              "5 cases: 1 done, 1 failed, 0 interrupted, 3 not run, 0 no folder\n");
}

// A run attempt after the submission counts over the job; one before it
// gives way to the job's cases.
TEST_F(SubmitTest, WhicheverBeganLaterCounts) {
    fake_slurm();
    write_file("study_jobs.tsv", lines({"case\tlabel\tstem\tstart\tseconds\texit\tresult\tattempt",
                                        "1\t0.10\t10\t2000-01-01T00:00:00Z\t1.000\t4\tfailed\t1"}));
    ASSERT_EQ(study({"submit", "--command", solver_command}).exit_status, 0);
    write_file("bin/queue.txt", "4242 1 PD\n");
    EXPECT_NE(study({"status"}).output.find("   1  0.10        10        pending         -        -\n"),
              std::string::npos);
    write_file("study_jobs.tsv", lines({"case\tlabel\tstem\tstart\tseconds\texit\tresult\tattempt",
                                        "1\t0.10\t10\t2099-01-01T00:00:00Z\t1.000\t4\tfailed\t1"}));
    EXPECT_NE(study({"status"}).output.find("   1  0.10        10        failed          4      1.0\n"),
              std::string::npos);
}

// Two tasks of one case at once would write the same files.
TEST_F(SubmitTest, NoSecondArrayWhileTheLastOneHasCasesInTheQueue) {
    fake_slurm();
    ASSERT_EQ(study({"submit", "--command", solver_command}).exit_status, 0);
    std::filesystem::remove(bin_folder() / "sbatch_arguments.txt");
    write_file("bin/queue.txt", "4242 2 R\n4242 3 PD\n");
    const RunResult again = study({"submit", "--force", "--command", solver_command});
    EXPECT_EQ(again.exit_status, 2);
    EXPECT_EQ(again.error_output, "study submit: job 4242 still has 2 cases pending or running; wait for it "
                                  "(study status) or cancel it (study cancel) first\n");
    EXPECT_FALSE(exists("bin/sbatch_arguments.txt"));

    // Once it has ended, cancel has nothing to do and submit goes ahead.
    write_file("bin/queue.txt", "");
    const RunResult cancel = study({"cancel"});
    EXPECT_EQ(cancel.exit_status, 0);
    EXPECT_EQ(cancel.output, "job 4242 has no case pending or running; nothing to cancel\n");
    EXPECT_FALSE(exists("bin/scancel_arguments.txt"));
    EXPECT_EQ(study({"submit", "--command", solver_command}).exit_status, 0);
    EXPECT_TRUE(exists("bin/sbatch_arguments.txt"));
}

// --wait against an sbatch that runs tasks 1 to 4 itself before it
// answers, as a cluster with room for all would, and loses task 5: the
// summary counts the four done and case 5 failed without an exit status.
TEST_F(SubmitTest, WaitEndsWhenEveryTaskHasLeftTheQueue) {
    fake_slurm();
    fake_command("sbatch", "for script; do :; done\n"
                           "for task in 1 2 3 4; do\n"
                           "  SLURM_ARRAY_JOB_ID=4242 SLURM_ARRAY_TASK_ID=$task sh \"$script\"\n"
                           "done\n"
                           "echo 4242\n");
    const RunResult result = study({"submit", "--wait", "--command", stand_in_solver_program + " ff_filelist.d"});
    EXPECT_EQ(result.exit_status, 1) << result.error_output;
    // The seconds are the shell's whole seconds, 0 or 1 here.
    EXPECT_EQ(std::regex_replace(result.output, std::regex(", [01]\\.0 s"), ", S s"),
              "submitted job 4242: 5 cases (study_job.sh)\n"
              "[1/5] case 1 (0.10): done, S s\n"
              "[2/5] case 2 (0.25): done, S s\n"
              "[3/5] case 3 (0.50): done, S s\n"
              "[4/5] case 4 (0.75): done, S s\n"
              "[5/5] case 5 (0.90): failed (no exit status), S s, log 90/study_case.log\n"
              "5 cases: 4 done, 1 failed, 0 interrupted, 0 not started\n"
              "failed: case 5 (0.90), no exit status, log 90/study_case.log\n");
    EXPECT_EQ(read_file("50/study_case.log"), "stand-in solver: ff50.d -> ff50.32\n");
}

TEST_F(SubmitTest, CancelWithoutAJobIsAnError) {
    fake_slurm();
    const RunResult result = study({"cancel"});
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.error_output, "study cancel: no submitted job array in this folder (study_slurm_job.txt)\n");
    EXPECT_FALSE(exists("bin/scancel_arguments.txt"));
}

}  // namespace
}  // namespace study_testing
