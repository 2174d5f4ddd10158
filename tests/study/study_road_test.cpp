// study prepare and study convert against the programs themselves: each
// study twice, once through study and once as a user walks the road with
// the programs (dirgen, the folders of the folder batch's "@mkdir" lines,
// casegen; the copy batch's "@copy" lines, tabconv), and every file of
// both compared byte for byte. And the Windows batch that run and submit
// refuse where sh would run it.
#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "study/model/case_command.h"
#include "tests/study/study_tool_fixture.h"
#include "tests/support/study_names.h"

namespace study_testing {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> example_labels = {"0.10", "0.25", "0.50", "0.75", "0.90"};

std::string case_list_of(const std::vector<std::string>& labels) {
    std::string bytes = lines({"Cantilever beam: tip load study", "C:\\ffsolver", right(std::to_string(labels.size()), 2)});
    for (const std::string& label : labels) bytes += label + "\r\n";
    return bytes;
}

// A name of the study as study prints it: the platform's separator.
std::string shown(std::string name) {
#ifdef _WIN32
    std::replace(name.begin(), name.end(), '/', '\\');
#endif
    return name;
}

std::string joined_lines(const std::vector<std::string>& each) {
    std::string text;
    for (const std::string& line : each) text += line + "\n";
    return text;
}

// The lines of a batch without their CR LF ends and trailing blanks.
std::vector<std::string> batch_lines(const std::string& bytes) {
    std::vector<std::string> found;
    std::size_t start = 0;
    while (start < bytes.size()) {
        auto end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        found.push_back(line);
        start = end + 1;
    }
    return found;
}

// A study folder beside the test's own, in which study and the programs run.
class RoadTest : public StudyToolTest {
protected:
    fs::path by_study() const { return folder() / "by_study"; }
    fs::path by_programs() const { return folder() / "by_programs"; }

    void SetUp() override {
        StudyToolTest::SetUp();
        for (const fs::path& each : {by_study(), by_programs()}) {
            fs::create_directories(each);
            for (const auto& entry : fs::directory_iterator(EXAMPLE_STUDY_FOLDER)) {
                fs::copy_file(entry.path(), each / entry.path().filename());
            }
        }
    }

    // Writes `bytes` into both study folders.
    void write_both(const std::string& name, const std::string& bytes) const {
        write_file("by_study/" + name, bytes);
        write_file("by_programs/" + name, bytes);
    }

    RunResult study_in(const fs::path& where, const std::vector<std::string>& arguments) const {
        RunOptions options;
        options.folder = where;
        RunResult result = run_program(study_program, arguments, options);
        result.output = without_carriage_returns(result.output);
        result.error_output = without_carriage_returns(result.error_output);
        return result;
    }

    // Runs one of the programs in `where`; its console.
    static std::string program_in(const fs::path& where, const std::string& program) {
        RunOptions options;
        options.folder = where;
        const RunResult result = run_program(program, {}, options);
        EXPECT_EQ(result.exit_status, 0) << program;
        return result.output;
    }

    // The first report line of a console, without its CR LF.
    static std::string report_line_of(const std::string& console) {
        const auto start = console.find("*ERR*");
        if (start == std::string::npos) return {};
        return console.substr(start, console.find("\r\n", start) - start);
    }

