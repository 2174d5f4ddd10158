// The job script of study submit, written by --dry-run and run here by a
// plain POSIX shell as an array task would run it on a node: every text of
// the study reaches the case's command as it stands, never as shell syntax.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <map>
#include <sstream>
#include <thread>

#include "study/base/iso_time.h"
#include "study/base/string_helpers.h"
#include "study/model/task_records.h"
#include "study/slurm/job_script.h"
#include "tests/study/study_tool_fixture.h"

namespace study_testing {
namespace {

TEST(ArrayList, CaseNumbersInRanges) {
    struct Row {
        std::vector<int> numbers;
        std::optional<int> max_running;
        std::string list;
    };
    const Row rows[] = {
        {{4}, std::nullopt, "4"},
        {{1, 2, 3, 4, 5}, std::nullopt, "1-5"},
        {{1, 2, 3, 5, 7, 8}, 2, "1-3,5,7-8%2"},
        {{2, 4, 6}, 1, "2,4,6%1"},
    };
    for (const Row& row : rows) {
        std::vector<study::Case> cases(row.numbers.size());
        std::vector<const study::Case*> chosen;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            cases[i].number = row.numbers[i];
            chosen.push_back(&cases[i]);
        }
        EXPECT_EQ(study::array_list(chosen, row.max_running), row.list);
    }
}

class JobScriptTest : public StudyToolTest {
protected:
    // The example study, prepared, in `study_folder` (relative to the test's folder).
    void prepare_example_in(const std::string& study_folder) {
        study_folder_ = folder() / path_of_name(study_folder);
        std::filesystem::create_directories(study_folder_);
        for (const auto& entry : std::filesystem::directory_iterator(EXAMPLE_STUDY_FOLDER)) {
            std::filesystem::copy_file(entry.path(), study_folder_ / entry.path().filename());
        }
        for (const char* stem : {"10", "25", "50", "75", "90"}) std::filesystem::create_directory(study_folder_ / stem);
        RunOptions options;
        options.folder = study_folder_;
        ASSERT_EQ(run_program(casegen_program, {}, options).exit_status, 0);
    }

    RunResult study_there(const std::vector<std::string>& arguments) const {
        RunOptions options;
        options.folder = study_folder_;
        return run_program(study_program, arguments, options);
    }

