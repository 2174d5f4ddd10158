// study submit, status and cancel against stand-ins for sbatch, squeue,
// sacct and scancel found first on PATH: what study hands to Slurm, what
// it makes of Slurm's answers (recorded from a real Slurm), and the errors
// when a command is missing, refuses or does not answer for a while. The
// same against a real Slurm is in slurm_cluster/submit_test.cpp.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <sstream>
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
    // prints bin/queue.txt; sacct that prints bin/accounting.txt, and fails
    // as a Slurm without accounting does while there is no such file;
    // scancel that keeps its arguments and empties the queue.
    void fake_slurm() const {
        const std::string bin = bin_folder().string();
        fake_command("sbatch", "printf '%s\\n' \"$@\" > '" + bin + "/sbatch_arguments.txt'\necho '4242;studyci'\n");
        fake_command("squeue", "printf '%s\\n' \"$@\" > '" + bin + "/squeue_arguments.txt'\ncat '" + bin +
                                   "/queue.txt'\n");
        fake_command("sacct", "printf '%s\\n' \"$@\" > '" + bin + "/sacct_arguments.txt'\n"
                              "[ -f '" + bin + "/accounting.txt' ] || { echo 'sacct: error: Slurm accounting storage is "
                              "disabled' >&2; exit 1; }\n"
                              "cat '" + bin + "/accounting.txt'\n");
        fake_command("scancel", "printf '%s\\n' \"$@\" > '" + bin + "/scancel_arguments.txt'\n: > '" + bin +
                                    "/queue.txt'\n");
        write_file("bin/queue.txt", "");
    }

    // A stand-in `name` that fails as a command does while the controller
    // is away ("slurm_load_jobs error: Unable to contact slurm controller")
    // its first `failures` times, then runs `then` (a script's body).
    void fake_failing_at_first(const std::string& name, int failures, const std::string& then) const {
        const std::string count = (bin_folder() / (name + "_calls.txt")).string();
        fake_command(name, "echo x >> '" + count + "'\n"
                           "if [ \"$(wc -l < '" + count + "')\" -le " + std::to_string(failures) + " ]; then\n"
                           "  echo '" + name + ": error: Unable to contact slurm controller (connect failure)' >&2\n"
                           "  exit 1\n"
                           "fi\n" + then);
    }

    int calls_of(const std::string& name) const {
        const std::string calls = read_file("bin/" + name + "_calls.txt");
        return static_cast<int>(std::count(calls.begin(), calls.end(), '\n'));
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
    write_file("bin/queue.txt", "4242|2|RUNNING|n2|0\n4242|3|PENDING||0\n999|4|RUNNING|n1|0\n");
    write_file("75/study_task.txt",
               "job 4242\ntask 4\nhost n1\nstart 2099-01-01T00:00:00Z\nend 2099-01-01T00:00:05Z\nexit 3\n");
    write_file("90/study_task.txt", "job 4242\ntask 5\nhost n1\nstart 2099-01-01T00:00:00Z\n");
    const RunResult status = study({"status"});
    EXPECT_EQ(status.exit_status, 0) << status.error_output;
    // Without accounting, from squeue alone: case 5 is lost, never running for ever.
    EXPECT_EQ(status.output,
              "case  label       stem      state        exit  seconds  runs  node\n"
              "   1  0.10        10        done            -        -     -  -\n"
              "   2  0.25        25        running         -        -     -  n2\n"
              "   3  0.50        50        pending         -        -     -  -\n"
              "   4  0.75        75        failed          3      5.0     1  n1\n"
              "   5  0.90        90        lost            -        -     1  n1\n"
              "5 cases: 1 done, 1 failed, 0 interrupted, 0 not run, 0 no folder, 1 pending, 1 running, 1 lost\n");
    EXPECT_EQ(read_file("bin/squeue_arguments.txt"),
              "--me\n--array\n--noheader\n--states=all\n"
              "--Format=ArrayJobID:|,ArrayTaskID:|,State:|,NodeList:|,RestartCnt:|,Reason\n");
    EXPECT_EQ(read_file("bin/sacct_arguments.txt"),
              "--jobs\n4242\n--allocations\n--duplicates\n--parsable2\n--noheader\n"
              "--format=JobID,State,ExitCode,NodeList,Elapsed\n");
    const nlohmann::json cases = nlohmann::json::parse(study({"status", "--json"}).output);
    EXPECT_EQ(cases[1]["state"], "running");
    EXPECT_EQ(cases[2]["state"], "pending");
    EXPECT_EQ(cases[3]["exit"], 3);
    EXPECT_EQ(cases[1]["slurm_state"], "RUNNING");
    EXPECT_EQ(cases[1]["node"], "n2");
    EXPECT_EQ(cases[4]["slurm_state"], nullptr);
    EXPECT_EQ(cases[4]["runs"], 1);

    // Cancel ends the queued tasks; the cases it ended and those it kept
    // from starting are cancelled, the one that ended before it stays failed.
    const RunResult cancel = study({"cancel"});
    EXPECT_EQ(cancel.exit_status, 0) << cancel.error_output;
    EXPECT_EQ(cancel.output, "cancelled job 4242\n");
    EXPECT_EQ(read_file("bin/scancel_arguments.txt"), "4242\n");
    write_file("75/study_task.txt",
               "job 4242\ntask 4\nhost n1\nstart 2000-01-01T00:00:00Z\nend 2000-01-01T00:00:05Z\nexit 3\n");
    write_file("90/study_task.txt", "job 4242\ntask 5\nhost n1\nstart 2000-01-01T00:00:00Z\n");
    EXPECT_EQ(study({"status"}).output,
              "case  label       stem      state        exit  seconds  runs  node\n"
              "   1  0.10        10        done            -        -     -  -\n"
              "   2  0.25        25        cancelled       -        -     -  -\n"
              "   3  0.50        50        cancelled       -        -     -  -\n"
              "   4  0.75        75        failed          3      5.0     1  n1\n"
              "   5  0.90        90        cancelled       -        -     1  n1\n"
              "5 cases: 1 done, 1 failed, 0 interrupted, 0 not run, 0 no folder, 3 cancelled\n");
}

