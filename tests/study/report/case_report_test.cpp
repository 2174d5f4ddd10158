// One case's part of the report: its converted table read once, front to
// back, into the rows of its curve, the value the response chart shows
// and the rows of the long table.
#include <filesystem>
#include <optional>
#include <string>

#include "study/model/converted_table_name.h"
#include "study/report/report_page.h"
#include "study/report/thinning.h"
#include "tests/study/report_study.h"

namespace study_testing {
namespace {

// Each test writes a case list and a converted table into the fixture's folder, builds a
// study::Case by hand and has study::read_case turn the table into a CaseReport, which is compared
// with fixed values. The table is found through converted_table_file, so the label given to
// case_of must fit the name the table was written under. read_case_of bundles the thinner, the
// response choice and the optional string for the long rows, so a test passes just what it varies.
// ResponseTest reads one table under several choices.
class CaseReportTest : public ReportStudyTest {};

study::Case case_of(int number, const std::string& label) {
    study::Case entry;
    entry.number = number;
    entry.label = label;
    entry.value = std::stof(label);
    // The stem is the label without its first two characters: "0.25" gives stem 25, folder 25 and
    // result file 25/ff25.32. A label shorter than two characters makes substr throw.
    entry.stem = label.substr(2);
    entry.folder = entry.stem;
    entry.result_file = entry.folder / ("ff" + entry.stem + ".32");
    entry.log_file = entry.folder / "study_case.log";
    return entry;
}

// The case's part of the report, its table read from `folder`.
study::CaseReport read_case_of(const std::filesystem::path& folder, const study::Case& entry,
                               const study::ResponseChoice& response = {}, std::string* long_rows = nullptr) {
    // The reading holds the thinner's address, so the thinner has to stay alive until read_case
    // returns.
    study::CurveThinner thinner(1200);
    const study::CaseReading reading{response, &thinner, long_rows};
    return study::read_case(entry, {}, folder / study::converted_table_file(entry), reading);
}

TEST_F(CaseReportTest, ValuesThatAreNotNumbersAreLeftOutAndCounted) {
    write_case_list("Counting", {"0.25"});
    write_file("ff25_32.csv", converted_table("title", {{"1", "0.1000", "2.0000"},
                                                        {"2", "**********", "3.0000"},
                                                        {"3", "0.3000", ""},
                                                        {"4", "abc", "x"},
                                                        {"5", "0.5000", "6.0000"}}));
    const study::Case entry = case_of(1, "0.25");
    EXPECT_EQ(study::converted_table_file(entry), "ff25_32.csv");
    const study::CaseReport report = read_case_of(folder(), entry);
    EXPECT_TRUE(report.has_table);
    EXPECT_EQ(report.rows, 5u);
    EXPECT_EQ(report.declared_rows, 5);
    EXPECT_EQ(report.title, "title");
    // Fields are counted, not rows: the asterisks of row 2, the empty field of row 3 and both
    // fields of row 4 make 4.
    EXPECT_EQ(report.not_numbers, 4u);
    // A point needs both values, so rows 2 and 3 drop out though one field of each is a number.
    // The points left keep their row numbers in the table, 1 and 5.
    ASSERT_EQ(report.curve.size(), 2u);
    EXPECT_EQ(report.curve[0].row, 1u);
    EXPECT_EQ(report.curve[1].row, 5u);
    EXPECT_EQ(report.curve[1].first(), "0.5000");
    ASSERT_TRUE(report.response);
    EXPECT_EQ(report.response->value, 6.0);
    EXPECT_EQ(report.response->where, "row 5");
    ASSERT_TRUE(report.first_row && report.last_row);
    EXPECT_EQ(report.last_row->second, "6.0000");
}

// An empty value means that the choice must give no response; text and where are then not
// compared.
struct ResponseCase {
    const char* what;
    study::ResponseChoice choice;
    std::optional<double> value;
    std::string text;
    std::string where;
};

class ResponseTest : public ReportStudyTest, public ::testing::WithParamInterface<ResponseCase> {};

// A table whose first values rise, then fall back through 2.5 once more.
TEST_P(ResponseTest, TheValueAsked) {
    const ResponseCase& c = GetParam();
    write_case_list("Responses", {"0.25"});
    // Row 4's second value, with its decimal comma, is no number, and row 5 writes 1.0 and 0.1
    // with Fortran's D exponent.
    write_file("ff25_32.csv", converted_table("t", {{"1", "1.0", "10.0"},
                                                    {"2", "2.0", "20.0"},
                                                    {"3", "3.0", "40.0"},
                                                    {"4", "2.0", "1,5"},
                                                    {"5", "1.0D+00", "0.100D+00"}}));
    const study::CaseReport report = read_case_of(folder(), case_of(1, "0.25"), c.choice);
    // Stops the test when just one side has a value, so the lines below never read an empty
    // response.
    ASSERT_EQ(report.response.has_value(), c.value.has_value()) << c.what;
    if (!c.value) return;
    EXPECT_DOUBLE_EQ(report.response->value, *c.value) << c.what;
    EXPECT_EQ(report.response->text, c.text) << c.what;
    EXPECT_EQ(report.response->where, c.where) << c.what;
}

study::ResponseChoice row_choice(std::size_t row) { return {study::ResponseChoice::Kind::row, row, 0.0, ""}; }
study::ResponseChoice at_choice(double at) { return {study::ResponseChoice::Kind::at, 0, at, ""}; }

// At 2.5, halfway between the first values 2.0 and 3.0, the response is 20 + 0.5 * (40 - 20) = 30,
// and its text is made from that number. At 3.0 a row matches, so the field's own text "40.0" is
// kept.
INSTANTIATE_TEST_SUITE_P(
    Choices, ResponseTest,
    ::testing::Values(ResponseCase{"the last row, a Fortran number", {}, 0.1, "0.100D+00", "row 5"},
                      ResponseCase{"row 2", row_choice(2), 20.0, "20.0", "row 2"},
                      ResponseCase{"row 4 is no number", row_choice(4), std::nullopt, "", ""},
                      ResponseCase{"row 9 is not there", row_choice(9), std::nullopt, "", ""},
                      ResponseCase{"at a row's first value", at_choice(3.0), 40.0, "40.0", "row 3"},
                      ResponseCase{"between two rows, the first crossing", at_choice(2.5), 30.0, "30", "between rows 2 and 3"},
                      ResponseCase{"never reached", at_choice(7.0), std::nullopt, "", ""}));

TEST_F(CaseReportTest, TheLongTableGetsEveryRowAsItIsRead) {
    write_case_list("Rows", {"0.25"});
    write_file("ff25_32.csv", converted_table("t", {{"1", "1.0", "1,5"}, {"2", "", "say \"x\""}}) + "    3,   abc");
    std::string rows;
    const study::CaseReport report = read_case_of(folder(), case_of(7, "0.25"), {}, &rows);
    EXPECT_EQ(report.rows, 3u) << "the last line has no line end";
    // Fields go out as text, numbers or not: one with a comma or a quote is quoted, with inner
    // quotes doubled. Row 3 has no second field and gets an empty one, and its row ends in CRLF
    // though the table's last line does not.
    EXPECT_EQ(rows, "7,0.25,0.25,1,1.0,\"1,5\"\r\n7,0.25,0.25,2,,\"say \"\"x\"\"\"\r\n7,0.25,0.25,3,abc,\r\n");
}

TEST_F(CaseReportTest, ALongLineCostsNoMoreThanItsColumns) {
    write_case_list("Long", {"0.25"});
    // The x's follow directly on the second ten-character field of row 2, so they must neither
    // spoil its 4.0 nor hide row 3 behind them.
    write_file("ff25_32.csv", converted_table("t", {{"1", "1.0", "2.0"}}) + "    2,       3.0,       4.0" +
                                  std::string(3'000'000, 'x') + "\r\n    3,       5.0,       6.0\r\n");
    const study::CaseReport report = read_case_of(folder(), case_of(1, "0.25"));
    EXPECT_EQ(report.rows, 3u);
    ASSERT_EQ(report.curve.size(), 3u);
    EXPECT_EQ(report.curve[1].y, 4.0);
}

}  // namespace
}  // namespace study_testing