    // Runs the job script as array task `task` of job 77 would on node7,
    // from the test's folder rather than the study folder; `more` are
    // further NAME=value, which may stand in for those.
    RunResult run_task(int task, const std::vector<std::string>& more = {}, const RunOptions& options = {}) const {
        std::vector<std::string> arguments = {"SLURM_ARRAY_JOB_ID=77", "SLURM_ARRAY_TASK_ID=" + std::to_string(task),
                                              "SLURMD_NODENAME=node7", "STUDY_CLAIM_BEAT=1"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        arguments.insert(arguments.end(), {"/bin/sh", (study_folder_ / "study_job.sh").string()});
        return run_program("/usr/bin/env", arguments, options);
    }

    // "CRC SIZE" of a file of the study, as cksum prints them.
    std::string cksum_of(const std::string& name) const {
        const std::string printed =
            run_program("/bin/sh", {"-c", "cksum < \"$0\"", (study_folder_ / path_of_name(name)).string()}, {}).output;
        std::istringstream fields(printed);
        std::string crc;
        std::string size;
        fields >> crc >> size;
        return crc + " " + size;
    }

    void dry_run(const std::vector<std::string>& more) const {
        std::vector<std::string> arguments = {"submit", "--dry-run", "--force"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        ASSERT_EQ(study_there(arguments).exit_status, 0);
    }

    std::string read_there(const std::string& name) const {
        std::ifstream in(study_folder_ / path_of_name(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Waits, at most 30 s, for `file` to be there; a bound, not a measurement.
    static bool eventually_exists(const std::filesystem::path& file) {
        for (int i = 0; i < 300 && !std::filesystem::exists(file); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return std::filesystem::exists(file);
    }

    std::filesystem::path study_folder_;
};

// The process `root` and every process it started, however deep, from /proc.
std::vector<pid_t> process_tree(pid_t root) {
    std::multimap<pid_t, pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const auto paren = text.rfind(')');
        if (paren == std::string::npos) continue;
        std::istringstream fields(text.substr(paren + 1));
        std::string state;
        long parent = 0;
        fields >> state >> parent;
        children.emplace(static_cast<pid_t>(parent), static_cast<pid_t>(std::stol(name)));
    }
    std::vector<pid_t> tree = {root};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        const auto [first, last] = children.equal_range(tree[i]);
        for (auto child = first; child != last; ++child) tree.push_back(child->second);
    }
    return tree;
}

void signal_all(const std::vector<pid_t>& processes, int signal) {
    for (const pid_t pid : processes) ::kill(pid, signal);
}

TEST_F(JobScriptTest, DryRunWritesTheScriptOfTheCasesNotDoneAndSubmitsNothing) {
    prepare_example_in("study");
    write_file("study/10/ff10.32", "result\r\n");
    write_file("study/50/ff50.32", "result\r\n");
    const RunResult result =
        study_there({"submit", "--dry-run", "--max-running", "2", "--partition", "short", "--time", "0:30:00"});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.error_output, "");
    EXPECT_EQ(result.output, read_there("study_job.sh") + "\n# submitted as: sbatch --parsable " +
                                 (study_folder_ / "study_job.sh").string() + "\n");
    EXPECT_NE(result.output.find("\n#SBATCH --array=2,4-5%2\n#SBATCH --output=study_slurm/%A_%a.out\n"
                                 "#SBATCH --open-mode=append\n#SBATCH --requeue\n"
                                 "#SBATCH --partition=short\n#SBATCH --time=0:30:00\n\n"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(study_folder_ / "study_slurm_job.txt"));

    const RunResult forced = study_there({"submit", "--dry-run", "--force"});
    EXPECT_EQ(forced.exit_status, 0);
    EXPECT_NE(forced.output.find("\n#SBATCH --array=1-5\n"), std::string::npos);

    EXPECT_EQ(study_there({"submit", "--dry-run", "--max-running", "0"}).exit_status, 2);

    const RunResult passed = study_there({"submit", "--dry-run", "--no-requeue", "--sbatch=--qos=low", "--sbatch",
                                          "--comment=a b"});
    EXPECT_NE(passed.output.find("\n#SBATCH --no-requeue\n"), std::string::npos);
    EXPECT_NE(passed.output.find("\n# submitted as: sbatch --parsable --qos=low '--comment=a b' "),
              std::string::npos)
        << passed.output;
}

// Only an option in Slurm's own form reaches an #SBATCH line: a blank or a
// line end would put more options there.
TEST_F(JobScriptTest, PartitionTimeAndMemoryMustBeInSlurmsForm) {
    prepare_example_in("study");
    struct Row {
        const char* option;
        const char* value;
        bool taken;
    };
    const Row rows[] = {
        {"--partition", "short", true},         {"--partition", "short,long_2.x", true},
        {"--partition", "a b", false},          {"--partition", "a\nb", false},
        {"--partition", "short,", false},       {"--partition", "a;b", false},
        {"--time", "30", true},                 {"--time", "30:00", true},
        {"--time", "2:00:00", true},            {"--time", "1-12", true},
        {"--time", "1-12:30:00", true},         {"--time", "infinite", true},
        {"--time", "1:00:00 --mem=1", false},   {"--time", "1:2:3:4", false},
        {"--time", "1h", false},                {"--time", "-5", false},
        {"--mem", "4000", true},                {"--mem", "4G", true},
        {"--mem", "2 G", false},                {"--mem", "G", false},
        {"--mem", "4GB", false},
    };
    for (const Row& row : rows) {
        const RunResult result = study_there({"submit", "--dry-run", row.option, row.value});
        EXPECT_EQ(result.exit_status, row.taken ? 0 : 2) << row.option << " " << row.value << result.error_output;
        if (!row.taken) {
            EXPECT_EQ(result.error_output.rfind(std::string("study submit: ") + row.option + " \"", 0), 0u)
                << result.error_output;
            EXPECT_NE(result.error_output.find("\" is not in Slurm's form ("), std::string::npos) << result.error_output;
        }
    }
}

// Cases named by number or label; --failed of them those whose last
// attempt did not succeed; a done case named is left out unless --force.
TEST_F(JobScriptTest, TheCasesNamedAndTheFailedOnes) {
    prepare_example_in("study");
    write_file("study/10/ff10.32", "result\r\n");
    const RunResult named = study_there({"submit", "--dry-run", "2", "0.75", "1"});
    EXPECT_EQ(named.exit_status, 0) << named.error_output;
    EXPECT_EQ(named.output.rfind("1 chosen case is done; not submitted (--force submits them)\n", 0), 0u) << named.output;
    EXPECT_NE(named.output.find("\n#SBATCH --array=2,4\n"), std::string::npos);
    EXPECT_NE(study_there({"submit", "--dry-run", "--force", "1", "0.75"}).output.find("\n#SBATCH --array=1,4\n"),
              std::string::npos);
    const RunResult unknown = study_there({"submit", "--dry-run", "2", "0.33"});
    EXPECT_EQ(unknown.exit_status, 2);
    EXPECT_EQ(unknown.error_output, "study submit: no case \"0.33\" in re-re.d (a case number from 1 to 5, or a label as the case list has it)\n");

    // Case 3's last attempt failed, case 4's was interrupted; 2 and 5 never ran.
    write_file("study/study_jobs.tsv", "case\tlabel\tstem\tstart\tseconds\texit\tresult\tattempt\r\n"
                                       "3\t0.50\t50\t2026-01-01T00:00:00Z\t1.000\t3\tfailed\t1\r\n"
                                       "4\t0.75\t75\t2026-01-01T00:00:00Z\t1.000\t\tinterrupted\t1\r\n");
    EXPECT_NE(study_there({"submit", "--dry-run", "--failed"}).output.find("\n#SBATCH --array=3-4\n"),
              std::string::npos);
    EXPECT_NE(study_there({"submit", "--dry-run", "--failed", "4", "5"}).output.find("\n#SBATCH --array=4\n"),
              std::string::npos);
    write_file("study/study_jobs.tsv", "case\tlabel\tstem\tstart\tseconds\texit\tresult\tattempt\r\n");
    const RunResult none = study_there({"submit", "--dry-run", "--failed"});
    EXPECT_EQ(none.exit_status, 0);
    EXPECT_EQ(none.output, "no case whose last attempt did not succeed; nothing submitted\n");
}

// A study folder and a command full of shell syntax: the task runs its
// case in its folder with the command's very bytes and the STUDY_* values,
// its output into the case log and its record beside it.
TEST_F(JobScriptTest, ATaskRunsItsCaseWithEveryTextAsItStands) {
    const std::string study_folder = "it's a $(touch injected) `touch injected` caf\xc3\xa9";
    prepare_example_in(study_folder);
    const std::string command =
        "printf '%s|%s|%s|%s|%s\\n' \"$STUDY_CASE\" \"$STUDY_LABEL\" \"$STUDY_STEM\" \"$STUDY_VALUE\" \"$(pwd)\" > seen.txt\n"
        "echo \"it's \\`not run\\` \\$(touch injected); done\"; echo to-stderr >&2";
    const RunResult dry = study_there({"submit", "--dry-run", "--command", command});
    ASSERT_EQ(dry.exit_status, 0) << dry.error_output;

    const RunResult task = run_task(3);
    EXPECT_EQ(task.exit_status, 0) << task.error_output;
    const std::string case_folder = (study_folder_ / "50").string();
    EXPECT_EQ(read_there("50/seen.txt"), "3|0.50|50|0.5|" + case_folder + "\n");
    EXPECT_EQ(read_there("50/study_case.log"), "it's `not run` $(touch injected); done\nto-stderr\n");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder())) {
        EXPECT_NE(entry.path().filename(), "injected") << entry.path();
    }

    const std::optional<study::TaskRecord> record = study::read_task_record(study_folder_ / "50" / "study_task.txt");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->job, "77");
    EXPECT_EQ(record->task, 3);
    EXPECT_EQ(record->host, "node7");
    EXPECT_TRUE(record->ended());
    EXPECT_EQ(record->exit, 0);
    EXPECT_TRUE(study::seconds_since_epoch(record->start));
    EXPECT_GE(record->seconds().value_or(-1.0), 0.0);
    // No other case ran.
    EXPECT_FALSE(std::filesystem::exists(study_folder_ / "10" / "study_task.txt"));
}

TEST_F(JobScriptTest, ATaskEndsWithItsCommandsExitStatus) {
    prepare_example_in("study");
    ASSERT_EQ(study_there({"submit", "--dry-run", "--command", "echo failing; exit 3"}).exit_status, 0);
    EXPECT_EQ(run_task(2).exit_status, 3);
    EXPECT_EQ(read_there("25/study_case.log"), "failing\n");
    const std::optional<study::TaskRecord> record = study::read_task_record(study_folder_ / "25" / "study_task.txt");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->exit, 3);