// A run attempt after the submission counts over the job; one before it
// gives way to the job's cases.
TEST_F(SubmitTest, WhicheverBeganLaterCounts) {
    fake_slurm();
    write_file("study_jobs.tsv", lines({"case\tlabel\tstem\tstart\tseconds\texit\tresult\tattempt",
                                        "1\t0.10\t10\t2000-01-01T00:00:00Z\t1.000\t4\tfailed\t1"}));
    ASSERT_EQ(study({"submit", "--command", solver_command}).exit_status, 0);
    write_file("bin/queue.txt", "4242|1|PENDING||0\n");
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
    write_file("bin/queue.txt", "4242|2|RUNNING|n1|0\n4242|3|PENDING||0\n");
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

// Slurm holds case 5's task (its launch failed after the controller was
// killed): status shows it held with Slurm's reason, and --wait says once
// what an administrator does and ends, exit 1, when nothing else can move.
TEST_F(SubmitTest, WaitEndsWhenEveryCaseIsDoneOrHeld) {
    fake_slurm();
    fake_command("sbatch", "for script; do :; done\n"
                           "for task in 1 2 3 4; do\n"
                           "  SLURM_ARRAY_JOB_ID=4242 SLURM_ARRAY_TASK_ID=$task sh \"$script\"\n"
                           "done\n"
                           "echo 4242\n");
    write_file("bin/queue.txt", "4242|5|PENDING||1|launch failed requeued held\n");
    const RunResult result = study({"submit", "--wait", "--command", stand_in_solver_program + " ff_filelist.d"});
    EXPECT_EQ(result.exit_status, 1) << result.error_output;
    EXPECT_NE(result.output.find("5 cases: 4 done, 0 failed, 0 interrupted, 1 not started\n"), std::string::npos)
        << result.output;
    EXPECT_EQ(result.error_output,
              "study submit: Slurm holds the task of case 5 (launch failed requeued held), which will not run until "
              "an administrator releases it (scontrol release 4242_5, after scontrol update nodename=NODE "
              "state=resume for a node Slurm drained)\n");
    const RunResult status = study({"status"});
    EXPECT_NE(status.output.find("   5  0.90        90        held            -        -"), std::string::npos)
        << status.output;
    EXPECT_NE(status.output.find("\ncase 5 (0.90): held by Slurm (launch failed requeued held); it runs once an "
                                 "administrator releases it (scontrol release)\n"),
              std::string::npos)
        << status.output;
    EXPECT_NE(status.output.find(", 1 held\n"), std::string::npos) << status.output;
}

TEST_F(SubmitTest, CancelWithoutAJobIsAnError) {
    fake_slurm();
    const RunResult result = study({"cancel"});
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.error_output, "study cancel: no submitted job array in this folder (study_slurm_job.txt)\n");
    EXPECT_FALSE(exists("bin/scancel_arguments.txt"));
}

