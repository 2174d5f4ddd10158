// study convert against the programs themselves: each study twice, once
// through study and once as a user walks the road with the programs (the
// copy batch's "@copy" lines, tabconv), and every file of both compared
// byte for byte; and the cases convert leaves out, each with its reason.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/study/road_fixture.h"

namespace study_testing {
namespace {

const std::vector<std::string> example_labels = {"0.10", "0.25", "0.50", "0.75", "0.90"};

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
#endif

}  // namespace
}  // namespace study_testing
