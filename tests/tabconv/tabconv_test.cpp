// End-to-end runs of tabconv: each case's result table converted into its
// comma-separated table, what a failed conversion leaves behind, and the echo
// of the case list on the console.
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/study_fixture.h"

namespace study_testing {
namespace {

// Header line 1 is longer than the 80 columns kept, header line 2 shorter
// and holds Shift_JIS bytes ("テスト").
const std::string header_1_shown = "Flange study results " + std::string(58, '=') + "|";
const std::string header_1 = header_1_shown + "cut off";
const std::string header_2 = "\x83\x65\x83\x58\x83\x67 ZUNO";

std::string case_list(const std::string& count_field, const std::vector<std::string>& labels) {
    std::string bytes = lines({header_1, header_2, count_field});
    for (const std::string& label : labels) bytes += label + "\r\n";
    return bytes;
}

// The three header records: both header lines in 80 columns, the count in 12.
std::string header_echo(const std::string& count) {
    return lines({header_1_shown, padded(header_2, 80), right(count, 12)});
}

// One case record: the label after two blanks, then the first 12 characters
// of the input name, the folder prefix, the result name and the numbered
// batch name (as given here).
std::string case_echo(const std::string& label, const std::string& input_name,
                      const std::string& folder_prefix, const std::string& result_name,
                      const std::string& numbered_batch_name) {
    return "  " + padded(label, 10) + padded(input_name, 12) + padded(folder_prefix, 12) +
           padded(result_name, 12) + padded(numbered_batch_name, 12) + "\r\n";
}

// Most runs convert the one case 0.25: ff25.32 into ff25_32.csv.
const std::string one_case_list = case_list("1", {"0.25"});
const std::string one_case_echo =
    header_echo("1") + case_echo("0.25", "ff25.d", "25\\", "ff25.32", "1ff25.bat");

// A table of three row lines and its conversion. The last row line ends
// after column 24, so its second value ends in a blank.
const std::string title = "    3 Flange results, angle 0.25";
const std::string row_1 = "    1    0.1250   12.5000";
const std::string row_2 = "    2    0.2500   -3.7500";
const std::string row_3 = "   10    1.0000   0.0000";
const std::string example_table = lines({title, row_1, row_2, row_3});
const std::string example_converted = lines({padded(title, 80), "    1,    0.1250,   12.5000",
                                             "    2,    0.2500,   -3.7500", "   10,    1.0000,   0.0000 "});

// What a converted table held before the run.
const std::string old_converted_table = lines({"old title", "    1,       old,       old"});

const std::string end_of_file = "*ERR* IO-09 system file error - end of file\r\n";
const std::string bad_character = "*ERR* IO-07 bad character in input field\r\n";
const std::string read_only = "*ERR* IO-30 i/o operation not consistent with file attributes\r\n";

// Names each instance of a table of cases after its row.
struct ByName {
    template <class Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& row) const {
        return row.param.name;
    }
};

class TabconvTest : public StudyTest {
protected:
    // Every file of the study folder, by name, holds exactly these bytes.
    void expect_files(const std::map<std::string, std::string>& expected) const {
        const std::map<std::string, std::string> actual = all_files();
        std::vector<std::string> actual_names;
        std::vector<std::string> expected_names;
        for (const auto& [name, bytes] : actual) actual_names.push_back(name);
        for (const auto& [name, bytes] : expected) expected_names.push_back(name);
        ASSERT_EQ(actual_names, expected_names);
        for (const auto& [name, bytes] : expected) EXPECT_EQ(actual.at(name), bytes) << name;
    }
};

TEST_F(TabconvTest, CasesAfterAFailedConversionAreNotConverted) {
    // The second table ends after two of its three row lines.
    const std::string list = case_list(" 3", {"0.25", "0.50", "0.75"});
    const std::string short_table = lines({title, row_1, row_2});
    write_file("re-re.d", list);
    write_file("ff25.32", example_table);
    write_file("ff50.32", short_table);
    write_file("ff75.32", example_table);

    EXPECT_EQ(run(tabconv_program), header_echo("3") +
                                        case_echo("0.25", "ff25.d", "25\\", "ff25.32", "1ff25.bat") +
                                        case_echo("0.50", "ff50.d", "50\\", "ff50.32", "2ff50.bat") +
                                        case_echo("0.75", "ff75.d", "75\\", "ff75.32", "3ff75.bat") +
                                        end_of_file);
    expect_files({{"re-re.d", list},
                  {"ff25.32", example_table},
                  {"ff25_32.csv", example_converted},
                  {"ff50.32", short_table},
                  {"ff50_32.csv", lines({padded(title, 80), "    1,    0.1250,   12.5000",
                                         "    2,    0.2500,   -3.7500"})},
                  {"ff75.32", example_table}});
}

TEST_F(TabconvTest, CasesOfOneStemConvertOneTableIntoOneFile) {
    // Ten labels that differ in columns 1-2 only; from case 10 on the
    // numbered batch name starts with an asterisk.
    const std::string list = case_list("10", {"0.25", "1.25", "2.25", "3.25", "4.25", "5.25", "6.25",
                                              "7.25", "8.25", "9.25"});
    write_file("re-re.d", list);
    write_file("ff25.32", example_table);

    const auto echo = [](const std::string& label, const std::string& numbered_batch_name) {
        return case_echo(label, "ff25.d", "25\\", "ff25.32", numbered_batch_name);
    };
    EXPECT_EQ(run(tabconv_program),
              header_echo("10") + echo("0.25", "1ff25.bat") + echo("1.25", "2ff25.bat") +
                  echo("2.25", "3ff25.bat") + echo("3.25", "4ff25.bat") + echo("4.25", "5ff25.bat") +
                  echo("5.25", "6ff25.bat") + echo("6.25", "7ff25.bat") + echo("7.25", "8ff25.bat") +
                  echo("8.25", "9ff25.bat") + echo("9.25", "*ff25.bat"));
    expect_files({{"re-re.d", list}, {"ff25.32", example_table}, {"ff25_32.csv", example_converted}});
}

TEST_F(TabconvTest, ReadOnlyConvertedTableIsLeftUnchanged) {
    write_file("re-re.d", one_case_list);
    write_file("ff25.32", example_table);
    write_file("ff25_32.csv", old_converted_table);
    namespace fs = std::filesystem;
    const fs::perms readable = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    fs::permissions(folder() / "re-re.d", readable);
    fs::permissions(folder() / "ff25.32", readable);
    fs::permissions(folder() / "ff25_32.csv", readable);

    RunOptions options;
    options.as_unprivileged_user = true;
    EXPECT_EQ(run(tabconv_program, options), one_case_echo + read_only);
    expect_files(
        {{"re-re.d", one_case_list}, {"ff25.32", example_table}, {"ff25_32.csv", old_converted_table}});
}

struct Conversion {
    const char* name;
    std::string result_table;
    std::string converted_table;
    std::string report;  // the last console line; empty when the run ends normally
};

void PrintTo(const Conversion& row, std::ostream* out) { *out << row.name; }

class TabconvConversionTest : public TabconvTest, public ::testing::WithParamInterface<Conversion> {};

TEST_P(TabconvConversionTest, ConvertsTheResultTable) {
    const Conversion& conversion = GetParam();
    write_file("re-re.d", one_case_list);
    write_file("ff25.32", conversion.result_table);

    EXPECT_EQ(run(tabconv_program), one_case_echo + conversion.report);
    expect_files({{"re-re.d", one_case_list},
                  {"ff25.32", conversion.result_table},
                  {"ff25_32.csv", conversion.converted_table}});
}

const std::string long_title = "    1 " + std::string(73, 'T') + "|" + "cut off";
const std::string long_title_shown = "    1 " + std::string(73, 'T') + "|";

INSTANTIATE_TEST_SUITE_P(
    Tables, TabconvConversionTest,
    ::testing::Values(
        Conversion{"ThreeRowLines", example_table, example_converted, ""},
        Conversion{"RowLinesAfterTheCountIgnored",
                   example_table + lines({"    4    9.9999    9.9999", "    5    9.9999    9.9999"}),
                   example_converted, ""},
        Conversion{"FewerRowLinesThanTheCount", lines({title, row_1, row_2}),
                   lines({padded(title, 80), "    1,    0.1250,   12.5000", "    2,    0.2500,   -3.7500"}),
                   end_of_file},
        Conversion{"TitleCutAfterColumn80", lines({long_title, row_1}),
                   lines({long_title_shown, "    1,    0.1250,   12.5000"}), ""},
        // A row line read as if padded with blanks; columns after 25 ignored.
        Conversion{"ShortAndLongRowLines",
                   lines({"    3 Title", "    1", "    2    0.5000", "    3    0.1250   12.5000 extra"}),
                   lines({padded("    3 Title", 80), "    1,          ,          ",
                          "    2,    0.5000,          ", "    3,    0.1250,   12.5000"}),
                   ""},
        // Blanks in a row number field are ignored; all blanks read 0.
        Conversion{"RowNumbersWithBlanks",
                   lines({"    3 Title", " 1 2 " "    0.1250" "   12.5000", "     " "    0.2500" "   -3.7500",
                          "-7   " "    1.0000" "    0.0000"}),
                   lines({padded("    3 Title", 80), "   12,    0.1250,   12.5000",
                          "    0,    0.2500,   -3.7500", "   -7,    1.0000,    0.0000"}),
                   ""},
        Conversion{"ValueFieldsCopiedAsTheyAre",
                   lines({"    2 Title", "    1" "ab,cd  xyz" "1,2,3     ",
                          "    2" "\x83\x65\x83\x58  ,   " "x,y,z,,,,,"}),
                   lines({padded("    2 Title", 80), "    1,ab,cd  xyz,1,2,3     ",
                          "    2,\x83\x65\x83\x58  ,   ,x,y,z,,,,,"}),
                   ""},
        Conversion{"CommaInRowNumber", lines({title, row_1, "  1,2    0.2500   -3.7500", row_3}),
                   lines({padded(title, 80), "    1,    0.1250,   12.5000"}), bad_character},
        Conversion{"CountZero", lines({"    0 Title", row_1}), lines({padded("    0 Title", 80)}), ""},
        Conversion{"CountNegative", lines({"   -2 Title", row_1}), lines({padded("   -2 Title", 80)}), ""},
        // Columns 1-5 blank: the 3 in column 6 is part of the title only.
        Conversion{"CountFromColumn6", lines({"     3 Title", row_1, row_2, row_3}),
                   lines({padded("     3 Title", 80)}), ""},
        Conversion{"CountWithDecimalPoint", lines({"  3.0 Title", row_1, row_2, row_3}),
                   lines({padded("  3.0 Title", 80)}), bad_character},
        Conversion{"CountWithLetter", lines({"   3A Title", row_1, row_2, row_3}),
                   lines({padded("   3A Title", 80)}), bad_character}),
    ByName{});

// A result table without a title line: the run stops when line 1 is read,
// after the converted table was opened.
struct MissingTitle {
    const char* name;
    std::optional<std::string> result_table;   // none: the file does not exist
    std::optional<std::string> old_converted;  // none: the file does not exist
};

void PrintTo(const MissingTitle& row, std::ostream* out) { *out << row.name; }

class TabconvMissingTitleTest : public TabconvTest, public ::testing::WithParamInterface<MissingTitle> {};

TEST_P(TabconvMissingTitleTest, ConvertedTableIsOpenedButNotWritten) {
    const MissingTitle& missing = GetParam();
    write_file("re-re.d", one_case_list);
    if (missing.result_table) write_file("ff25.32", *missing.result_table);
    if (missing.old_converted) write_file("ff25_32.csv", *missing.old_converted);

    EXPECT_EQ(run(tabconv_program), one_case_echo + end_of_file);
    expect_files({{"re-re.d", one_case_list},
                  {"ff25.32", ""},
                  {"ff25_32.csv", missing.old_converted.value_or("")}});
}

INSTANTIATE_TEST_SUITE_P(
    Tables, TabconvMissingTitleTest,
    ::testing::Values(MissingTitle{"MissingTableNewConverted", std::nullopt, std::nullopt},
                      MissingTitle{"MissingTableOldConverted", std::nullopt, old_converted_table},
                      MissingTitle{"EmptyTableNewConverted", "", std::nullopt},
                      MissingTitle{"EmptyTableOldConverted", "", old_converted_table}),
    ByName{});

// Names of the result table and the converted table that a label gives. A
// stem of six characters or more loses the end of ".32"; the file under the
// full name is not touched.
struct TableNames {
    const char* name;
    std::string label;
    std::string echo;  // the case record
    std::string result_table_name;
    std::string converted_table_name;
    std::string untouched_name;  // empty: none
};

void PrintTo(const TableNames& row, std::ostream* out) { *out << row.name; }

class TabconvNamesTest : public TabconvTest, public ::testing::WithParamInterface<TableNames> {};

TEST_P(TabconvNamesTest, ConvertsTheTableOfTheCase) {
    const TableNames& names = GetParam();
    const std::string list = case_list("1", {names.label});
    const std::string untouched_table = lines({"    1 not this table", "    9    9.9999    9.9999"});
    write_file("re-re.d", list);
    write_file(names.result_table_name, example_table);
    std::map<std::string, std::string> expected{{"re-re.d", list},
                                                {names.result_table_name, example_table},
                                                {names.converted_table_name, example_converted}};
    if (!names.untouched_name.empty()) {
        write_file(names.untouched_name, untouched_table);
        expected[names.untouched_name] = untouched_table;
    }

    EXPECT_EQ(run(tabconv_program), header_echo("1") + names.echo);
    expect_files(expected);
}

INSTANTIATE_TEST_SUITE_P(
    Stems, TabconvNamesTest,
    ::testing::Values(
        // Two blanks in front keep columns 1-2 out of the stem 1.5.
        TableNames{"StemWithFullStop", "  1.5",
                   case_echo("  1.5", "ff1.5.d", "1.5\\", "ff1.5.32", "1ff1.5.bat"), "ff1.5.32",
                   "ff1_5_32.csv", ""},
        TableNames{"EmptyStem", "13", case_echo("13", "ff.d", "\\", "ff.32", "1ff.bat"), "ff.32", "ff_32.csv",
                   ""},
        // Only the full stop is replaced: blanks stay in both names.
        TableNames{"BlankInside", "0.2 5",
                   case_echo("0.2 5", "ff2 5.d", "2 5\\", "ff2 5.32", "1ff2 5.bat"), "ff2 5.32",
                   "ff2 5_32.csv", ""},
        // Nine blanks and 5: a stem of seven blanks and 5, cut to ff, seven
        // blanks and 5.
        TableNames{"RightJustifiedLabel", "         5",
                   case_echo("         5", "ff       5.d", "       5\\", "ff       5.3", "1ff       5."),
                   "ff       5", "ff       5.csv", "ff       5.32"},
        TableNames{"FiveCharacters", "0.12345",
                   case_echo("0.12345", "ff12345.d", "12345\\", "ff12345.32", "1ff12345.bat"), "ff12345.32",
                   "ff12345_32.csv", ""},
        TableNames{"SixCharacters", "0.123456",
                   case_echo("0.123456", "ff123456.d", "123456\\", "ff123456.32", "1ff123456.ba"),
                   "ff123456.3", "ff123456_3.csv", "ff123456.32"},
        TableNames{"EightCharacters", "0.12345678",
                   case_echo("0.12345678", "ff12345678.d", "12345678\\", "ff12345678.3", "1ff12345678."),
                   "ff12345678", "ff12345678.csv", "ff12345678.32"}),
    ByName{});

struct NoCases {
    const char* name;
    std::string count_field;
    std::string count_shown;
};

void PrintTo(const NoCases& row, std::ostream* out) { *out << row.name; }

class TabconvNoCasesTest : public TabconvTest, public ::testing::WithParamInterface<NoCases> {};

TEST_P(TabconvNoCasesTest, NoTableIsOpened) {
    // The label lines after the count are not read: the label 5 would stop
    // the run.
    const std::string list = case_list(GetParam().count_field, {"5", "0.25"});
    write_file("re-re.d", list);
    write_file("ff25.32", example_table);

    EXPECT_EQ(run(tabconv_program), header_echo(GetParam().count_shown));
    expect_files({{"re-re.d", list}, {"ff25.32", example_table}});
}

INSTANTIATE_TEST_SUITE_P(Counts, TabconvNoCasesTest,
                         ::testing::Values(NoCases{"Blank", "  ", "0"}, NoCases{"Zero", "0", "0"},
                                           NoCases{"Negative", "-5", "-5"}),
                         ByName{});

}  // namespace
}  // namespace study_testing