    // The default command is the case's batch through the system's sh, as
    // run runs it: never an sh that PATH finds first in the case folder.
    ASSERT_EQ(study_there({"submit", "--dry-run"}).exit_status, 0);
    EXPECT_NE(read_there("study_job.sh").find("\n    set -- '/bin/sh' 'ff.bat'\n"), std::string::npos);

    // A task id the job does not hold runs nothing.
    const RunResult stray = run_task(9);
    EXPECT_EQ(stray.exit_status, 2);
    EXPECT_EQ(stray.error_output, "study job: no case 9 in this job\n");
}

// CDPATH names other folders that have the case's name: the task still
// runs its case in the study's own case folder.
TEST_F(JobScriptTest, TheCaseFolderIsTheStudysWhateverCdpathSays) {
    prepare_example_in("study");
    make_folder("decoy/50");
    dry_run({"--command", "pwd > seen.txt"});
    const RunResult task = run_task(3, {"CDPATH=" + (folder() / "decoy").string()});
    EXPECT_EQ(task.exit_status, 0) << task.error_output;
    EXPECT_EQ(read_there("50/seen.txt"), (study_folder_ / "50").string() + "\n");
    EXPECT_FALSE(exists("decoy/50/seen.txt"));
}

// Each run appends its block: the solver input's and the result table's
// fingerprints at its start, the table's at its end and whether it wrote
// it; the last block counts.
TEST_F(JobScriptTest, EveryRunOfATaskIsABlockWithItsFingerprints) {
    prepare_example_in("study");
    struct Row {
        const char* command;
        const char* job;
        const char* restart;
        bool table_after;
        bool written;
    };
    const std::string solver = stand_in_solver_program + " ff_filelist.d";
    const Row rows[] = {
        {solver.c_str(), "77", "0", true, true},            // writes the table anew
        {"true", "78", "0", true, false},                   // leaves it as it was
        {"cat ff25.32 > copy; cat copy > ff25.32", "79", "0", true, true},  // the same bytes, written
        {"mv ff25.32 old; cp old ff25.32; touch -r old ff25.32", "80", "0", true, true},  // another file
        {"rm ff25.32", "81", "2", false, false},            // removes it
    };
    std::string table_before = "-";
    for (const Row& row : rows) {
        dry_run({"--command", row.command});
        const RunResult task = run_task(2, {std::string("SLURM_ARRAY_JOB_ID=") + row.job,
                                            std::string("SLURM_RESTART_COUNT=") + row.restart});
        EXPECT_EQ(task.exit_status, 0) << row.command << task.error_output;
        const std::optional<study::TaskRecord> last = study::read_task_record(study_folder_ / "25" / "study_task.txt");
        ASSERT_TRUE(last) << row.command;
        EXPECT_EQ(last->job, row.job);
        EXPECT_EQ(last->restart, std::stoi(row.restart));
        EXPECT_EQ(last->host, "node7");
        EXPECT_EQ(last->exit, 0);
        EXPECT_EQ(last->input, cksum_of("25/ff25.d")) << row.command;
        EXPECT_EQ(last->table_before, table_before) << row.command;
        const std::string table_after = row.table_after ? cksum_of("25/ff25.32") : "-";
        EXPECT_EQ(last->table_after, table_after) << row.command;
        EXPECT_EQ(last->table_written, row.written) << row.command;
        table_before = table_after;
    }
    const std::vector<study::TaskRecord> runs = study::read_task_runs(study_folder_ / "25" / "study_task.txt");
    EXPECT_EQ(runs.size(), 5u);
    EXPECT_EQ(study::read_task_record(study_folder_ / "25" / "study_task.txt")->runs, 1);
}

// A second run of a task (Slurm ran it again while the first still runs)
// waits for the first one's claim on the case folder, then finds the case
// done by it and leaves it: the solver ran once.
TEST_F(JobScriptTest, ARunWaitsForTheClaimOfAnotherAndDoesNotSolveACaseItDid) {
    prepare_example_in("study");
    dry_run({"--command", "echo start >> runs.txt; sleep 3; " + stand_in_solver_program +
                              " ff_filelist.d; echo end >> runs.txt"});
    RunResult first;
    std::thread first_run([&] { first = run_task(3); });
    ASSERT_TRUE(eventually_exists(study_folder_ / "50" / "runs.txt"));
    const RunResult second = run_task(3, {"SLURM_RESTART_COUNT=1", "SLURMD_NODENAME=node8"});
    first_run.join();
    EXPECT_EQ(first.exit_status, 0) << first.error_output;
    EXPECT_EQ(second.exit_status, 0) << second.error_output;
    EXPECT_NE(second.output.find("study job: case 3 is claimed by another run (job 77 task 3 restart 0 host node7 pid "),
              std::string::npos)
        << second.output;
    EXPECT_NE(second.output.find("study job: case 3 was done by run 0 of this task on node7; not run again\n"),
              std::string::npos)
        << second.output;
    EXPECT_EQ(read_there("50/runs.txt"), "start\nend\n");
    EXPECT_EQ(study::read_task_runs(study_folder_ / "50" / "study_task.txt").size(), 1u);
    EXPECT_FALSE(exists("study/50/study_claim"));
}

// Two arrays that run one case at once (one submitted with --force while
// the other ran): the second waits for the first, then solves it again.
TEST_F(JobScriptTest, TwoArraysNeverSolveOneCaseTogether) {
    prepare_example_in("study");
    dry_run({"--command", "echo start >> runs.txt; sleep 2; echo end >> runs.txt"});
    RunResult first;
    std::thread first_run([&] { first = run_task(3); });
    ASSERT_TRUE(eventually_exists(study_folder_ / "50" / "runs.txt"));
    const RunResult second = run_task(3, {"SLURM_ARRAY_JOB_ID=78"});
    first_run.join();
    EXPECT_EQ(first.exit_status, 0);
    EXPECT_EQ(second.exit_status, 0);
    EXPECT_EQ(read_there("50/runs.txt"), "start\nend\nstart\nend\n");
    const std::vector<study::TaskRecord> runs = study::read_task_runs(study_folder_ / "50" / "study_task.txt");
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_LE(runs[0].end, runs[1].start);
}

// A claim whose holder has gone (its node was lost, or it was killed) is
// taken over: after three missed heartbeats, or at once when the holder
// was a process of this very node that is no longer there.
TEST_F(JobScriptTest, AClaimWithoutALivingHolderIsTakenOver) {
    prepare_example_in("study");
    dry_run({"--command", "echo ran > ran.txt"});
    for (const std::string holder_node : {"node3", "node7"}) {
        std::filesystem::remove(study_folder_ / "50" / "ran.txt");
        const RunResult gone = run_program("/bin/sh", {"-c", "exit 0"}, {});  // a process id that was and is not
        ASSERT_EQ(gone.exit_status, 0);
        write_file("study/50/study_claim/holder", "job 5\ntask 3\nrestart 0\nhost " + holder_node + "\npid 2147483646\n");
        write_file("study/50/study_claim/beat", "7\n");
        const RunResult task = run_task(3);
        EXPECT_EQ(task.exit_status, 0) << task.error_output;
        EXPECT_NE(task.output.find("study job: the claim of case 3 (job 5 task 3 restart 0 host " + holder_node +
                                   " pid 2147483646 ) has no living holder; taken over\n"),
                  std::string::npos)
            << task.output;
        EXPECT_EQ(read_there("50/ran.txt"), "ran\n") << holder_node;
        EXPECT_FALSE(exists("study/50/study_claim")) << holder_node;
    }
}

// A run whose claim another run has taken over (it stalled past three
// beats) notices on its next beat, says so in the task record and ends its
// solver at once, every process of it; it writes no end of its own.
TEST_F(JobScriptTest, ARunWhoseClaimIsTakenOverEndsItsSolverAtOnce) {
    prepare_example_in("study");
    dry_run({"--command", "echo start >> runs.txt; sh -c 'sleep 60; echo end >> runs.txt'"});
    RunResult first;
    std::thread first_run([&] { first = run_task(3); });
    ASSERT_TRUE(eventually_exists(study_folder_ / "50" / "runs.txt"));
    std::this_thread::sleep_for(std::chrono::seconds(3));  // mid-run, after the beat has seen the solver start
    const auto taken_over = std::chrono::steady_clock::now();
    write_file("study/50/study_claim/holder", "job 77\ntask 3\nrestart 1\nhost node8\npid 1\n");
    first_run.join();
    EXPECT_LT(std::chrono::steady_clock::now() - taken_over, std::chrono::seconds(30));
    EXPECT_EQ(first.exit_status, 2) << first.output << first.error_output;
    EXPECT_NE(first.output.find("study job: the claim of case 3 was taken over by another run while this one "
                                "stalled; its solver was ended, and nothing it wrote counts\n"),
              std::string::npos)
        << first.output;
    EXPECT_EQ(read_there("50/runs.txt"), "start\n");
    const std::string record = read_there("50/study_task.txt");
    EXPECT_NE(record.find("\nlost_claim job 77 restart 0 host node7 at "), std::string::npos) << record;
    EXPECT_EQ(record.find("\nend "), std::string::npos) << record;
    const std::optional<study::TaskRecord> run = study::read_task_record(study_folder_ / "50" / "study_task.txt");
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->lost_claim);
    EXPECT_FALSE(run->ended());
}

