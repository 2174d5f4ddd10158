// End-to-end runs of dirgen: the folder creation batch and the copy batch it
// writes from the case list, and its echo of the case list on the console.
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tests/study_fixture.h"
#include "tests/support/study_names.h"

namespace study_testing {
namespace {

const std::string folder_batch(study_support::folder_batch_name);
const std::string copy_batch(study_support::copy_batch_name);

// Header line 1 is longer than the 40 columns echoed, header line 2 shorter
// and holds Shift_JIS bytes ("テスト").
const std::string header_1_shown = "Upper flange study, angle of the ribs in";
const std::string header_1 = header_1_shown + " degrees, run 7";
const std::string header_2 = "\x83\x65\x83\x58\x83\x67 ZUNO";

std::string case_list(const std::string& count_field, const std::vector<std::string>& labels) {
    std::string bytes = lines({header_1, header_2, count_field});
    for (const std::string& label : labels) bytes += label + "\r\n";
    return bytes;
}

// The three header records: both header lines in 40 columns, the count in 12.
std::string header_echo(const std::string& count) {
    return lines({header_1_shown, padded(header_2, 40), right(count, 12)});
}

// One case record: the label after two blanks, then the first 12 characters
// of the input name, the folder prefix and the result name (as given here).
std::string case_echo(const std::string& label, const std::string& input_name,
                      const std::string& folder_prefix, const std::string& result_name) {
    return "  " + padded(label, 10) + padded(input_name, 12) + padded(folder_prefix, 12) +
           padded(result_name, 12) + "\r\n";
}

// A batch: the two header lines, then one line per case.
std::string batch(const std::vector<std::string>& case_lines) {
    std::string bytes = lines({"@echo off", "@rem ZUNO BAT file"});
    for (const std::string& line : case_lines) bytes += line + "\r\n";
    return bytes;
}

// Names each instance of a table of cases after its row.
struct ByName {
    template <class Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& row) const {
        return row.param.name;
    }
};

const std::string fm_15 = "*ERR* FM-15 invalid field width specification\r\n";

class DirgenTest : public StudyTest {
protected:
    std::set<std::string> file_names() const {
        std::set<std::string> names;
        for (const auto& [name, bytes] : all_files()) names.insert(name);
        return names;
    }

