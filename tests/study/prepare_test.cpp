// study prepare against the programs themselves: each study twice, once
// through study and once as a user walks the road with the programs
// (dirgen, the folders of the folder batch's "@mkdir" lines, casegen), and
// every file of both compared byte for byte; and what stops prepare before
// it writes anything.
#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/study/road_fixture.h"

namespace study_testing {
namespace {

// A study, changed from the example before either side prepares it.
struct PrepareStudy {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;  // written into both folders first
    std::vector<std::string> folders;                        // made in both first
    int exit_status = 0;
    std::vector<std::string> output;        // prepare's standard output; a report line stands for casegen's
    std::vector<std::string> error_output;  // its standard error
};

std::ostream& operator<<(std::ostream& out, const PrepareStudy& study) { return out << study.name; }

const std::string dirgen_line = "dirgen: the folder batch and the copy batch written";
const std::string casegen_line = "casegen: the solver input, batch and file list of 5 cases, ff_GROUP.bat and work.txt written";
const std::string casegen_report = "*ERR* casegen's own";  // casegen's report line, as the programs' side gives it

const std::vector<PrepareStudy> prepare_studies = {
    {"TheExampleStudy", {}, {}, 0, {dirgen_line, "case folders: 5 made", casegen_line}, {}},
    {"FoldersThereBeforeAreKept",
     {{"10/notes.txt", "kept\r\n"}},
     {"10", "50"},
     0,
     {dirgen_line, "case folders: 3 made, 2 there before", casegen_line},
     {}},
    {"CaseFilesAreWrittenOver",
     {{"25/ff25.d", "an older solver input\r\nof more lines\r\nthan the new one has\r\n"},
      {"25/ff.bat", "@echo off\r\nold batch\r\n"},
      {"25/ff_filelist.d", ""}},
     {},
     0,
     {dirgen_line, "case folders: 4 made, 1 there before", casegen_line},
     {}},
    {"NoCase",
     {{"re-re.d", case_list_of({})}},
     {},
     0,
     {dirgen_line, "case folders: 0 made",
      "casegen: the solver input, batch and file list of 0 cases, ff_GROUP.bat and work.txt written"},
     {}},
    {"StemsOfOneToSixCharacters",
     {{"re-re.d", case_list_of({"0.1", "0.22", "0.333", "0.4444", "0.55555", "0.666666", "1.7", "0.123456",
                                "  88", "-0.25"})}},
     {},
     0,
     {dirgen_line, "case folders: 10 made",
      "casegen: the solver input, batch and file list of 10 cases, ff_GROUP.bat and work.txt written"},
     {}},
    {"CasegenStopsOnASolverTemplateTooShort",
     {{"ff.d", "TITLE   a template of one line\r\n"}},
     {},
     1,
     {dirgen_line, "case folders: 5 made", casegen_report},
     {"study prepare: casegen stopped with the report above; what it wrote before is left as it left it"}},
};

class PrepareTest : public RoadTest, public ::testing::WithParamInterface<PrepareStudy> {};

TEST_P(PrepareTest, WritesTheProgramsFilesAndPrintsTheirReportLines) {
    const PrepareStudy& study = GetParam();
    for (const auto& [name, bytes] : study.files) write_both(name, bytes);
    for (const std::string& name : study.folders) {
        make_folder("by_study/" + name);
        make_folder("by_programs/" + name);
    }
    const std::string casegen_console = prepare_by_programs();
    const RunResult result = study_in(by_study(), {"prepare"});

    EXPECT_EQ(result.exit_status, study.exit_status);
    std::vector<std::string> output = study.output;
    std::replace(output.begin(), output.end(), casegen_report, report_line_of(casegen_console));
    EXPECT_EQ(result.output, joined_lines(output));
    EXPECT_EQ(result.error_output, joined_lines(study.error_output));
    const auto by_programs_files = files_in(by_programs());
    const auto by_study_files = files_in(by_study());
    EXPECT_EQ(by_study_files.size(), by_programs_files.size());
    for (const auto& [name, bytes] : by_programs_files) {
        const auto found = by_study_files.find(name);
        EXPECT_TRUE(found != by_study_files.end() && found->second == bytes) << name << " differs from the programs'";
    }
    EXPECT_FALSE(study_file_exists("study_work")) << "the work folder is left";
    EXPECT_EQ(study_file_exists("study_prepared.txt"), study.exit_status == 0);
}

INSTANTIATE_TEST_SUITE_P(Studies, PrepareTest, ::testing::ValuesIn(prepare_studies),
                         [](const auto& each) { return each.param.name; });

// What check finds before any case file exists stops prepare before it
// writes anything.
struct RefusedStudy {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;  // over the example's
    std::vector<std::string> removed;
    std::string problem;  // the line of check
    // Folders made first, and case folders made as links to them.
    std::vector<std::string> folders = {};
    std::vector<std::pair<std::string, std::string>> links = {};
};

// A solver input template of `count` lines: a title, then blank lines.
std::string template_of_lines(std::size_t count) {
    std::string bytes = "TITLE   a long template\r\n";
    for (std::size_t line = 1; line < count; ++line) bytes += "\r\n";
    return bytes;
}

std::ostream& operator<<(std::ostream& out, const RefusedStudy& study) { return out << study.name; }

const std::vector<RefusedStudy> refused_studies = {
    {"ALabelThatIsNoNumber",
     {{"re-re.d", case_list_of({"0.10", "0.l25", "0.50"})}},
     {},
     "re-re.d line 5: case 2, label \"0.l25\": bad character \"l\" in column 3 (the programs stop with *ERR* IO-07 "
     "bad character in input field)"},
    {"AMissingTemplate",
     {},
     {"ff_filelist.d"},
     "ff_filelist.d: missing (casegen makes it as an empty file, then writes empty file lists without a report, so "
     "the solver never runs)"},
    {"AFileWhereACaseFolderIsToBe",
     {{"50", "not a folder\r\n"}},
     {},
     "50: case 3, label \"0.50\": a file, not the case folder"},
    {"TwoLabelsOfOneStem",
     {{"re-re.d", case_list_of({"0.10", "0.25", "1.25"})}},
     {},
     "re-re.d line 6: case 3, label \"1.25\": the same stem \"25\" as case 2, label \"0.25\" (line 5); the later "
     "case overwrites the earlier one's folder 25 and result table, without a report"},
    {"ASolverTemplateLongerThanCasegenHolds",
     {{"ff.d", template_of_lines(20001)}},
     {},
     "ff.d: more than 20000 lines (casegen stops with *ERR* IO-41 too many lines for the line store - ff.d needs "
     "more than 20000)"},
    {"ACaseFolderThatIsALinkToAnother",
     {},
     {},
     "25: case 2, label \"0.25\": the same folder as 10, the folder of case 1, label \"0.10\" (a link?); casegen "
     "writes this case's ff.bat and ff_filelist.d over case 1's, so case 1's solver runs this case's input, without "
     "a report",
     {"10"},
     {{"25", "10"}}},
};

class PrepareRefusalTest : public RoadTest, public ::testing::WithParamInterface<RefusedStudy> {};

TEST_P(PrepareRefusalTest, WritesNothing) {
    const RefusedStudy& study = GetParam();
    for (const auto& [name, bytes] : study.files) write_file("by_study/" + name, bytes);
    for (const std::string& name : study.removed) fs::remove(by_study() / name);
    for (const std::string& name : study.folders) make_folder("by_study/" + name);
    for (const auto& [name, target] : study.links) {
        std::error_code failure;
        fs::create_directory_symlink(target, by_study() / name, failure);
        if (failure) GTEST_SKIP() << "cannot make a link to a folder here: " << failure.message();
    }
    const auto before = files_in(by_study());
    const RunResult result = study_in(by_study(), {"prepare"});
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.error_output, shown(study.problem) + "\nstudy prepare: wrote nothing\n");
    EXPECT_EQ(files_in(by_study()), before);
    EXPECT_FALSE(study_file_exists("study_prepared.txt"));
}

INSTANTIATE_TEST_SUITE_P(Studies, PrepareRefusalTest, ::testing::ValuesIn(refused_studies),
                         [](const auto& each) { return each.param.name; });

#ifndef _WIN32
// A disk that fills while casegen writes: casegen's report is taken though
// the disk has no room for it either, and prepare fails with it, recording
// nothing of what casegen wrote.
TEST_F(RoadTest, AFullDiskStopsPrepareWithTheProgramsReport) {
    SmallDisk small(folder() / "small");
    if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (as root)";
    const fs::path study = small.copy_of(by_study());
    // Room for the lock, dirgen's two batches and a few case files, a page each.
    small.fill_but(8 * 4096);

    const RunResult result = study_in(study, {"prepare"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_NE(result.output.find("*ERR* IO-09 system file error - disk full\n"), std::string::npos) << result.output;
    EXPECT_TRUE(result.error_output.find("stopped with the report above; what it wrote before is left as it left it\n") !=
                std::string::npos)
        << result.error_output;
    EXPECT_FALSE(fs::exists(study / "study_prepared.txt"));
    EXPECT_FALSE(fs::exists(study / "study_work")) << "the work folder is left";
}
#endif

}  // namespace
}  // namespace study_testing
