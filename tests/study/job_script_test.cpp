// The job script of study submit, written by --dry-run and run here by a
// plain POSIX shell as an array task would run it on a node: every text of
// the study reaches the case's command as it stands, never as shell syntax.
#include <thread>

#include "study/slurm/job_script.h"
#include "study/text.h"
#include "study/task_records.h"
#include "tests/study/study_tool_fixture.h"

namespace study_testing {
namespace {

// Runs `sh -c 'printf %s QUOTED'` and returns what the shell made of it.
std::string as_shell_reads_it(const std::string& quoted) {
    return run_program("/bin/sh", {"-c", "printf %s " + quoted}, {}).output;
}

TEST(ShellQuoting, EveryTextReadsBackAsItStands) {
    const std::string texts[] = {"",
                                 "plain",
                                 "a b",
                                 "it's",
                                 "''",
                                 "$(touch injected) `touch injected` ${HOME} $HOME",
                                 "; touch injected; \\ \"quoted\" | & > < * ? [a] ~ #",
                                 "line one\nline two\r\n\ttab",
                                 "caf\xc3\xa9 \xff\x80"};
    for (const std::string& text : texts) {
        EXPECT_EQ(as_shell_reads_it(study::shell_quoted(text)), text) << text;
    }
    EXPECT_EQ(study::shell_quoted("it's"), "'it'\\''s'");
}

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

TEST(SlurmFiles, TimesAndRecordsReadBack) {
    EXPECT_EQ(study::seconds_since_epoch("1970-01-01T00:00:00Z"), 0);
    EXPECT_EQ(study::seconds_since_epoch("2026-12-25T06:35:23Z"), 1798180523);
    EXPECT_EQ(study::seconds_since_epoch("2024-03-01T00:00:00Z"), 1709251200);  // after a leap day
    EXPECT_EQ(study::seconds_since_epoch("2026-12-25 06:35:23"), std::nullopt);
    EXPECT_EQ(study::seconds_since_epoch("2026-13-25T06:35:23Z"), std::nullopt);

    const auto file = std::filesystem::temp_directory_path() / ("submitted_job_" + std::to_string(::getpid()));
    const study::SubmittedArray job{"4242", "2026-12-22T06:00:00Z", {1, 3, 5}, "2026-12-22T06:10:00Z"};
    ASSERT_TRUE(study::write_submitted_array(file, job));
    const std::optional<study::SubmittedArray> read = study::read_submitted_array(file);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->id, job.id);
    EXPECT_EQ(read->submitted, job.submitted);
    EXPECT_EQ(read->cases, job.cases);
    EXPECT_EQ(read->cancelled, job.cancelled);
    EXPECT_TRUE(read->holds(3));
    EXPECT_FALSE(read->holds(2));
    std::filesystem::remove(file);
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

    // Runs the job script as array task `task` of job 77 would, from the
    // test's folder rather than the study folder.
    RunResult run_task(int task) const {
        return run_program("/usr/bin/env",
                           {"SLURM_ARRAY_JOB_ID=77", "SLURM_ARRAY_TASK_ID=" + std::to_string(task),
                            "SLURMD_NODENAME=node7", "/bin/sh", (study_folder_ / "study_job.sh").string()},
                           {});
    }

    std::string read_there(const std::string& name) const {
        std::ifstream in(study_folder_ / path_of_name(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::filesystem::path study_folder_;
};

TEST_F(JobScriptTest, DryRunWritesTheScriptOfTheCasesNotDoneAndSubmitsNothing) {
    prepare_example_in("study");
    write_file("study/10/ff10.32", "result\r\n");
    write_file("study/50/ff50.32", "result\r\n");
    const RunResult result =
        study_there({"submit", "--dry-run", "--max-running", "2", "--partition", "short", "--time", "0:30:00"});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.error_output, "");
    EXPECT_EQ(result.output, read_there("study_job.sh"));
    EXPECT_NE(result.output.find("\n#SBATCH --array=2,4-5%2\n#SBATCH --output=/dev/null\n"
                                 "#SBATCH --partition=short\n#SBATCH --time=0:30:00\n\n"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(study_folder_ / "study_slurm_job.txt"));

    const RunResult forced = study_there({"submit", "--dry-run", "--force"});
    EXPECT_EQ(forced.exit_status, 0);
    EXPECT_NE(forced.output.find("\n#SBATCH --array=1-5\n"), std::string::npos);

    EXPECT_EQ(study_there({"submit", "--dry-run", "--partition", "a\nb"}).exit_status, 2);
    EXPECT_EQ(study_there({"submit", "--dry-run", "--max-running", "0"}).exit_status, 2);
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

    // The default command is the case's batch through sh, as run runs it.
    ASSERT_EQ(study_there({"submit", "--dry-run"}).exit_status, 0);
    EXPECT_NE(read_there("study_job.sh").find("\n    set -- 'sh' 'ff.bat'\n"), std::string::npos);

    // A task id the job does not hold runs nothing.
    const RunResult stray = run_task(9);
    EXPECT_EQ(stray.exit_status, 2);
    EXPECT_EQ(stray.error_output, "study job: no case 9 in this job\n");
}

}  // namespace
}  // namespace study_testing