// What accounting says of each task, recorded from a real sacct (this
// version of Slurm; the out-of-memory and preemption lines as Slurm words
// them, since the test cluster has neither cgroups nor preemption): the
// case's state, Slurm's word, the node; and what --failed then submits.
TEST_F(SubmitTest, AccountingsWordsAreTheCasesStates) {
    fake_slurm();
    ASSERT_EQ(study({"submit", "--command", solver_command}).exit_status, 0);
    write_file("50/study_task.txt", "job 4242\ntask 3\nrestart 0\nhost n2\nstart 2000-01-01T00:00:00Z\n");
    write_file("bin/accounting.txt",
               "4242_1|TIMEOUT|0:15|n3|00:01:30\n"
               "4242_2|OUT_OF_MEMORY|0:125|n1|00:00:12\n"
               "4242_3|NODE_FAIL|0:0|n2|00:00:36\n"
               "4242_4|PREEMPTED|0:15|n4|00:00:20\n"
               "4242_5|CANCELLED by 0|0:15|n1|00:00:05\n"
               "4242_3|PENDING|0:0|None assigned|00:00:00\n");
    // The controller has the requeued task waiting, as squeue shows it.
    write_file("bin/queue.txt", "4242|3|PENDING||1\n");
    const nlohmann::json cases = nlohmann::json::parse(study({"status", "--json"}).output);
    const char* const expected[][3] = {{"timeout", "TIMEOUT", "n3"},
                                       {"out of memory", "OUT_OF_MEMORY", "n1"},
                                       {"requeued", "PENDING", "n2"},
                                       {"preempted", "PREEMPTED", "n4"},
                                       {"cancelled", "CANCELLED", "n1"}};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(cases[i]["state"], expected[i][0]) << cases[i];
        EXPECT_EQ(cases[i]["slurm_state"], expected[i][1]) << cases[i];
        EXPECT_EQ(cases[i]["node"], expected[i][2]) << cases[i];
    }

    // While case 3 waits to run again, nothing more is submitted; once its
    // node failure is final, --failed sends the cases whose last attempt
    // did not succeed: the time limit, the memory and the node failure.
    EXPECT_EQ(study({"submit", "--failed", "--command", solver_command}).exit_status, 2);
    write_file("bin/accounting.txt",
               "4242_1|TIMEOUT|0:15|n3|00:01:30\n"
               "4242_2|OUT_OF_MEMORY|0:125|n1|00:00:12\n"
               "4242_3|NODE_FAIL|0:0|n2|00:00:36\n"
               "4242_4|PREEMPTED|0:15|n4|00:00:20\n"
               "4242_5|CANCELLED by 0|0:15|n1|00:00:05\n");
    write_file("bin/queue.txt", "");
    EXPECT_EQ(nlohmann::json::parse(study({"status", "--json"}).output)[2]["state"], "node failed");
    const RunResult again = study({"submit", "--failed", "--time", "2:00:00", "--mem", "8G", "--command", solver_command});
    EXPECT_EQ(again.exit_status, 0) << again.error_output;
    EXPECT_EQ(again.output, "submitted job 4242: 3 cases (study_job.sh)\n");
    const std::string script = read_file("study_job.sh");
    EXPECT_NE(script.find("\n#SBATCH --array=1-3\n"), std::string::npos) << script;
    EXPECT_NE(script.find("\n#SBATCH --time=2:00:00\n#SBATCH --mem=8G\n"), std::string::npos) << script;
}

// No answer from squeue is no empty queue: nobody can say whether the last
// array still runs, so no second one goes, and its record stays.
TEST_F(SubmitTest, NoAnswerFromSlurmIsNoEmptyQueue) {
    fake_slurm();
    ASSERT_EQ(study({"submit", "--command", solver_command}).exit_status, 0);
    const std::string job = read_file("study_slurm_job.txt");
    std::filesystem::remove(bin_folder() / "sbatch_arguments.txt");
    fake_command("squeue", "echo 'slurm_load_jobs error: Unable to contact slurm controller (connect failure)' >&2\n"
                           "exit 1\n");
    const RunResult again = study({"submit", "--force", "--command", solver_command});
    EXPECT_EQ(again.exit_status, 2);
    EXPECT_EQ(again.error_output,
              "study: squeue exited with 1: slurm_load_jobs error: Unable to contact slurm controller (connect "
              "failure); the cases of job 4242 still in Slurm are not shown as such\n"
              "study submit: cannot tell whether job 4242 still has cases pending or running (squeue exited with 1: "
              "slurm_load_jobs error: Unable to contact slurm controller (connect failure)); try again when Slurm "
              "answers\n");
    EXPECT_FALSE(exists("bin/sbatch_arguments.txt"));
    EXPECT_EQ(read_file("study_slurm_job.txt"), job);
}

