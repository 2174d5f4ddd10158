// The case list phase of casegen, tabconv and dirgen, end to end: what each
// program makes of re-re.d and of each case label, what it echoes on the
// console, which report stops it, and what it leaves on disk.
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/study_fixture.h"
#include "tests/support/study_names.h"

namespace study_testing {
namespace {

using Files = std::map<std::string, std::string>;

// Report lines.
const std::string end_of_file = "*ERR* IO-09 system file error - end of file";
const std::string bad_character = "*ERR* IO-07 bad character in input field";
const std::string internal_file_full = "*ERR* IO-12 internal file is full";
const std::string range_exceeded = "*ERR* IO-38 range exceeded converting character data to floating-point";
const std::string invalid_repeat = "*ERR* FM-07 invalid repeat specification";
const std::string record_too_large =
    "*ERR* IO-27 formatted record or format edit descriptor is too large for record size";
const std::string invalid_width = "*ERR* FM-15 invalid field width specification";

// casegen's progress messages.
const std::string reading_ff_d(study_support::progress_messages[0]);
const std::string casegen_messages = [] {
    std::string bytes;
    for (const std::string_view message : study_support::progress_messages) {
        bytes += std::string(message) + "\r\n";
    }
    return bytes;
}();

// dirgen's two batches.
const std::string folder_batch(study_support::folder_batch_name);
const std::string copy_batch(study_support::copy_batch_name);
const std::string batch_head = lines({"@echo off", "@rem ZUNO BAT file"});

const std::string header_1 = "Plate study, series A";
const std::string header_2 = "load set 3";
const std::string seven_blanks(7, ' ');

// Lines ended by CR LF, from a list built at run time.
std::string record_lines(const std::vector<std::string>& each) {
    std::string bytes;
    for (const std::string& line : each) bytes += line + "\r\n";
    return bytes;
}

// A case list: the two header lines, the count field, the label lines.
std::string case_list(const std::string& count_field, const std::vector<std::string>& label_lines) {
    std::vector<std::string> each = {header_1, header_2, count_field};
    each.insert(each.end(), label_lines.begin(), label_lines.end());
    return record_lines(each);
}

// A console record of 12-column fields, each piece as it shows in its field.
std::string echo(std::initializer_list<std::string> fields) {
    std::string record;
    for (const std::string& field : fields) record += padded(field, 12);
    return record;
}

// The header echo with the count as it is shown.
std::string tabconv_header(const std::string& count) {
    return lines({padded(header_1, 80), padded(header_2, 80), right(count, 12)});
}
std::string dirgen_header(const std::string& count) {
    return lines({padded(header_1, 40), padded(header_2, 40), right(count, 12)});
}

// casegen's templates for a run that goes through: a solver input template
// with a one-line section chain and a value line, no batch template (it is
// created empty) and a file list template with the two keys that take the
// case's input name.
const std::string solver_template = lines({"MATE", "MATE", "END", "MTRX", "MTRX"});
const std::string file_list_template = lines({"  5 =", "999 ="});

class CaseListTest : public StudyTest {
protected:
    void write_case_list(const std::string& bytes) const { write_file("re-re.d", bytes); }
};

// ---------------------------------------------------------------------------
// One label, all three programs.

// What casegen writes for a label it can name, run with that label on two
// case lines so that both group batch change-folder forms appear.
struct CasegenFiles {
    std::string input_path;  // as it lies on disk, '/' between folders
    std::string batch_path;
    std::string filelist_path;
    std::string input_name;  // as the file list shows it
    std::string cd_first;    // the change-folder record of case 1, without its padding
    std::string cd_later;    // of case 2
    std::string value;       // columns 21-30 of the value line
};

struct LabelCase {
    std::string name;
    std::string line;  // the label line as typed
    std::string casegen_stop;  // the report, or empty when casegen names the case
    CasegenFiles casegen = {};
    std::string tabconv_echo;  // empty when the names or the value stop tabconv
    // After a good case list the missing result table is made empty by its
    // open and its first read ends the run: the report, the table's name
    // and its converted table's name.
    std::string tabconv_stop;
    std::string tabconv_table = {};
    std::string tabconv_csv = {};
    std::string dirgen_echo;
    std::string dirgen_stop;  // empty for a normal end
    std::string dirgen_mkdir = {};
    std::string dirgen_copy = {};
    friend void PrintTo(const LabelCase& label_case, std::ostream* out) { *out << label_case.name; }
};

class CaseListLabelTest : public CaseListTest, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(CaseListLabelTest, Casegen) {
    const LabelCase& label = GetParam();
    const std::string list = case_list("2", {label.line, label.line});
    write_case_list(list);
    if (!label.casegen_stop.empty()) {
        EXPECT_EQ(run(casegen_program), lines({label.casegen_stop}));
        EXPECT_EQ(all_files(), (Files{{"re-re.d", list}}));
        return;
    }
    const CasegenFiles& names = label.casegen;
    write_file("ff.d", solver_template);
    write_file("ff_filelist.d", file_list_template);
    make_folder(names.input_path.substr(0, names.input_path.find('/')));

