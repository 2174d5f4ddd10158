// The programs beside study, as prepare and convert run them: one missing
// beside study is named, and what a killed command left in study's work
// folder goes.
#include <filesystem>
#include <string>
#include <tuple>

#include "tests/study/road_fixture.h"

namespace study_testing {
namespace {

// What a killed prepare or convert left in the work folder goes.
TEST_F(RoadTest, AWorkFolderLeftByAKilledCommandIsRemoved) {
    write_file("by_study/study_work/casegen.txt", "half of a console");
    write_file("by_study/study_work/1/re-re.d", "");
    ASSERT_EQ(study_in(by_study(), {"prepare"}).exit_status, 0);
    EXPECT_FALSE(study_file_exists("study_work"));
    write_file("by_study/study_work/ff10.32", "a copy of a killed convert");
    EXPECT_EQ(study_in(by_study(), {"convert"}).exit_status, 1) << "no case is done";
    EXPECT_FALSE(study_file_exists("study_work"));
    EXPECT_FALSE(study_file_exists("ff10.32"));
}

// study alone, without the programs beside it, says which is missing and
// writes nothing.
TEST_F(RoadTest, AProgramMissingBesideStudyIsNamed) {
    const fs::path alone = folder() / "alone";
    fs::create_directories(alone);
    const fs::path study_alone = alone / fs::path(study_program).filename();
    fs::copy_file(study_program, study_alone);
    const auto before = files_in(by_study());
    RunOptions options;
    options.folder = by_study();
    for (const auto& [command, program, nothing] :
         {std::tuple{"prepare", "dirgen", "wrote nothing"}, {"convert", "tabconv", "converted nothing"}}) {
        const RunResult result = run_program(study_alone.string(), {command}, options);
        EXPECT_EQ(result.exit_status, 2) << command;
        const std::string expected_start = std::string("study ") + command + ": no " + program;
        EXPECT_EQ(without_carriage_returns(result.error_output).rfind(expected_start, 0), 0u) << result.error_output;
        EXPECT_NE(result.error_output.find(std::string("; ") + nothing), std::string::npos) << result.error_output;
    }
    EXPECT_EQ(files_in(by_study()), before);
}

}  // namespace
}  // namespace study_testing