    // The study folder holds the case list and exactly the two batches.
    void expect_batches(const std::string& list, const std::string& folder_lines,
                        const std::string& copy_lines) const {
        EXPECT_EQ(file_names(), (std::set<std::string>{"re-re.d", folder_batch, copy_batch}));
        EXPECT_EQ(read_file("re-re.d"), list);
        EXPECT_EQ(read_file(folder_batch), folder_lines);
        EXPECT_EQ(read_file(copy_batch), copy_lines);
    }
};

TEST_F(DirgenTest, WritesOneFolderAndOneCopyLinePerCase) {
    const std::string list = case_list("3", {"0.25", "0.50", "0.75"});
    write_file("re-re.d", list);

    EXPECT_EQ(run(dirgen_program), header_echo("3") +
                                       case_echo("0.25", "ff25.d", "25\\", "ff25.32") +
                                       case_echo("0.50", "ff50.d", "50\\", "ff50.32") +
                                       case_echo("0.75", "ff75.d", "75\\", "ff75.32"));
    expect_batches(list, batch({"@mkdir 25", "@mkdir 50", "@mkdir 75"}),
                   batch({"@copy 25\\ff25.32", "@copy 50\\ff50.32", "@copy 75\\ff75.32"}));
}

TEST_F(DirgenTest, CasesOfOneStemGiveIdenticalLines) {
    const std::string list = case_list(" 2", {"0.25", "1.25"});
    write_file("re-re.d", list);

    EXPECT_EQ(run(dirgen_program), header_echo("2") +
                                       case_echo("0.25", "ff25.d", "25\\", "ff25.32") +
                                       case_echo("1.25", "ff25.d", "25\\", "ff25.32"));
    expect_batches(list, batch({"@mkdir 25", "@mkdir 25"}),
                   batch({"@copy 25\\ff25.32", "@copy 25\\ff25.32"}));
}

TEST_F(DirgenTest, EmptyStemStopsTheRunBeforeItsLines) {
    // The label 13 ends in column 2: its stem is empty. The case after it
    // gets no line either.
    const std::string list = case_list("3", {"0.25", "13", "0.50"});
    write_file("re-re.d", list);

    EXPECT_EQ(run(dirgen_program), header_echo("3") +
                                       case_echo("0.25", "ff25.d", "25\\", "ff25.32") +
                                       case_echo("13", "ff.d", "\\", "ff.32") +
                                       case_echo("0.50", "ff50.d", "50\\", "ff50.32") + fm_15);
    expect_batches(list, batch({"@mkdir 25"}), batch({"@copy 25\\ff25.32"}));
}

TEST_F(DirgenTest, LongerOldBatchesAreCutToTheNewLines) {
    const std::string list = case_list("1", {"0.25"});
    write_file("re-re.d", list);
    const std::string old_lines = lines({"@echo off", "@rem an older and much longer batch file",
                                         "@mkdir 1000000000", "@mkdir 2000000000", "@mkdir 3000000000"});
    write_file(folder_batch, old_lines);
    write_file(copy_batch, old_lines);
    const std::string expected_echo = header_echo("1") + case_echo("0.25", "ff25.d", "25\\", "ff25.32");

    EXPECT_EQ(run(dirgen_program), expected_echo);
    expect_batches(list, batch({"@mkdir 25"}), batch({"@copy 25\\ff25.32"}));

    // A second run gives the same files.
    EXPECT_EQ(run(dirgen_program), expected_echo);
    expect_batches(list, batch({"@mkdir 25"}), batch({"@copy 25\\ff25.32"}));
}

struct NoCases {
    const char* name;
    std::string count_field;
    std::string count_shown;
};

void PrintTo(const NoCases& row, std::ostream* out) { *out << row.name; }

class DirgenNoCasesTest : public DirgenTest, public ::testing::WithParamInterface<NoCases> {};

TEST_P(DirgenNoCasesTest, BatchesHoldTheirHeaderLinesOnly) {
    // The label lines after the count are not read: the label 5 would stop
    // the run.
    const std::string list = case_list(GetParam().count_field, {"5", "0.25"});
    write_file("re-re.d", list);

    EXPECT_EQ(run(dirgen_program), header_echo(GetParam().count_shown));
    expect_batches(list, batch({}), batch({}));
}

INSTANTIATE_TEST_SUITE_P(Counts, DirgenNoCasesTest,
                         ::testing::Values(NoCases{"Blank", "  ", "0"}, NoCases{"Zero", "0", "0"},
                                           NoCases{"Negative", "-5", "-5"}),
                         ByName{});

struct StemLines {
    const char* name;
    std::string label;
    std::string echo;  // the case record
    std::string make_folder_line;
    std::string copy_line;
};

void PrintTo(const StemLines& row, std::ostream* out) { *out << row.name; }

class DirgenStemTest : public DirgenTest, public ::testing::WithParamInterface<StemLines> {};

TEST_P(DirgenStemTest, StemGoesIntoBothLinesAsItIs) {
    const StemLines& stem = GetParam();
    const std::string list = case_list("1", {stem.label});
    write_file("re-re.d", list);

    EXPECT_EQ(run(dirgen_program), header_echo("1") + stem.echo);
    expect_batches(list, batch({stem.make_folder_line}), batch({stem.copy_line}));
}

INSTANTIATE_TEST_SUITE_P(
    Stems, DirgenStemTest,
    ::testing::Values(
        StemLines{"OneCharacter", "999", case_echo("999", "ff9.d", "9\\", "ff9.32"), "@mkdir 9",
                  "@copy 9\\ff9.32"},
        StemLines{"LabelAfterTwoBlanks", "  101", case_echo("  101", "ff101.d", "101\\", "ff101.32"),
                  "@mkdir 101", "@copy 101\\ff101.32"},
        // Ten non-blank columns: the longest stem; the copy line is 28 characters.
        StemLines{"EightCharacters", "1234567890",
                  case_echo("1234567890", "ff34567890.d", "34567890\\", "ff34567890.3"),
                  "@mkdir 34567890", "@copy 34567890\\ff34567890.32"},
        StemLines{"BlankInside", "0.2 5", case_echo("0.2 5", "ff2 5.d", "2 5\\", "ff2 5.32"),
                  "@mkdir 2 5", "@copy 2 5\\ff2 5.32"},
        StemLines{"BlanksInFront", "1.   25", case_echo("1.   25", "ff   25.d", "   25\\", "ff   25.32"),
                  "@mkdir    25", "@copy    25\\ff   25.32"},
        // Nine blanks and 5: a stem of seven blanks and 5.
        StemLines{"RightJustifiedLabel", "         5",
                  case_echo("         5", "ff       5.d", "       5\\", "ff       5.3"),
                  "@mkdir        5", "@copy        5\\ff       5.32"}),
    ByName{});

}  // namespace
}  // namespace study_testing