    EXPECT_EQ(run(casegen_program), casegen_messages);
    const std::string input_name_less_one = names.input_name.substr(0, names.input_name.size() - 1);
    EXPECT_EQ(all_files(),
              (Files{{"re-re.d", list},
                     {"ff.d", solver_template},
                     {"ff.bat", ""},
                     {"ff_filelist.d", file_list_template},
                     {"work.txt", lines({padded("END", 80)})},
                     {names.input_path,
                      lines({"MATE", "MATE", "END", "MTRX", padded("MTRX", 20) + names.value})},
                     {names.batch_path, ""},
                     {names.filelist_path,
                      lines({"  5 =" + names.input_name, "999 =" + input_name_less_one})},
                     {"ff_GROUP.bat", lines({"@echo on", padded(names.cd_first, 13), "call FF.bat",
                                             padded(names.cd_later, 13), "call FF.bat"})}}));
}

TEST_P(CaseListLabelTest, Tabconv) {
    const LabelCase& label = GetParam();
    const std::string list = case_list("1", {label.line});
    write_case_list(list);
    const std::string echoed = label.tabconv_echo.empty() ? "" : lines({label.tabconv_echo});
    EXPECT_EQ(run(tabconv_program), tabconv_header("1") + echoed + lines({label.tabconv_stop}));
    Files expected = {{"re-re.d", list}};
    if (!label.tabconv_table.empty()) {
        expected[label.tabconv_table] = "";
        expected[label.tabconv_csv] = "";
    }
    EXPECT_EQ(all_files(), expected);
}

TEST_P(CaseListLabelTest, Dirgen) {
    const LabelCase& label = GetParam();
    const std::string list = case_list("1", {label.line});
    write_case_list(list);
    const std::string echoed = label.dirgen_echo.empty() ? "" : lines({label.dirgen_echo});
    const std::string stop = label.dirgen_stop.empty() ? "" : lines({label.dirgen_stop});
    EXPECT_EQ(run(dirgen_program), dirgen_header("1") + echoed + stop);
    Files expected = {{"re-re.d", list}};
    if (!label.dirgen_echo.empty()) {
        const std::string mkdir = label.dirgen_mkdir.empty() ? "" : lines({label.dirgen_mkdir});
        const std::string copy = label.dirgen_copy.empty() ? "" : lines({label.dirgen_copy});
        expected[folder_batch] = batch_head + mkdir;
        expected[copy_batch] = batch_head + copy;
    }
    EXPECT_EQ(all_files(), expected);
}

// The result table name "ff3456789." as the file system keeps it: Windows
// drops the dot that ends a file name.
#ifdef _WIN32
const std::string table_ending_in_a_dot = "ff3456789";
#else
const std::string table_ending_in_a_dot = "ff3456789.";
#endif

INSTANTIATE_TEST_SUITE_P(
    Labels, CaseListLabelTest,
    ::testing::Values(
        LabelCase{.name = "Label5",
                  .line = "5",
                  .casegen_stop = invalid_repeat,
                  .tabconv_echo = "",
                  .tabconv_stop = internal_file_full,
                  .dirgen_echo = "",
                  .dirgen_stop = internal_file_full},
        LabelCase{.name = "Label13",
                  .line = "13",
                  .casegen_stop = invalid_repeat,
                  .tabconv_echo = echo({"  13", "ff.d", "\\", "ff.32", "1ff.bat"}),
                  .tabconv_stop = end_of_file,
                  .tabconv_table = "ff.32",
                  .tabconv_csv = "ff_32.csv",
                  .dirgen_echo = echo({"  13", "ff.d", "\\", "ff.32"}),
                  .dirgen_stop = invalid_width},
        LabelCase{.name = "Label999",
                  .line = "999",
                  .casegen_stop = "",
                  .casegen = {.input_path = "9/ff9.d",
                              .batch_path = "9/ff.bat",
                              .filelist_path = "9/ff_filelist.d",
                              .input_name = "ff9.d",
                              .cd_first = "CD 9",
                              .cd_later = "CD ..\\9",
                              .value = " 999.00000"},
                  .tabconv_echo = echo({"  999", "ff9.d", "9\\", "ff9.32", "1ff9.bat"}),
                  .tabconv_stop = end_of_file,
                  .tabconv_table = "ff9.32",
                  .tabconv_csv = "ff9_32.csv",
                  .dirgen_echo = echo({"  999", "ff9.d", "9\\", "ff9.32"}),
                  .dirgen_stop = "",
                  .dirgen_mkdir = "@mkdir 9",
                  .dirgen_copy = "@copy 9\\ff9.32"},
        LabelCase{.name = "Label1_5",
                  .line = "1.5",
                  .casegen_stop = "",
                  .casegen = {.input_path = "5/ff5.d",
                              .batch_path = "5/ff.bat",
                              .filelist_path = "5/ff_filelist.d",
                              .input_name = "ff5.d",
                              .cd_first = "CD 5",
                              .cd_later = "CD ..\\5",
                              .value = "   1.50000"},
                  .tabconv_echo = echo({"  1.5", "ff5.d", "5\\", "ff5.32", "1ff5.bat"}),
                  .tabconv_stop = end_of_file,
                  .tabconv_table = "ff5.32",
                  .tabconv_csv = "ff5_32.csv",
                  .dirgen_echo = echo({"  1.5", "ff5.d", "5\\", "ff5.32"}),
                  .dirgen_stop = "",
                  .dirgen_mkdir = "@mkdir 5",
                  .dirgen_copy = "@copy 5\\ff5.32"},
        LabelCase{.name = "Label0_25",
                  .line = "0.25",
                  .casegen_stop = "",
                  .casegen = {.input_path = "25/ff25.d",
                              .batch_path = "25/ff.bat",
                              .filelist_path = "25/ff_filelist.d",
                              .input_name = "ff25.d",
                              .cd_first = "CD 25",
                              .cd_later = "CD ..\\25",
                              .value = "   0.25000"},
                  .tabconv_echo = echo({"  0.25", "ff25.d", "25\\", "ff25.32", "1ff25.bat"}),
                  .tabconv_stop = end_of_file,
                  .tabconv_table = "ff25.32",
                  .tabconv_csv = "ff25_32.csv",
                  .dirgen_echo = echo({"  0.25", "ff25.d", "25\\", "ff25.32"}),
                  .dirgen_stop = "",
                  .dirgen_mkdir = "@mkdir 25",
                  .dirgen_copy = "@copy 25\\ff25.32"},
        LabelCase{.name = "TwoBlanksThen101",
                  .line = "  101",
                  .casegen_stop = "",
                  .casegen = {.input_path = "101/ff101.d",
                              .batch_path = "101/ff.bat",
                              .filelist_path = "101/ff_filelist.d",
                              .input_name = "ff101.d",
                              .cd_first = "CD 101",
                              .cd_later = "CD ..\\101",
                              .value = " 101.00000"},
                  .tabconv_echo = echo({"    101", "ff101.d", "101\\", "ff101.32", "1ff101.bat"}),
                  .tabconv_stop = end_of_file,
                  .tabconv_table = "ff101.32",
                  .tabconv_csv = "ff101_32.csv",
                  .dirgen_echo = echo({"    101", "ff101.d", "101\\", "ff101.32"}),
                  .dirgen_stop = "",
                  .dirgen_mkdir = "@mkdir 101",
                  .dirgen_copy = "@copy 101\\ff101.32"},
        // The longest stem casegen takes: its file list path is exactly 20
        // characters; the value does not fit F10.5.
        LabelCase{.name = "Label12345678",
                  .line = "12345678",
                  .casegen_stop = "",
                  .casegen = {.input_path = "345678/ff345678.d",
                              .batch_path = "345678/ff.bat",
                              .filelist_path = "345678/ff_filelist.d",
                              .input_name = "ff345678.d",
                              .cd_first = "CD 345678",
                              .cd_later = "CD ..\\345678",
                              .value = "**********"},
                  .tabconv_echo =
                      echo({"  12345678", "ff345678.d", "345678\\", "ff345678.32", "1ff345678.ba"}),
                  .tabconv_stop = end_of_file,
                  .tabconv_table = "ff345678.3",
                  .tabconv_csv = "ff345678_3.csv",
                  .dirgen_echo = echo({"  12345678", "ff345678.d", "345678\\", "ff345678.32"}),
                  .dirgen_stop = "",
                  .dirgen_mkdir = "@mkdir 345678",
                  .dirgen_copy = "@copy 345678\\ff345678.32"},
        LabelCase{.name = "Label123456789",
                  .line = "123456789",
                  .casegen_stop = record_too_large,
                  .tabconv_echo =
                      echo({"  123456789", "ff3456789.d", "3456789\\", "ff3456789.32", "1ff3456789.b"}),
                  .tabconv_stop = end_of_file,
                  .tabconv_table = table_ending_in_a_dot,
                  .tabconv_csv = "ff3456789_.csv",
                  .dirgen_echo = echo({"  123456789", "ff3456789.d", "3456789\\", "ff3456789.32"}),
                  .dirgen_stop = "",
                  .dirgen_mkdir = "@mkdir 3456789",
                  .dirgen_copy = "@copy 3456789\\ff3456789.32"},
        LabelCase{.name = "Label1234567890",
                  .line = "1234567890",
                  .casegen_stop = record_too_large,
                  .tabconv_echo =
                      echo({"  1234567890", "ff34567890.d", "34567890\\", "ff34567890.3", "1ff34567890."}),
                  .tabconv_stop = end_of_file,
                  .tabconv_table = "ff34567890",
                  .tabconv_csv = "ff34567890.csv",
                  .dirgen_echo = echo({"  1234567890", "ff34567890.d", "34567890\\", "ff34567890.3"}),
                  .dirgen_stop = "",
                  .dirgen_mkdir = "@mkdir 34567890",
                  .dirgen_copy = "@copy 34567890\\ff34567890.32"},
        LabelCase{.name = "NineBlanksThen5",
                  .line = "         5",
                  .casegen_stop = record_too_large,
                  .tabconv_echo = echo({"           5", "ff" + seven_blanks + "5.d", seven_blanks + "5\\",
                                        "ff" + seven_blanks + "5.3", "1ff" + seven_blanks + "5."}),
                  .tabconv_stop = end_of_file,
                  .tabconv_table = "ff" + seven_blanks + "5",
                  .tabconv_csv = "ff" + seven_blanks + "5.csv",
                  .dirgen_echo = echo({"           5", "ff" + seven_blanks + "5.d", seven_blanks + "5\\",
                                       "ff" + seven_blanks + "5.3"}),
                  .dirgen_stop = "",
                  .dirgen_mkdir = "@mkdir " + seven_blanks + "5",
                  .dirgen_copy = "@copy " + seven_blanks + "5\\ff" + seven_blanks + "5.32"},
        LabelCase{.name = "AllBlanks",
                  .line = "          ",
                  .casegen_stop = invalid_repeat,
                  .tabconv_echo = "",
                  .tabconv_stop = internal_file_full,
                  .dirgen_echo = "",
                  .dirgen_stop = internal_file_full}),
    [](const ::testing::TestParamInfo<LabelCase>& param) { return param.param.name; });

// Labels with blanks in the stem, tabs, letters, lines past column 10.
INSTANTIATE_TEST_SUITE_P(
    UnusualLabels, CaseListLabelTest,
    ::testing::Values(
        // The names are made before the value is read: a lone letter stops
        // at its names, not at its value.
        LabelCase{.name = "LoneLetter",
                  .line = "x",
                  .casegen_stop = invalid_repeat,
                  .tabconv_echo = "",
                  .tabconv_stop = internal_file_full,
                  .dirgen_echo = "",
                  .dirgen_stop = internal_file_full},
        // Names made, then the value stops the run before the echo record.
        LabelCase{.name = "LettersBeforeStem",
                  .line = "xx25",
                  .casegen_stop = bad_character,
                  .tabconv_echo = "",
                  .tabconv_stop = bad_character,
                  .dirgen_echo = "",
                  .dirgen_stop = bad_character},
        LabelCase{.name = "TwoDecimalPoints",
                  .line = "1..5",
                  .casegen_stop = bad_character,
                  .tabconv_echo = "",
                  .tabconv_stop = bad_character,
                  .dirgen_echo = "",
                  .dirgen_stop = bad_character},
        LabelCase{.name = "ValueOutOfRange",
                  .line = "1E39",
                  .casegen_stop = range_exceeded,
                  .tabconv_echo = "",
                  .tabconv_stop = range_exceeded,
                  .dirgen_echo = "",
                  .dirgen_stop = range_exceeded},
        // A tab is no blank: "5" and a tab end in column 2, an empty stem.
        LabelCase{.name = "TabAfterOneDigit",
                  .line = "5\t",
                  .casegen_stop = invalid_repeat,
                  .tabconv_echo = "",
                  .tabconv_stop = bad_character,
                  .dirgen_echo = "",
                  .dirgen_stop = bad_character},
        LabelCase{.name = "TabInStem",
                  .line = "0.25\t",
                  .casegen_stop = bad_character,
                  .tabconv_echo = "",
                  .tabconv_stop = bad_character,
                  .dirgen_echo = "",
                  .dirgen_stop = bad_character},
        // The blank inside the stem stays; the value reads as 1.25.
        LabelCase{.name = "BlankInsideStem",
                  .line = "1.2 5",
                  .casegen_stop = "",
                  .casegen = {.input_path = "2 5/ff2 5.d",
                              .batch_path = "2 5/ff.bat",
                              .filelist_path = "2 5/ff_filelist.d",
                              .input_name = "ff2 5.d",
                              .cd_first = "CD 2 5",
                              .cd_later = "CD ..\\2 5",
                              .value = "   1.25000"},
                  .tabconv_echo = echo({"  1.2 5", "ff2 5.d", "2 5\\", "ff2 5.32", "1ff2 5.bat"}),
                  .tabconv_stop = end_of_file,
                  .tabconv_table = "ff2 5.32",
                  .tabconv_csv = "ff2 5_32.csv",
                  .dirgen_echo = echo({"  1.2 5", "ff2 5.d", "2 5\\", "ff2 5.32"}),
                  .dirgen_stop = "",
                  .dirgen_mkdir = "@mkdir 2 5",
                  .dirgen_copy = "@copy 2 5\\ff2 5.32"},
        // Column 3 blank: the stem starts with a blank. A file name loses its
        // leading blanks when it is opened, so casegen's files of the stem
        // " 7" lie in the folder 7.
        LabelCase{.name = "BlankInFrontOfStem",
                  .line = "   7",
                  .casegen_stop = "",
                  .casegen = {.input_path = "7/ff 7.d",
                              .batch_path = "7/ff.bat",
                              .filelist_path = "7/ff_filelist.d",
                              .input_name = "ff 7.d",
                              .cd_first = "CD  7",
                              .cd_later = "CD ..\\ 7",
                              .value = "   7.00000"},
                  .tabconv_echo = echo({"     7", "ff 7.d", " 7\\", "ff 7.32", "1ff 7.bat"}),
                  .tabconv_stop = end_of_file,
                  .tabconv_table = "ff 7.32",
                  .tabconv_csv = "ff 7_32.csv",
                  .dirgen_echo = echo({"     7", "ff 7.d", " 7\\", "ff 7.32"}),
                  .dirgen_stop = "",
                  .dirgen_mkdir = "@mkdir  7",
                  .dirgen_copy = "@copy  7\\ff 7.32"},
        // Columns past 10 are never read, letters there included.
        LabelCase{.name = "LetterPastColumn10",
                  .line = "0.25      xyz",
                  .casegen_stop = "",
                  .casegen = {.input_path = "25/ff25.d",
                              .batch_path = "25/ff.bat",
                              .filelist_path = "25/ff_filelist.d",
                              .input_name = "ff25.d",
                              .cd_first = "CD 25",
                              .cd_later = "CD ..\\25",
                              .value = "   0.25000"},
                  .tabconv_echo = echo({"  0.25", "ff25.d", "25\\", "ff25.32", "1ff25.bat"}),
                  .tabconv_stop = end_of_file,
                  .tabconv_table = "ff25.32",
                  .tabconv_csv = "ff25_32.csv",
                  .dirgen_echo = echo({"  0.25", "ff25.d", "25\\", "ff25.32"}),
                  .dirgen_stop = "",
                  .dirgen_mkdir = "@mkdir 25",
                  .dirgen_copy = "@copy 25\\ff25.32"},
        LabelCase{.name = "DigitsPastColumn10",
                  .line = "0.123456789",
                  .casegen_stop = record_too_large,
                  .tabconv_echo =
                      echo({"  0.12345678", "ff12345678.d", "12345678\\", "ff12345678.3", "1ff12345678."}),
                  .tabconv_stop = end_of_file,
                  .tabconv_table = "ff12345678",
                  .tabconv_csv = "ff12345678.csv",
                  .dirgen_echo = echo({"  0.12345678", "ff12345678.d", "12345678\\", "ff12345678.3"}),
                  .dirgen_stop = "",
                  .dirgen_mkdir = "@mkdir 12345678",
                  .dirgen_copy = "@copy 12345678\\ff12345678.32"}),
    [](const ::testing::TestParamInfo<LabelCase>& param) { return param.param.name; });

// ---------------------------------------------------------------------------
// The count field. The file holds as many labels as the count should give,
// 0.01, 0.02, ..., then a line that stops every program if it is read.

struct CountCase {
    std::string name;
    std::string field;   // line 3
    int cases;           // -1: the field is no number
    std::string shown;   // the count as tabconv and dirgen echo it
    friend void PrintTo(const CountCase& count_case, std::ostream* out) { *out << count_case.name; }
};

// The stem of case i: its two digits.
std::string stem_of(int index) {
    return {static_cast<char>('0' + index / 10), static_cast<char>('0' + index % 10)};
}

class CaseListCountTest : public CaseListTest, public ::testing::WithParamInterface<CountCase> {
protected:
    void SetUp() override {
        CaseListTest::SetUp();
        std::vector<std::string> label_lines;
        for (int index = 1; index <= GetParam().cases; ++index) label_lines.push_back("0." + stem_of(index));
        label_lines.push_back("xx");
        list_ = case_list(GetParam().field, label_lines);
        write_case_list(list_);
    }