// --wait while the controller is away for a while: said once, asked again
// at growing intervals, said again when it answers, one command for the
// whole array at each poll; and given up after --give-up-after, exit 1.
TEST_F(SubmitTest, WaitBearsWithASlurmThatDoesNotAnswerForAWhile) {
    fake_slurm();
    fake_command("sbatch", "for script; do :; done\n"
                           "for task in 1 2 3 4 5; do\n"
                           "  SLURM_ARRAY_JOB_ID=4242 SLURM_ARRAY_TASK_ID=$task sh \"$script\"\n"
                           "done\n"
                           "echo 4242\n");
    fake_failing_at_first("squeue", 2, "");
    const RunResult result = study({"submit", "--wait", "--command", stand_in_solver_program + " ff_filelist.d"});
    EXPECT_EQ(result.exit_status, 0) << result.output << result.error_output;
    EXPECT_NE(result.output.find("5 cases: 5 done, 0 failed"), std::string::npos) << result.output;
    EXPECT_EQ(result.error_output,
              "study submit: Slurm does not answer (squeue exited with 1: squeue: error: Unable to contact slurm "
              "controller (connect failure)); asking again for up to 10 min\n"
              "study submit: Slurm answers again\n");
    EXPECT_EQ(calls_of("squeue"), 3);

    fake_slurm();
    fake_failing_at_first("squeue", 1000, "");
    const RunResult given_up =
        study({"submit", "--force", "--wait", "--give-up-after", "3", "--command", "true"});
    EXPECT_EQ(given_up.exit_status, 2) << given_up.error_output;  // the last array's state is unknown
    std::filesystem::remove(folder() / "study_slurm_job.txt");
    const RunResult waited = study({"submit", "--wait", "--give-up-after", "3s", "--force", "--command", "true"});
    EXPECT_EQ(waited.exit_status, 1) << waited.error_output;
    EXPECT_NE(waited.error_output.find("study submit: Slurm has not answered for 3 s (squeue exited with 1: "),
              std::string::npos)
        << waited.error_output;
    EXPECT_NE(waited.error_output.find("study submit: stopped waiting for job 4242, which may still run (study "
                                       "status follows it, study cancel cancels it)\n"),
              std::string::npos)
        << waited.error_output;
    EXPECT_EQ(study({"submit", "--give-up-after", "soon", "--command", solver_command}).exit_status, 2);
}

// cancel while the controller is away: scancel tried again until it goes.
TEST_F(SubmitTest, CancelBearsWithAnAbsentController) {
    fake_slurm();
    ASSERT_EQ(study({"submit", "--command", solver_command}).exit_status, 0);
    write_file("bin/queue.txt", "4242|2|RUNNING|n1|0\n4242|3|PENDING||0\n");
    const std::string bin = bin_folder().string();
    fake_failing_at_first("scancel", 2, ": > '" + bin + "/queue.txt'\n");
    const RunResult cancel = study({"cancel"});
    EXPECT_EQ(cancel.exit_status, 0) << cancel.error_output;
    EXPECT_EQ(cancel.output, "cancelled job 4242\n");
    EXPECT_EQ(cancel.error_output,
              "study cancel: Slurm does not answer (scancel exited with 1: scancel: error: Unable to contact slurm "
              "controller (connect failure)); asking again for up to 10 min\n"
              "study cancel: Slurm answers again\n");
    EXPECT_EQ(calls_of("scancel"), 3);
}

// squeue and sbatch get the ends of study's pipes as their standard output
// and error and nowhere else: a leaked write end would keep a pipe open
// after the program, and go on to every program it starts.
TEST_F(SubmitTest, TheOutsideProgramsGetNoOtherEndOfAPipe) {
    fake_slurm();
    const std::string bin = bin_folder().string();
    for (const std::string name : {"sbatch", "squeue"}) {
        fake_command(name, "ls -l /proc/$$/fd > '" + bin + "/" + name + "_descriptors.txt'\necho 4242\n");
    }
    // How many descriptors of the program are the pipe its standard error
    // is ("... 2 -> pipe:[123]").
    const auto error_pipe_ends = [this](const std::string& name) {
        std::istringstream listed(read_file("bin/" + name + "_descriptors.txt"));
        std::vector<std::string> targets;
        std::string error_pipe;
        for (std::string line; std::getline(listed, line);) {
            const auto arrow = line.find(" -> ");
            if (arrow == std::string::npos) continue;
            targets.push_back(line.substr(arrow + 4));
            if (line.substr(0, arrow).ends_with(" 2")) error_pipe = targets.back();
        }
        return error_pipe.rfind("pipe:", 0) == 0 ? std::count(targets.begin(), targets.end(), error_pipe) : 0;
    };
    ASSERT_EQ(study({"submit", "--command", solver_command}).exit_status, 0);
    EXPECT_EQ(error_pipe_ends("sbatch"), 1) << read_file("bin/sbatch_descriptors.txt");
    EXPECT_EQ(study({"status"}).exit_status, 0);
    EXPECT_EQ(error_pipe_ends("squeue"), 1) << read_file("bin/squeue_descriptors.txt");
}

}  // namespace
}  // namespace study_testing