// Split brain under sh: the first run of case 3 stalls (every process of
// it stopped, as on a frozen node) past three beats; the second run takes
// the claim over and starts its solver; then the first wakes. Its beat
// notices at once and ends its solver before that writes anything more,
// and since it may have written beside the second, the case is a
// conflict, which --failed sends again.
TEST_F(JobScriptTest, AStalledRunThatWakesBesideItsTakeoverMakesTheCaseAConflict) {
    prepare_example_in("study");
    dry_run({"--command", "echo start ${SLURM_RESTART_COUNT:-0} >> runs.txt; sleep 20; " + stand_in_solver_program +
                              " ff_filelist.d; echo end ${SLURM_RESTART_COUNT:-0} >> runs.txt"});
    RunResult first;
    std::vector<pid_t> stalled;
    std::atomic<bool> stopped = false;
    RunOptions watched;
    watched.while_running = [&](pid_t pid) {
        if (!eventually_exists(study_folder_ / "50" / "runs.txt")) return;
        // Mid-run, after the beat has seen the solver start.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        stalled = process_tree(pid);
        signal_all(stalled, SIGSTOP);
        stopped = true;
    };
    std::thread first_run([&] { first = run_task(3, {}, watched); });
    for (int i = 0; i < 300 && !stopped; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!stopped) {
        first_run.join();
        FAIL() << "the first run's solver never started: " << first.output << first.error_output;
    }
    RunResult second;
    std::thread second_run([&] { second = run_task(3, {"SLURM_RESTART_COUNT=1", "SLURMD_NODENAME=node8"}); });
    // The second run's solver has started: wake the first.
    for (int i = 0; i < 600 && read_there("50/runs.txt").find("start 1") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const auto woken = std::chrono::steady_clock::now();
    signal_all(stalled, SIGCONT);
    first_run.join();
    const auto first_ended = std::chrono::steady_clock::now();
    second_run.join();
    EXPECT_LT(first_ended - woken, std::chrono::seconds(8));
    EXPECT_EQ(first.exit_status, 2) << first.output << first.error_output;
    EXPECT_EQ(second.exit_status, 0) << second.output << second.error_output;
    EXPECT_EQ(read_there("50/runs.txt"), "start 0\nstart 1\nend 1\n");

    const std::optional<study::TaskRecord> last = study::read_task_record(study_folder_ / "50" / "study_task.txt");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->restart, 1);
    EXPECT_TRUE(last->claim_lost_beside) << read_there("50/study_task.txt");
    const RunResult status = study_there({"status"});
    EXPECT_NE(status.output.find("   3  0.50        50        conflict        0  "), std::string::npos) << status.output;
    // The second run alone ran its solver through.
    EXPECT_NE(status.output.find(", 1 conflict\n"), std::string::npos) << status.output;
    EXPECT_NE(study_there({"submit", "--dry-run", "--failed"}).output.find("\n#SBATCH --array=3\n"),
              std::string::npos);
}