    bool is_number() const { return GetParam().cases >= 0; }

    std::string list_;
};

TEST_P(CaseListCountTest, Casegen) {
    if (!is_number()) {
        EXPECT_EQ(run(casegen_program), lines({bad_character}));
        EXPECT_EQ(all_files(), (Files{{"re-re.d", list_}}));
        return;
    }
    // The case list has been read whole; the missing ff.d is then made and
    // its first read fails.
    EXPECT_EQ(run(casegen_program), lines({reading_ff_d, end_of_file}));
    EXPECT_EQ(all_files(), (Files{{"re-re.d", list_}, {"ff.d", ""}, {"work.txt", ""}}));
}

TEST_P(CaseListCountTest, Tabconv) {
    if (!is_number()) {
        EXPECT_EQ(run(tabconv_program), lines({bad_character}));
        EXPECT_EQ(all_files(), (Files{{"re-re.d", list_}}));
        return;
    }
    std::string expected = tabconv_header(GetParam().shown);
    for (int index = 1; index <= GetParam().cases; ++index) {
        const std::string stem = stem_of(index);
        // The case index in one column: an asterisk from case 10 on.
        const std::string number = index < 10 ? stem.substr(1) : "*";
        expected += lines({echo({"  0." + stem, "ff" + stem + ".d", stem + "\\", "ff" + stem + ".32",
                                 number + "ff" + stem + ".bat"})});
    }
    Files files = {{"re-re.d", list_}};
    if (GetParam().cases > 0) {
        // The first case's result table is missing: made empty, then read.
        expected += lines({end_of_file});
        files["ff01.32"] = "";
        files["ff01_32.csv"] = "";
    }
    EXPECT_EQ(run(tabconv_program), expected);
    EXPECT_EQ(all_files(), files);
}

TEST_P(CaseListCountTest, Dirgen) {
    if (!is_number()) {
        EXPECT_EQ(run(dirgen_program), lines({bad_character}));
        EXPECT_EQ(all_files(), (Files{{"re-re.d", list_}}));
        return;
    }
    std::string expected = dirgen_header(GetParam().shown);
    std::string make_folder_lines = batch_head;
    std::string copy_lines = batch_head;
    for (int index = 1; index <= GetParam().cases; ++index) {
        const std::string stem = stem_of(index);
        expected += lines({echo({"  0." + stem, "ff" + stem + ".d", stem + "\\", "ff" + stem + ".32"})});
        make_folder_lines += lines({"@mkdir " + stem});
        copy_lines += lines({"@copy " + stem + "\\ff" + stem + ".32"});
    }
    EXPECT_EQ(run(dirgen_program), expected);
    EXPECT_EQ(all_files(),
              (Files{{"re-re.d", list_}, {folder_batch, make_folder_lines}, {copy_batch, copy_lines}}));
}

INSTANTIATE_TEST_SUITE_P(
    Counts, CaseListCountTest,
    ::testing::Values(CountCase{"TwoBlanks", "  ", 0, "0"},
                      CountCase{"Zero", "0", 0, "0"},
                      CountCase{"MinusFive", "-5", 0, "-5"},
                      CountCase{"Three", "3", 3, "3"},
                      CountCase{"BlankThenThree", " 3", 3, "3"},
                      CountCase{"ThreeThenBlank", "3 ", 3, "3"},
                      CountCase{"PlusThree", "+3", 3, "3"},
                      CountCase{"ThreeColumns100ReadsAs10", "100", 10, "10"},
                      CountCase{"NinetyNine", "99", 99, "99"},
                      CountCase{"Letter", "x1", -1, ""},
                      CountCase{"DecimalPoint", "1.", -1, ""},
                      CountCase{"SignWithoutDigit", "- ", -1, ""}),
    [](const ::testing::TestParamInfo<CountCase>& param) { return param.param.name; });

// ---------------------------------------------------------------------------
// A case list that is missing or ends early: each program stops with the
// end-of-file report after what it echoed so far and leaves no file but
// re-re.d behind.

struct ShortListCase {
    std::string name;
    std::optional<std::string> bytes;  // none: there is no re-re.d
    std::string casegen;               // the console bytes of each program
    std::string tabconv;
    std::string dirgen;
    friend void PrintTo(const ShortListCase& short_case, std::ostream* out) { *out << short_case.name; }
};

class CaseListShortTest : public CaseListTest, public ::testing::WithParamInterface<ShortListCase> {
protected:
    void SetUp() override {
        CaseListTest::SetUp();
        if (GetParam().bytes) write_case_list(*GetParam().bytes);
    }