    // Steps 1 to 3 as a user takes them: dirgen, a folder for every
    // "@mkdir" line of the folder batch, casegen. casegen's console.
    std::string prepare_by_programs() const {
        const std::string dirgen_console = program_in(by_programs(), dirgen_program);
        if (!report_line_of(dirgen_console).empty()) return dirgen_console;
        std::ifstream in(by_programs() / path_of_name(std::string(study_support::folder_batch_name)),
                         std::ios::binary);
        const std::string batch{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        for (const std::string& line : batch_lines(batch)) {
            if (line.rfind("@mkdir ", 0) == 0) fs::create_directories(by_programs() / path_of_name(line.substr(7)));
        }
        return program_in(by_programs(), casegen_program);
    }

    // Steps 5 and 6: each "@copy" line of the copy batch, then tabconv.
    std::string convert_by_programs() const {
        std::ifstream in(by_programs() / path_of_name(std::string(study_support::copy_batch_name)), std::ios::binary);
        const std::string batch{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        for (const std::string& line : batch_lines(batch)) {
            if (line.rfind("@copy ", 0) != 0) continue;
            std::string name = line.substr(6);
            std::replace(name.begin(), name.end(), '\\', '/');
            const fs::path source = path_of_name(name);
            fs::copy_file(by_programs() / source, by_programs() / source.filename(),
                          fs::copy_options::overwrite_existing);
        }
        return program_in(by_programs(), tabconv_program);
    }

    // Every file under `where` but study's own, by name, with its bytes.
    std::map<std::string, std::string> files_in(const fs::path& where) const {
        std::map<std::string, std::string> files;
        for (const auto& [name, bytes] : all_files()) {
            const std::string prefix = name_of_path(fs::relative(where, folder())) + "/";
            if (name.rfind(prefix, 0) != 0) continue;
            const std::string inside = name.substr(prefix.size());
            const std::string base = inside.substr(inside.find_last_of('/') + 1);
            if (base.rfind("study", 0) == 0) continue;
            files[inside] = bytes;
        }
        return files;
    }

    bool study_file_exists(const std::string& name) const { return exists("by_study/" + name); }
};

#ifndef _WIN32
// A small file system of the test's own, a tmpfs at `at` (root mounts it),
// for a disk that fills while a command runs; unmounted at the end.
class SmallDisk {
public:
    explicit SmallDisk(fs::path at) : at_(std::move(at)) {
        fs::create_directories(at_);
        mounted_ = ::geteuid() == 0 &&
                   ::system(("mount -t tmpfs -o size=8m tmpfs '" + at_.string() + "' 2>/dev/null").c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) {
            EXPECT_EQ(::system(("umount '" + at_.string() + "'").c_str()), 0);
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }

    // A copy of the study folder `study` on it, its file times kept (they
    // tell which cases are done).
    fs::path copy_of(const fs::path& study) const {
        const fs::path copy = at_ / study.filename();
        fs::copy(study, copy, fs::copy_options::recursive);
        for (const auto& entry : fs::recursive_directory_iterator(study)) {
            fs::last_write_time(copy / fs::relative(entry.path(), study), entry.last_write_time());
        }
        return copy;
    }

    // Filled up to `room` bytes.
    void fill_but(std::uintmax_t room) const {
        const std::uintmax_t available = fs::space(at_).available;
        ASSERT_GT(available, room);
        std::ofstream filler(at_ / "filler", std::ios::binary);
        filler << std::string(available - room, 'x');
        ASSERT_TRUE(filler.flush()) << "cannot fill " << at_;
    }

private:
    fs::path at_;
    bool mounted_ = false;
};
#endif

// --- prepare ------------------------------------------------------------------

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
};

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
};

class PrepareRefusalTest : public RoadTest, public ::testing::WithParamInterface<RefusedStudy> {};

TEST_P(PrepareRefusalTest, WritesNothing) {
    const RefusedStudy& study = GetParam();
    for (const auto& [name, bytes] : study.files) write_file("by_study/" + name, bytes);
    for (const std::string& name : study.removed) fs::remove(by_study() / name);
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

// A copy of a study that lost its file times: the case files older than
// the templates, as cp -r can leave them. Prepare's record of contents
// vouches for them while the case list, the templates and the case file
// are the ones it recorded; otherwise check's rule of times stands.
class PreparedRecordTest : public RoadTest {
protected:
    void SetUp() override {
        RoadTest::SetUp();
        ASSERT_EQ(study_in(by_study(), {"prepare"}).exit_status, 0);
    }

    // Every source an hour newer than every case file.
    void lose_the_times() const {
        const auto now = fs::file_time_type::clock::now();
        for (const char* source : {"re-re.d", "ff.d", "ff.bat", "ff_filelist.d"}) {
            fs::last_write_time(by_study() / source, now);
        }
        for (const std::string stem : {"10", "25", "50", "75", "90"}) {
            for (const std::string& file : {"ff" + stem + ".d", std::string("ff.bat"), std::string("ff_filelist.d")}) {
                fs::last_write_time(by_study() / stem / file, now - std::chrono::hours(1));
            }
        }
    }

    // Every problem, also many of one kind.
    std::string check_output() const { return study_in(by_study(), {"check", "--verbose"}).output; }
};

TEST_F(PreparedRecordTest, CaseFilesOfTheRecordedSourcesAreNotStale) {
    lose_the_times();
    const RunResult check = study_in(by_study(), {"check"});
    EXPECT_EQ(check.exit_status, 0) << check.output;
}

TEST_F(PreparedRecordTest, ASourceThatChangedLeavesTheRuleOfTimes) {
    write_file("by_study/ff.bat", read_file("by_study/ff.bat") + "rem changed\r\n");
    lose_the_times();
    const std::string output = check_output();
    EXPECT_NE(output.find(shown("10/ff.bat") + ": case 1, label \"0.10\": older than ff.bat"), std::string::npos)
        << output;
    EXPECT_NE(output.find(shown("10/ff10.d") + ": case 1, label \"0.10\": older than ff.d"), std::string::npos)
        << output;
}

TEST_F(PreparedRecordTest, ACaseFileThatChangedIsStale) {
    write_file("by_study/50/ff50.d", read_file("by_study/50/ff50.d") + "changed\r\n");
    lose_the_times();
    const std::string output = check_output();
    EXPECT_NE(output.find(shown("50/ff50.d") + ": case 3, label \"0.50\": older than ff.d and re-re.d"),
              std::string::npos)
        << output;
    EXPECT_EQ(output.find("ff25.d"), std::string::npos) << output;
}

TEST_F(PreparedRecordTest, ARecordThatDoesNotReadVouchesForNothing) {
    write_file("by_study/study_prepared.txt", "study prepare: something else\n");
    lose_the_times();
    EXPECT_NE(check_output().find(shown("90/ff90.d") + ": case 5"), std::string::npos);
}

// --- convert ------------------------------------------------------------------

// A result table as the solver writes one: a title line whose columns 1-5
// hold the row count, then the rows.
std::string result_table(int rows, const std::string& title) {
    std::string bytes = right(std::to_string(rows), 5) + " " + title + "\r\n";
    for (int row = 1; row <= rows; ++row) {
        bytes += right(std::to_string(row), 5) + right(std::to_string(row * 100) + ".00", 10) +
                 right("-0." + std::to_string(row) + "D+00", 10) + "\r\n";
    }
    return bytes;
}

// What a case has of its own in a study of convert's table.
enum class CaseHas {
    good_table,
    no_table,
    empty_table,
    failed_attempt,       // a failed last attempt (exit 3), no table
    interrupted_attempt,  // an interrupted last attempt, no table
    short_table,          // its count asks for more rows than it has: tabconv stops, end of file
    bad_count,            // its count is no number: tabconv stops, bad character
};

struct ConvertStudy {
    std::string name;
    std::map<int, CaseHas> cases;  // by case number; the others have a good table
    int exit_status = 0;
    std::vector<std::string> output;
};

std::ostream& operator<<(std::ostream& out, const ConvertStudy& study) { return out << study.name; }

const std::string end_of_file = "*ERR* IO-09 system file error - end of file";
const std::string bad_character = "*ERR* IO-07 bad character in input field";

const std::vector<ConvertStudy> convert_studies = {
    {"EveryCaseDone", {}, 0, {"5 cases: 5 converted"}},
    {"ACaseNotRun",
     {{3, CaseHas::no_table}},
     1,
     {"case 3 (0.50): left out: no result table " + shown("50/ff50.32") + " (not run)", "5 cases: 4 converted, 1 left out"}},
    {"FailedAndInterruptedLastAttempts",
     {{2, CaseHas::failed_attempt}, {4, CaseHas::interrupted_attempt}},
     1,
     {"case 2 (0.25): left out: its last attempt failed (exit 3)",
      "case 4 (0.75): left out: its last attempt was interrupted", "5 cases: 3 converted, 2 left out"}},
    {"AnEmptyTable",
     {{5, CaseHas::empty_table}},
     1,
     {"case 5 (0.90): left out: its result table " + shown("90/ff90.32") + " is empty",
      "5 cases: 4 converted, 1 left out"}},
    {"TheFirstTableRejected",
     {{1, CaseHas::short_table}},
     1,
     {"case 1 (0.10): left out: tabconv stops on its table ff10.32: " + end_of_file,
      "5 cases: 4 converted, 1 left out"}},
    {"AMiddleTableRejected",
     {{3, CaseHas::bad_count}},
     1,
     {"case 3 (0.50): left out: tabconv stops on its table ff50.32: " + bad_character,
      "5 cases: 4 converted, 1 left out"}},
    {"TheLastTableRejected",
     {{5, CaseHas::short_table}},
     1,
     {"case 5 (0.90): left out: tabconv stops on its table ff90.32: " + end_of_file,
      "5 cases: 4 converted, 1 left out"}},
    {"TwoTablesRejectedInARow",
     {{2, CaseHas::bad_count}, {3, CaseHas::short_table}},
     1,
     {"case 2 (0.25): left out: tabconv stops on its table ff25.32: " + bad_character,
      "case 3 (0.50): left out: tabconv stops on its table ff50.32: " + end_of_file,
      "5 cases: 3 converted, 2 left out"}},
    {"EveryTableRejected",
     {{1, CaseHas::short_table}, {2, CaseHas::bad_count}, {3, CaseHas::short_table}, {4, CaseHas::bad_count},
      {5, CaseHas::short_table}},
     1,
     {"case 1 (0.10): left out: tabconv stops on its table ff10.32: " + end_of_file,
      "case 2 (0.25): left out: tabconv stops on its table ff25.32: " + bad_character,
      "case 3 (0.50): left out: tabconv stops on its table ff50.32: " + end_of_file,
      "case 4 (0.75): left out: tabconv stops on its table ff75.32: " + bad_character,
      "case 5 (0.90): left out: tabconv stops on its table ff90.32: " + end_of_file, "5 cases: 0 converted, 5 left out"}},
    {"EveryReasonAtOnce",
     {{1, CaseHas::no_table}, {2, CaseHas::short_table}, {3, CaseHas::failed_attempt}, {5, CaseHas::empty_table}},
     1,
     {"case 1 (0.10): left out: no result table " + shown("10/ff10.32") + " (not run)",
      "case 2 (0.25): left out: tabconv stops on its table ff25.32: " + end_of_file,
      "case 3 (0.50): left out: its last attempt failed (exit 3)",
      "case 5 (0.90): left out: its result table " + shown("90/ff90.32") + " is empty",
      "5 cases: 1 converted, 4 left out"}},
};

class ConvertFixture : public RoadTest {
protected:
    std::string label_of(int number) const { return labels_[static_cast<std::size_t>(number - 1)]; }
    std::string stem_of(int number) const { return label_of(number).substr(2); }
    int case_count() const { return static_cast<int>(labels_.size()); }

    // The study of `labels` on both sides instead of the example's five cases.
    void use_labels(const std::vector<std::string>& labels) {
        labels_ = labels;
        write_both("re-re.d", case_list_of(labels));
    }

    // Both sides prepared; every case's good table in the programs' study,
    // made newer than its solver input, and the study's own cases as the
    // test has them.
    void prepare_both(const std::map<int, CaseHas>& cases) const {
        ASSERT_EQ(study_in(by_study(), {"prepare"}).exit_status, 0);
        prepare_by_programs();
        std::string attempt_log = lines({"case\tlabel\tstem\tstart\tseconds\texit\tresult\tattempt"});
        for (int number = 1; number <= case_count(); ++number) {
            const std::string stem = stem_of(number);
            const std::string table = stem + "/ff" + stem + ".32";
            const std::string good = result_table(number - 1, "results of case " + stem);
            write_file("by_programs/" + table, good);
            const auto found = cases.find(number);
            const CaseHas has = found == cases.end() ? CaseHas::good_table : found->second;
            const std::string label = label_of(number);
            const std::string attempt = std::to_string(number) + "\t" + label + "\t" + stem + "\t2000-01-01T00:00:00Z\t1.0\t";
            switch (has) {
                case CaseHas::good_table: write_file("by_study/" + table, good); break;
                case CaseHas::no_table: break;
                case CaseHas::empty_table: write_file("by_study/" + table, ""); break;
                case CaseHas::failed_attempt: attempt_log += attempt + "3\tfailed\t1\r\n"; break;
                case CaseHas::interrupted_attempt: attempt_log += attempt + "\tinterrupted\t1\r\n"; break;
                case CaseHas::short_table: write_file("by_study/" + table, lines({"    9 rows said", "    1       1.0       2.0"})); break;
                case CaseHas::bad_count: write_file("by_study/" + table, lines({"  x 2 bad count", "    1       1.0       2.0"})); break;
            }
            for (const fs::path& side : {by_study(), by_programs()}) {
                if (!fs::exists(side / path_of_name(table))) continue;
                fs::last_write_time(side / path_of_name(table),
                                    fs::last_write_time(side / stem / ("ff" + stem + ".d")) + std::chrono::seconds(1));
            }
        }
        write_file("by_study/study_jobs.tsv", attempt_log);
    }

private:
    std::vector<std::string> labels_ = example_labels;
};

class ConvertTest : public ConvertFixture, public ::testing::WithParamInterface<ConvertStudy> {};

TEST_P(ConvertTest, ConvertsAsTabconvOnACompleteStudyAndNamesEveryCaseLeftOut) {
    const ConvertStudy& study = GetParam();
    prepare_both(study.cases);
    // A converted table of an earlier convert, kept for a case left out now.
    write_file("by_study/ff50_32.csv", "an earlier converted table\r\n");
    const std::string tabconv_console = convert_by_programs();
    ASSERT_EQ(report_line_of(tabconv_console), "") << "the programs' study is complete";

    const RunResult result = study_in(by_study(), {"convert"});
    EXPECT_EQ(result.exit_status, study.exit_status);
    EXPECT_EQ(result.output, joined_lines(study.output));
    EXPECT_EQ(result.error_output, "");
    for (int number = 1; number <= 5; ++number) {
        const std::string stem = stem_of(number);
        const std::string copied = "ff" + stem + ".32";
        const std::string converted = "ff" + stem + "_32.csv";
        if (study.cases.count(number) == 0) {
            EXPECT_EQ(read_file("by_study/" + copied), read_file("by_programs/" + copied)) << copied;
            EXPECT_EQ(read_file("by_study/" + converted), read_file("by_programs/" + converted)) << converted;
        } else {
            // Nothing of a case left out is written.
            EXPECT_FALSE(study_file_exists(copied)) << copied;
            if (number == 3) {
                EXPECT_EQ(read_file("by_study/" + converted), "an earlier converted table\r\n");
            } else {
                EXPECT_FALSE(study_file_exists(converted)) << converted;
            }
        }
    }
    EXPECT_FALSE(study_file_exists("study_work")) << "the work folder is left";
}

INSTANTIATE_TEST_SUITE_P(Studies, ConvertTest, ::testing::ValuesIn(convert_studies),
                         [](const auto& each) { return each.param.name; });

// A study large enough for tabconv to run on parts of it side by side:
// tables rejected at the ends of the parts and inside them, each part
// going on past its own.
TEST_F(ConvertFixture, ALargeStudyIsConvertedAsTabconvConvertsItWithEveryRejectionNamed) {
    std::vector<std::string> labels;
    for (int number = 1; number <= 70; ++number) labels.push_back("0." + std::to_string(1000 + number));
    use_labels(labels);
    const std::map<int, CaseHas> rejected = {{1, CaseHas::short_table},  {17, CaseHas::bad_count},
                                             {18, CaseHas::short_table}, {35, CaseHas::bad_count},
                                             {36, CaseHas::short_table}, {52, CaseHas::bad_count},
                                             {53, CaseHas::bad_count},   {70, CaseHas::short_table}};
    prepare_both(rejected);
    ASSERT_EQ(report_line_of(convert_by_programs()), "") << "the programs' study is complete";

    const RunResult result = study_in(by_study(), {"convert"});
    std::vector<std::string> expected;
    for (const auto& [number, has] : rejected) {
        expected.push_back("case " + std::to_string(number) + " (" + label_of(number) +
                           "): left out: tabconv stops on its table ff" + stem_of(number) +
                           ".32: " + (has == CaseHas::bad_count ? bad_character : end_of_file));
    }
    expected.push_back("70 cases: 62 converted, 8 left out");
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.output, joined_lines(expected));
    EXPECT_EQ(result.error_output, "");
    for (int number = 1; number <= case_count(); ++number) {
        const std::string copied = "ff" + stem_of(number) + ".32";
        const std::string converted = "ff" + stem_of(number) + "_32.csv";
        if (rejected.count(number) == 0) {
            EXPECT_EQ(read_file("by_study/" + copied), read_file("by_programs/" + copied)) << copied;
            EXPECT_EQ(read_file("by_study/" + converted), read_file("by_programs/" + converted)) << converted;
        } else {
            EXPECT_FALSE(study_file_exists(copied)) << copied;
            EXPECT_FALSE(study_file_exists(converted)) << converted;
        }
    }
    EXPECT_FALSE(study_file_exists("study_work")) << "the work folder is left";
}

#ifndef _WIN32
// A disk that fills while tabconv converts: tabconv's report of a table it
// could not write is taken though the disk has no room for it either, and
// no converted table in the study folder is cut. Which cases fit depends on
// the order the writes come in, so the test holds each case to one of the
// two ends.
TEST_F(ConvertFixture, AFullDiskLeavesOutWhatDidNotFitAndCutsNoTable) {
    std::vector<std::string> labels;
    for (int number = 1; number <= 40; ++number) labels.push_back("0." + std::to_string(1000 + number));
    use_labels(labels);
    prepare_both({});
    ASSERT_EQ(report_line_of(convert_by_programs()), "") << "the programs' study is complete";

    SmallDisk small(folder() / "small");
    if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (as root)";
    const fs::path study = small.copy_of(by_study());
    const std::string copy = fs::relative(study, folder()).generic_string() + "/";
    // Room for some of the 40 converted tables and copies, a page each.
    small.fill_but(50 * 4096);

    const RunResult result = study_in(study, {"convert"});
    int converted = 0;
    for (int number = 1; number <= case_count(); ++number) {
        const std::string copied = "ff" + stem_of(number) + ".32";
        const std::string converted_table = "ff" + stem_of(number) + "_32.csv";
        if (fs::exists(study / converted_table)) {
            ++converted;
            EXPECT_EQ(read_file(copy + converted_table), read_file("by_programs/" + converted_table))
                << converted_table << " is cut";
            EXPECT_EQ(read_file(copy + copied), read_file("by_programs/" + copied)) << copied;
        } else {
            // Named, with the disk as the reason: the system's words or tabconv's report.
            const std::string head = "case " + std::to_string(number) + " (" + label_of(number) + "): left out: ";
            const auto start = result.output.find(head);
            ASSERT_NE(start, std::string::npos) << "case " << number << " is not named";
            const std::string line = result.output.substr(start, result.output.find('\n', start) - start);
            EXPECT_TRUE(line.find("No space left on device") != std::string::npos ||
                        line.find("*ERR* IO-09 system file error - disk full") != std::string::npos)
                << line;
        }
    }
    EXPECT_LT(converted, case_count()) << "the disk had room for every table";
    EXPECT_NE(result.output.find("40 cases: " + std::to_string(converted) + " converted, " +
                                 std::to_string(case_count() - converted) + " left out\n"),
              std::string::npos)
        << result.output;
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_FALSE(fs::exists(study / "study_work")) << "the work folder is left";
}
#endif

// tabconv keeps 10 characters of a result table's name: a stem of six
// characters is converted from ff345678.3 into ff345678_3.csv, while the
// copy batch copies ff345678.32.
TEST_F(RoadTest, ASixCharacterStemIsConvertedAsTabconvNamesIt) {
    write_both("re-re.d", case_list_of({"0.10", "0.345678"}));
    ASSERT_EQ(study_in(by_study(), {"prepare"}).exit_status, 0);
    prepare_by_programs();
    const std::string table = result_table(3, "results of case 345678");
    write_file("by_study/345678/ff345678.32", table);
    write_file("by_study/10/ff10.32", result_table(1, "results of case 10"));
    // The programs' side with the table under the name tabconv opens.
    write_file("by_programs/ff345678.3", table);
    write_file("by_programs/ff10.32", result_table(1, "results of case 10"));
    ASSERT_EQ(report_line_of(program_in(by_programs(), tabconv_program)), "");

    const RunResult result = study_in(by_study(), {"convert"});
    EXPECT_EQ(result.exit_status, 0) << result.output;
    EXPECT_EQ(result.output, "2 cases: 2 converted\n");
    EXPECT_EQ(read_file("by_study/ff345678_3.csv"), read_file("by_programs/ff345678_3.csv"));
    EXPECT_EQ(read_file("by_study/ff345678.32"), table);
    EXPECT_FALSE(study_file_exists("ff345678.3"));
}

// A copy the study folder holds already is left as it is; one that differs
// is replaced whole.
TEST_F(RoadTest, ConvertAgainReplacesOnlyWhatChanged) {
    ASSERT_EQ(study_in(by_study(), {"prepare"}).exit_status, 0);
    for (const std::string& label : example_labels) {
        const std::string stem = label.substr(2);
        write_file("by_study/" + stem + "/ff" + stem + ".32", result_table(2, "case " + stem));
    }
    ASSERT_EQ(study_in(by_study(), {"convert"}).exit_status, 0);
    const auto first_time = fs::last_write_time(by_study() / "ff10.32");
    write_file("by_study/25/ff25.32", result_table(4, "case 25, solved again"));
    const RunResult again = study_in(by_study(), {"convert"});
    EXPECT_EQ(again.exit_status, 0);
    EXPECT_EQ(fs::last_write_time(by_study() / "ff10.32"), first_time);
    EXPECT_EQ(read_file("by_study/ff25.32"), result_table(4, "case 25, solved again"));
    EXPECT_NE(read_file("by_study/ff25_32.csv").find("case 25, solved again"), std::string::npos);
}

#ifndef _WIN32
// A case whose tables cannot be moved into the study folder is left out
// with the reason, and the others are converted all the same: a folder
// where the copy of case 2's table goes, and one where case 3's converted
// table goes. (The reasons are the system's own words.)
TEST_F(RoadTest, ACaseWhoseTablesCannotBeMovedIntoPlaceIsLeftOut) {
    ASSERT_EQ(study_in(by_study(), {"prepare"}).exit_status, 0);
    for (const std::string& label : example_labels) {
        const std::string stem = label.substr(2);
        write_file("by_study/" + stem + "/ff" + stem + ".32", result_table(2, "case " + stem));
    }
    write_file("by_study/ff25.32/kept", "");
    write_file("by_study/ff50_32.csv/kept", "");
    const RunResult result = study_in(by_study(), {"convert"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.output,
              "case 2 (0.25): left out: cannot move study_work/ff25.32 to ff25.32: Is a directory\n"
              "case 3 (0.50): left out: cannot move study_work/1/ff50_32.csv to ff50_32.csv: Is a directory\n"
              "5 cases: 3 converted, 2 left out\n");
    EXPECT_FALSE(study_file_exists("ff25_32.csv")) << "nothing of case 2 is written";
    for (const std::string stem : {"10", "75", "90"}) {
        EXPECT_EQ(read_file("by_study/ff" + stem + ".32"), result_table(2, "case " + stem)) << stem;
        EXPECT_TRUE(study_file_exists("ff" + stem + "_32.csv")) << stem;
    }
    EXPECT_FALSE(study_file_exists("study_work")) << "the work folder is left";
}
#endif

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

TEST_F(RoadTest, ConvertWithoutACaseListIsAUsageError) {
    fs::remove(by_study() / "re-re.d");
    const RunResult result = study_in(by_study(), {"convert"});
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.error_output, "study: no case list re-re.d in this folder\n");
    EXPECT_FALSE(study_file_exists("re-re.d"));
}

#ifndef _WIN32
// A FIFO where a result table should be is never waited on.
TEST_F(RoadTest, AFifoForAResultTableIsLeftOut) {
    ASSERT_EQ(study_in(by_study(), {"prepare"}).exit_status, 0);
    for (const std::string& label : example_labels) {
        const std::string stem = label.substr(2);
        if (stem != "50") write_file("by_study/" + stem + "/ff" + stem + ".32", result_table(1, "case " + stem));
    }
    ASSERT_EQ(::mkfifo((by_study() / "50" / "ff50.32").c_str(), 0644), 0);
    const RunResult result = study_in(by_study(), {"convert"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.output, "case 3 (0.50): left out: its result table 50/ff50.32 is no regular file\n"
                             "5 cases: 4 converted, 1 left out\n");
}

// Each takes the study's lock, as run does: while a run holds the study,
// neither writes anything.
TEST_F(RoadTest, PrepareAndConvertRefuseWhileARunHoldsTheStudy) {
    ASSERT_EQ(study_in(by_study(), {"prepare"}).exit_status, 0);
    std::map<std::string, std::string> before;
    std::vector<RunResult> refused;
    RunOptions options;
    options.folder = by_study();
    options.while_running = [&](pid_t) {
        while (!study_file_exists("10/started")) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        before = files_in(by_study());
        refused.push_back(study_in(by_study(), {"prepare"}));
        refused.push_back(study_in(by_study(), {"convert"}));
        EXPECT_EQ(files_in(by_study()), before);
        write_file("by_study/10/go", "");
    };
    const RunResult run = run_program(
        study_program, {"run", "-j", "1", "--command", "touch started; while [ ! -e go ] && [ ! -e ../10/go ]; do sleep 0.01; done"},
        options);
    EXPECT_EQ(run.exit_status, 1) << "no case wrote its result table";
    ASSERT_EQ(refused.size(), 2u);
    for (const auto& [result, command] : {std::pair{refused[0], "prepare"}, {refused[1], "convert"}}) {
        EXPECT_EQ(result.exit_status, 2);
        const std::string head = std::string("study ") + command + ": another study command holds this study: study run (process ";
        EXPECT_EQ(result.error_output.rfind(head, 0), 0u) << result.error_output;
        const std::string tail = command == std::string("prepare") ? "; wrote nothing\n" : "; converted nothing\n";
        EXPECT_EQ(result.error_output.substr(result.error_output.size() - tail.size()), tail) << result.error_output;
    }
}
#endif

// --- Windows batches ----------------------------------------------------------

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
