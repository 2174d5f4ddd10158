// What a case runs: the marks that tell a batch of the Windows command
// interpreter, and run and submit with the example study's batches, which
// are such batches.
#include <ostream>
#include <string>
#include <vector>

#include "study/model/case_command.h"
#include "tests/study/road_fixture.h"

namespace study_testing {
namespace {

struct BatchText {
    std::string name;
    std::string bytes;
    std::string marks;  // what windows_batch_marks says; empty: none
};

std::ostream& operator<<(std::ostream& out, const BatchText& batch) { return out << batch.name; }

const std::vector<BatchText> batch_texts = {
    {"AShellScript", "#!/bin/sh\nffsolve ff_filelist.d\n", ""},
    {"APercentSignThatIsNoVariable", "printf '%s done\\n' \"$STUDY_STEM\"\necho 100%\n", ""},
    {"CrLfLineEnds", "ffsolve ff_filelist.d\r\n", "CR LF line ends"},
    {"EchoOffInCapitals", "  @ECHO OFF  \nffsolve ff_filelist.d\n", "@echo off"},
    {"AVariable", "\"%EXE_DIR%\\ffsolve.exe\" ff_filelist.d\n", "%NAME% variables"},
    {"TheExampleBatch", "@echo off\r\nset EXE_DIR=\r\n\"%EXE_DIR%\\ffsolve.exe\" ff_filelist.d\r\n",
     "CR LF line ends, @echo off, %NAME% variables"},
    {"ACarriageReturnOnTheLastLineAlone", "ffsolve ff_filelist.d\r", ""},
};

class WindowsBatchTest : public StudyToolTest, public ::testing::WithParamInterface<BatchText> {};

TEST_P(WindowsBatchTest, IsToldByItsMarks) {
    write_file("ff.bat", GetParam().bytes);
    EXPECT_EQ(study::windows_batch_marks(folder() / "ff.bat").value_or(""), GetParam().marks);
}

INSTANTIATE_TEST_SUITE_P(Batches, WindowsBatchTest, ::testing::ValuesIn(batch_texts),
                         [](const auto& each) { return each.param.name; });

// The example study's batches are casegen's: Windows batches. sh does not
// run them: run and submit without --command refuse before they start
// anything; on Windows, run runs them with cmd.exe /c ff.bat.
class WindowsBatchRunTest : public RoadTest {
protected:
    void SetUp() override {
        RoadTest::SetUp();
        // A batch of the command interpreter that writes the result table itself.
        write_file("by_study/ff.bat", lines({"@echo off", "echo     0 results of %STUDY_STEM%> ff%STUDY_STEM%.32"}));
        ASSERT_EQ(study_in(by_study(), {"prepare"}).exit_status, 0);
    }
};

#ifndef _WIN32
TEST_F(WindowsBatchRunTest, RunAndSubmitRefuseBeforeStartingAnything) {
    const std::string refusal =
        "study run: 10/ff.bat, the batch of case 1 (0.10), is a Windows batch (CR LF line ends, @echo off, %NAME% "
        "variables), which sh does not run; started nothing\n"
        "study run: give the solver's command with --command, run in each case folder as the batch would run it, "
        "for example: study run --command \"ffsolve ff_filelist.d\"\n";
    const RunResult run = study_in(by_study(), {"run"});
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.error_output, refusal);
    EXPECT_FALSE(study_file_exists("study_jobs.tsv"));
    EXPECT_FALSE(study_file_exists("10/study_case.log"));

    const RunResult submit = study_in(by_study(), {"submit"});
    EXPECT_EQ(submit.exit_status, 2);
    std::string submit_refusal = refusal;
    for (std::size_t at = submit_refusal.find("study run"); at != std::string::npos;
         at = submit_refusal.find("study run", at)) {
        submit_refusal.replace(at, 9, "study submit");
    }
    EXPECT_EQ(submit.error_output, submit_refusal);
    EXPECT_FALSE(study_file_exists("study_job.sh"));

    // With --command the solver runs; a batch of sh's own runs without.
    const RunResult with_command = study_in(by_study(), {"run", "--quiet", "--command", "echo '    0 none' > ff$STUDY_STEM.32"});
    EXPECT_EQ(with_command.exit_status, 0) << with_command.error_output;
    write_file("by_study/10/ff.bat", "echo '    0 none' > ff10.32\n");
    const RunResult shell_batch = study_in(by_study(), {"run", "--quiet", "--force"});
    EXPECT_EQ(shell_batch.exit_status, 2) << "the other cases' batches are still Windows batches";
    EXPECT_NE(shell_batch.error_output.find("25/ff.bat, the batch of case 2"), std::string::npos)
        << shell_batch.error_output;
}
#else
TEST_F(WindowsBatchRunTest, RunRunsTheBatchWithTheCommandInterpreter) {
    const RunResult run = study_in(by_study(), {"run", "--quiet"});
    EXPECT_EQ(run.exit_status, 0) << run.output << run.error_output;
    EXPECT_EQ(run.output, "5 cases: 5 done, 0 failed, 0 interrupted, 0 not started\n");
    EXPECT_EQ(read_file("by_study/25/ff25.32"), "    0 results of 25\r\n");
}
#endif

}  // namespace
}  // namespace study_testing