    // re-re.d as it was, or made empty by the open when it was missing.
    Files left_behind() const { return {{"re-re.d", GetParam().bytes.value_or("")}}; }
};

TEST_P(CaseListShortTest, Casegen) {
    EXPECT_EQ(run(casegen_program), GetParam().casegen);
    EXPECT_EQ(all_files(), left_behind());
}

TEST_P(CaseListShortTest, Tabconv) {
    EXPECT_EQ(run(tabconv_program), GetParam().tabconv);
    EXPECT_EQ(all_files(), left_behind());
}

TEST_P(CaseListShortTest, Dirgen) {
    EXPECT_EQ(run(dirgen_program), GetParam().dirgen);
    EXPECT_EQ(all_files(), left_behind());
}

const std::string tabconv_echo_25 = echo({"  0.25", "ff25.d", "25\\", "ff25.32", "1ff25.bat"});
const std::string tabconv_echo_50 = echo({"  0.50", "ff50.d", "50\\", "ff50.32", "2ff50.bat"});
const std::string dirgen_echo_25 = echo({"  0.25", "ff25.d", "25\\", "ff25.32"});
const std::string dirgen_echo_50 = echo({"  0.50", "ff50.d", "50\\", "ff50.32"});

INSTANTIATE_TEST_SUITE_P(
    ShortLists, CaseListShortTest,
    ::testing::Values(
        ShortListCase{"Missing", std::nullopt, lines({end_of_file}), lines({end_of_file}),
                      lines({end_of_file})},
        ShortListCase{"Empty", "", lines({end_of_file}), lines({end_of_file}), lines({end_of_file})},
        ShortListCase{"OneHeaderLine", lines({header_1}), lines({end_of_file}), lines({end_of_file}),
                      lines({end_of_file})},
        // The header echo comes after the count has been read.
        ShortListCase{"NoCountLine", lines({header_1, header_2}), lines({end_of_file}), lines({end_of_file}),
                      lines({end_of_file})},
        ShortListCase{"TwoOfThreeLabels", case_list("3", {"0.25", "0.50"}), lines({end_of_file}),
                      tabconv_header("3") + lines({tabconv_echo_25, tabconv_echo_50, end_of_file}),
                      dirgen_header("3") + lines({dirgen_echo_25, dirgen_echo_50, end_of_file})},
        // A label that cannot be named stops the run in its turn, after the
        // echo of the cases before it.
        ShortListCase{"SecondLabelUnnamed", case_list("3", {"0.25", "5", "0.75"}), lines({invalid_repeat}),
                      tabconv_header("3") + lines({tabconv_echo_25, internal_file_full}),
                      dirgen_header("3") + lines({dirgen_echo_25, internal_file_full})},
        ShortListCase{"SecondLabelNoNumber", case_list("3", {"0.25", "0.5x", "0.75"}), lines({bad_character}),
                      tabconv_header("3") + lines({tabconv_echo_25, bad_character}),
                      dirgen_header("3") + lines({dirgen_echo_25, bad_character})}),
    [](const ::testing::TestParamInfo<ShortListCase>& param) { return param.param.name; });

// LF line ends and a last line without any line end read as CR LF lines do.
TEST_F(CaseListTest, LfLinesAndOpenLastLineReadAsRecords) {
    const std::string list = header_1 + "\n" + header_2 + "\n2\n0.25\n0.50";
    write_case_list(list);
    EXPECT_EQ(run(dirgen_program), dirgen_header("2") + lines({dirgen_echo_25, dirgen_echo_50}));
    EXPECT_EQ(all_files(),
              (Files{{"re-re.d", list},
                     {folder_batch, batch_head + lines({"@mkdir 25", "@mkdir 50"})},
                     {copy_batch, batch_head + lines({"@copy 25\\ff25.32", "@copy 50\\ff50.32"})}}));
}

#ifndef _WIN32
// A case list that is a symbolic link to a file in a missing folder: the
// open follows the link as the system does, and the cause the target
// cannot be made for is reported. It once crashed every program.
TEST_F(CaseListTest, LinkToAFileInAMissingFolderIsReportedByEveryProgram) {
    std::filesystem::create_symlink("/nonexistent/x", folder() / "re-re.d");
    for (const std::string& program : {casegen_program, tabconv_program, dirgen_program}) {
        SCOPED_TRACE(program);
        EXPECT_EQ(run(program), lines({"*ERR* IO-09 system file error - No such file or directory"}));
        EXPECT_EQ(all_files(), Files{});
    }
}
#endif

// ---------------------------------------------------------------------------
// Header lines: bytes as they are, cut to 80 columns; dirgen shows 40.

class CaseListHeaderTest : public CaseListTest {
protected:
    void SetUp() override {
        CaseListTest::SetUp();
        write_case_list(record_lines({long_header_1, header_2_sjis, "0"}));
    }

    // 86 bytes: "作成" in columns 40-43, then 40 x's and "END".
    const std::string long_header_1 = padded("Plate", 39) + "\x8d\xec\x90\xac" + std::string(40, 'x') + "END";
    // "フォルダ作成" (12 bytes) and a text.
    const std::string header_2_sjis = "\x83\x74\x83\x48\x83\x8b\x83\x5f\x8d\xec\x90\xac list";
};

TEST_F(CaseListHeaderTest, TabconvEchoesEightyColumnsByteForByte) {
    EXPECT_EQ(run(tabconv_program),
              lines({padded("Plate", 39) + "\x8d\xec\x90\xac" + std::string(37, 'x'),
                     padded("\x83\x74\x83\x48\x83\x8b\x83\x5f\x8d\xec\x90\xac list", 80), right("0", 12)}));
}

TEST_F(CaseListHeaderTest, DirgenCutsAtColumn40InsideADoubleByteCharacter) {
    EXPECT_EQ(run(dirgen_program),
              lines({padded("Plate", 39) + "\x8d",
                     padded("\x83\x74\x83\x48\x83\x8b\x83\x5f\x8d\xec\x90\xac list", 40), right("0", 12)}));
}

}  // namespace
}  // namespace study_testing