// Slurm expands its % patterns over the whole name of a task's output
// file and drops backslashes from it: in a study folder whose path holds a
// %, sbatch gets the output file's full name with each % of the folder
// doubled; one whose path holds a backslash is refused with the reason.
TEST_F(JobScriptTest, SlurmIsGivenAnOutputNameItCannotMisread) {
    struct Row {
        const char* folder;
        const char* output;  // the --output sbatch gets, after the test's folder; none: refused
    };
    const Row rows[] = {
        {"p%j_%A_%a%%", "/p%%j_%%A_%%a%%%%/study_slurm/%A_%a.out"},
        {"b\\s*?[x]", nullptr},
        {"plain", ""},
    };
    for (const Row& row : rows) {
        prepare_example_in(row.folder);
        const RunResult dry = study_there({"submit", "--dry-run", "--sbatch=--qos=low"});
        if (row.output == nullptr) {
            EXPECT_EQ(dry.exit_status, 2) << row.folder;
            EXPECT_EQ(dry.error_output, "study submit: the study folder " + study_folder_.string() +
                                            " has a backslash in its path, which Slurm drops from the names of its "
                                            "output files; submit from a folder whose path has none\n");
            continue;
        }
        EXPECT_EQ(dry.exit_status, 0) << row.folder << dry.error_output;
        const std::string output =
            *row.output == '\0' ? "" : study::shell_word("--output=" + folder().string() + row.output) + " ";
        EXPECT_NE(dry.output.find("\n# submitted as: sbatch --parsable " + output + "--qos=low " +
                                  study::shell_word((study_folder_ / "study_job.sh").string()) + "\n"),
                  std::string::npos)
            << row.folder << ": " << dry.output;
    }
}

}  // namespace
}  // namespace study_testing
