// End-to-end tests of casegen: a study folder with its case list, its three
// templates and its case folders; casegen run there; the console bytes and
// every file of the folder compared with what the run must leave behind,
// written out by hand below.
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/study_fixture.h"
#include "tests/support/study_names.h"

namespace study_testing {
namespace {

using Files = std::map<std::string, std::string>;

// --- console --------------------------------------------------------------------

// The seven progress messages, in the order casegen prints them.
const auto& progress = study_support::progress_messages;

// The console of a run that printed the first `messages` progress messages
// and then, if `report` is not empty, stopped with that report line.
std::string console(std::size_t messages, const std::string& report = "") {
    // Every console line ends in CR LF, the report included. console(2, no_such_folder) gives
    // three lines: two messages, then the report. An index past the seven messages would read
    // beyond the list, so `messages` must stay at 7 or below.
    std::string bytes;
    for (std::size_t i = 0; i < messages; ++i) bytes += std::string(progress[i]) + "\r\n";
    if (!report.empty()) bytes += report + "\r\n";
    return bytes;
}

// The report texts carry no line end of their own, because console() appends it. They are compared
// byte for byte, so a changed blank or capital fails the rows that use them.
const std::string end_of_file = "*ERR* IO-09 system file error - end of file";
const std::string no_such_folder = "*ERR* IO-09 system file error - No such file or directory";
const std::string bad_character = "*ERR* IO-07 bad character in input field";
const std::string zero_width = "*ERR* FM-15 invalid field width specification";
// The limit belongs to the solver template. The batch and file list templates may be longer
// without a report, as the rows on 20000 lines show.
const std::string solver_template_too_long =
    "*ERR* IO-41 too many lines for the line store - ff.d needs more than 20000";

// --- file contents -----------------------------------------------------------------

// Columns 21-80 of the first data line of every code-9 section.
const std::string zero_tail = "       0.0       0.0       0.0       0.0       0.0       0.0";

// Lines "<prefix><n>" for n from `first` to `last`, each ended by CR LF.
std::string numbered_lines(const std::string& prefix, int first, int last) {
    // The range includes both ends, and a `first` above `last` gives an empty string. Numbers are
    // not padded, so numbered_lines("T ", 4, 20000) after three fixed lines makes a template of
    // exactly 20000 lines whose numbers match their line positions.
    std::string bytes;
    for (int n = first; n <= last; ++n) bytes += prefix + std::to_string(n) + "\r\n";
    return bytes;
}

// Checks the whole study folder against `expected`, file by file, so that a
// difference names its file.
void expect_folder(const Files& actual, const Files& expected) {
    // The names are compared as whole lists first, so a missing file and an unexpected one both
    // show up. Both lists come out of maps and are therefore sorted, which makes the order of
    // creation irrelevant.
    std::vector<std::string> actual_names;
    std::vector<std::string> expected_names;
    for (const auto& [name, bytes] : actual) actual_names.push_back(name);
    for (const auto& [name, bytes] : expected) expected_names.push_back(name);
    // EXPECT rather than ASSERT, so the contents of the files that do exist are still compared
    // after a mismatch in names.
    EXPECT_EQ(actual_names, expected_names);
    for (const auto& [name, bytes] : expected) {
        const auto found = actual.find(name);
        // A missing file has already been reported by the name lists. Skipping it here also keeps
        // the end iterator from being dereferenced.
        if (found == actual.end()) continue;
        const std::string& held = found->second;
        if (held == bytes) continue;
        // `at` becomes the first differing byte. When one text is the beginning of the other, it
        // becomes the length of the shorter one.
        std::size_t at = 0;
        while (at < held.size() && at < bytes.size() && held[at] == bytes[at]) ++at;
        // The excerpt starts up to 80 bytes before the difference. The test against 80 is needed
        // because the subtraction is unsigned and would wrap: at 30 gives 0, at 200 gives 120.
        const std::size_t from = at < 80 ? 0 : at - 80;
        // `from` never exceeds `at`, and `at` never exceeds either length, so neither substr can
        // throw. With a difference at byte 200 the message shows bytes 120 to 279 of each text, or
        // fewer if the text ends earlier.
        ADD_FAILURE() << name << " differs from byte " << at << " on (" << held.size() << " bytes, expected "
                      << bytes.size() << ")\nholds:    " << held.substr(from, 160)
                      << "\nexpected: " << bytes.substr(from, 160);
    }
}

// Gives the hand-written studies a suite name of their own, apart from the table-driven
// CasegenRunTest.
class CasegenStudyTest : public StudyTest {};

// --- a small study of three cases, every file checked ----------------------------------

TEST_F(CasegenStudyTest, WritesEveryFileOfAThreeCaseStudy) {
    const std::string case_list = lines({
        padded("PLATE STUDY   RUN 7", 30),
        padded("C:\\Program Files\\FEM\\fem32.exe", 40),
        " 3",
        "0.10      first case",
        "0.25",
        "0.375",
    });
    // The section chain starts after the second MATE line, here at SECT 3. That section has two
    // lines; the code-9 section has three lines and then its data. The third one holds the entry
    // count in columns 41-45, and 2 there means three data lines. The old text of the second MTRX
    // line is there to be overwritten by the case value.
    const std::string solver_template = lines({
        padded("PLATE WITH HOLE", 24),
        "MATE       1  STEEL         2.1E+05      0.30",
        "",
        "MATE       2  ALUMINIUM     7.0E+04      0.33",
        "SECT     3  SHELL",
        "    1    0.5000",
        "    2    0.8000",
        padded("SECT     9  BEAM", 30),
        "    1  IPE200",
        "    2  HEA100",
        padded("    3  ENTRIES", 40) + "    2",
        "    1   10.0000   20.0000   30.0000",
        "    2   11.0000",
        "    3   12.0000",
        "SECT     7  LOADS",
        "    1  1000.0",
        "MTRX      1         1.00000",
        "",
        padded("MTRX      2", 23) + "9.99999  OLD VALUE",
        padded("END", 12),
    });
    // A line is keyed by "set EX" in its first six columns, in exactly that case. "set EXEDIR"
    // therefore counts as keyed and loses its old text, while "Set EXE=other" passes through
    // unchanged.
    const std::string batch_template = lines({
        "@echo off",
        padded("rem one case of the plate study", 40),
        "set EXE=",
        "set EXEDIR  =C:\\OLD",
        "Set EXE=other",
        "",
        "%EXE% < ff_filelist.d > ff.log",
    });
    // The keys are the first five columns, equals sign included. The bare "  5" and the " 99 =end"
    // line are there to show that they are copied, with only trailing blanks removed.
    const std::string file_list_template = lines({
        "  5 =model.d",
        "  6 =ff.log",
        "",
        " 13 =  old title",
        "999 =",
        "  5",
        padded(" 99 =end", 20),
    });
    write_file("re-re.d", case_list);
    write_file("ff.d", solver_template);
    write_file("ff.bat", batch_template);
    write_file("ff_filelist.d", file_list_template);
    // The case folders have to be there beforehand; the row MissingCaseFolderStopsBeforeItsFile
    // shows the run stopping at a case without one.
    for (const char* stem : {"10", "25", "375"}) make_folder(stem);

    EXPECT_EQ(run(casegen_program), console(7));

    // Apart from the value, three things differ from the template: trailing blanks are gone, an
    // empty line is written as one blank, and the first data line of the code-9 section keeps 20
    // columns and gets zeros after them. The value fills columns 21-30 with five decimals, so
    // 0.375 becomes "   0.37500".
    const auto input_file = [](const std::string& value) {
        return lines({
            "PLATE WITH HOLE",
            "MATE       1  STEEL         2.1E+05      0.30",
            " ",
            "MATE       2  ALUMINIUM     7.0E+04      0.33",
            "SECT     3  SHELL",
            "    1    0.5000",
            "    2    0.8000",
            "SECT     9  BEAM",
            "    1  IPE200",
            "    2  HEA100",
            padded("    3  ENTRIES", 40) + "    2",
            "    1   10.0000   20" + zero_tail,
            "    2   11.0000",
            "    3   12.0000",
            "SECT     7  LOADS",
            "    1  1000.0",
            "MTRX      1         1.00000",
            " ",
            padded("MTRX      2", 20) + value,
            "END",
        });
    };
    const std::string batch = lines({
        "@echo off",
        "rem one case of the plate study",
        "set EXE=    C:\\Program Files\\FEM\\fem32.exe",
        "set EXEDIR  C:\\Program Files\\FEM\\fem32.exe",
        "Set EXE=other",
        " ",
        "%EXE% < ff_filelist.d > ff.log",
    });
    // `cut_name` is the input name without its last character, so ff10.d gives "ff10." with the
    // dot kept.
    const auto file_list = [](const std::string& input_name, const std::string& cut_name) {
        return lines({
            "  5 =" + input_name,
            "  6 =ff.log",
            " ",
            " 13 =PLATE STUDY   RUN 7",
            "999 =" + cut_name,
            "  5",
            " 99 =end",
        });
    };
    // The four inputs are listed too, which checks that the run leaves them unchanged. In work.txt
    // the asterisk record shows the number of data lines, the entry count plus one: 2 gives 3. In
    // ff_GROUP.bat the later CD lines start with "..\" because the previous one has left the shell
    // inside a case folder.
    const Files expected = {
        {"re-re.d", case_list},
        {"ff.d", solver_template},
        {"ff.bat", batch_template},
        {"ff_filelist.d", file_list_template},
        {"work.txt", lines({
                         padded("SECT     3  SHELL", 80),
                         padded("SECT     9  BEAM", 80),
                         padded("    1  IPE200", 80),
                         "*******           3",
                         padded("    1   10.0000   20.0000   30.0000", 80),
                         padded("    2   11.0000", 80),
                         padded("    3   12.0000", 80),
                         padded("SECT     7  LOADS", 80),
                     })},
        {"10/ff10.d", input_file("   0.10000")},
        {"25/ff25.d", input_file("   0.25000")},
        {"375/ff375.d", input_file("   0.37500")},
        {"10/ff.bat", batch},
        {"25/ff.bat", batch},
        {"375/ff.bat", batch},
        {"10/ff_filelist.d", file_list("ff10.d", "ff10.")},
        {"25/ff_filelist.d", file_list("ff25.d", "ff25.")},
        {"375/ff_filelist.d", file_list("ff375.d", "ff375.")},
        {"ff_GROUP.bat", lines({
                             "@echo on",
                             padded("CD 10", 13),
                             "call FF.bat",
                             padded("CD ..\\25", 13),
                             "call FF.bat",
                             padded("CD ..\\375", 13),
                             "call FF.bat",
                         })},
    };
    expect_folder(all_files(), expected);
}

// --- the case 0.25 on its way through casegen ---------------------------------------------

TEST_F(CasegenStudyTest, WritesTheFilesOfCaseQuarter) {
    // Section code 0 ends the chain at its own header, so the trace holds a single record. The
    // second MTRX line takes the value and the first stays as it is.
    const std::string case_list = lines({"MODEL A", "SOLVER", " 1", "0.25"});
    const std::string solver_template = lines({"MATE 1", "MATE 2", "SECT     0", "MTRX  1", "MTRX  2"});
    const std::string batch_template = lines({"set EXE=", "%EXE%"});
    const std::string file_list_template = lines({"  5 =", " 13 =", "999 ="});
    write_file("re-re.d", case_list);
    write_file("ff.d", solver_template);
    write_file("ff.bat", batch_template);
    write_file("ff_filelist.d", file_list_template);
    make_folder("25");

    EXPECT_EQ(run(casegen_program), console(7));

    // The value line is padded to 20 columns before the number, and the number itself takes ten:
    // 0.25 becomes three blanks and 0.25000.
    expect_folder(all_files(),
                  {
                      {"re-re.d", case_list},
                      {"ff.d", solver_template},
                      {"ff.bat", batch_template},
                      {"ff_filelist.d", file_list_template},
                      {"work.txt", lines({padded("SECT     0", 80)})},
                      {"25/ff25.d", lines({"MATE 1", "MATE 2", "SECT     0", "MTRX  1",
                                           padded("MTRX  2", 20) + "   0.25000"})},
                      {"25/ff.bat", lines({"set EXE=    SOLVER", "%EXE%"})},
                      {"25/ff_filelist.d", lines({"  5 =ff25.d", " 13 =MODEL A", "999 =ff25."})},
                      {"ff_GROUP.bat", lines({"@echo on", padded("CD 25", 13), "call FF.bat"})},
                  });
}

// --- failures and edges, one row each ---------------------------------------------------

// A study folder before the run, and what the run must leave in it.
struct Row {
    std::string name;
    // A name may contain a folder, such as "5/ff.bat", to plant a file from an earlier run.
    Files inputs;                      // files of the folder before the run
    std::vector<std::string> folders;  // case folders made before the run
    // Counts the messages printed before the report as well, so it tells at which stage a failing
    // run stopped.
    std::size_t messages = 7;          // progress messages printed
    std::string report;                // the report line; empty for a normal end
    // Laid over `inputs` to form the expected folder. An input that is not repeated here must come
    // through unchanged, and any file named in neither place fails the row.
    Files outputs;                     // files the run writes or creates
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Row. It
// keeps failure messages to the row's name instead of a dump of its contents.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// Two cases, stems 5 and 75, and the smallest templates that hold every
// kind of keyed line.
const std::string two_cases = lines({"H1 TEXT", "H2 TEXT", " 2", "0.5", "0.75"});

// Returns a fresh map each time, so a row can alter its own copy. The solver template has no MTRX
// line, which is why both cases get the same solver input; a row that needs the case value must
// bring its own template.
Files small_study() {
    return {
        {"re-re.d", two_cases},
        {"ff.d", lines({"MATE", "MATE", "END"})},
        {"ff.bat", lines({"@echo off", "set EXE=", "%EXE%"})},
        {"ff_filelist.d", lines({"  5 =", " 13 =", "999 ="})},
    };
}

// Depends on the stems 5 and 75 alone, so rows that change just the templates can keep it.
const std::string small_group_batch =
    lines({"@echo on", padded("CD 5", 13), "call FF.bat", padded("CD ..\\75", 13), "call FF.bat"});

// What a normal run of small_study() writes.
Files small_outputs() {
    // END has no section code and closes the chain at once, which leaves one record in work.txt,
    // padded to 80 columns.
    return {
        {"work.txt", lines({padded("END", 80)})},
        {"5/ff5.d", lines({"MATE", "MATE", "END"})},
        {"75/ff75.d", lines({"MATE", "MATE", "END"})},
        {"5/ff.bat", lines({"@echo off", "set EXE=    H2 TEXT", "%EXE%"})},
        {"75/ff.bat", lines({"@echo off", "set EXE=    H2 TEXT", "%EXE%"})},
        {"5/ff_filelist.d", lines({"  5 =ff5.d", " 13 =H1 TEXT", "999 =ff5."})},
        {"75/ff_filelist.d", lines({"  5 =ff75.d", " 13 =H1 TEXT", "999 =ff75."})},
        {"ff_GROUP.bat", small_group_batch},
    };
}

const std::vector<std::string> small_folders = {"5", "75"};

// A row whose only difference from small_study() is the solver input
// template, on which the scan stops with `report`; `trace` is work.txt then.
Row scan_failure(const std::string& name, const std::string& solver_template,
                 const std::string& report, const std::string& trace) {
    // One message and no case files: the scan runs before anything is written into a case folder.
    // An empty `trace` still expects work.txt to exist, with no bytes in it.
    Row row{name, small_study(), small_folders, 1, report, {{"work.txt", trace}}};
    row.inputs["ff.d"] = solver_template;
    return row;
}

// A row that runs to its end with the solver input template
// `solver_template`; `trace` is work.txt and `input_file` each case's
// solver input file (the same for both cases).
Row scan_success(const std::string& name, const std::string& solver_template,
                 const std::string& trace, const std::string& input_file) {
    // Starts from the normal outputs and replaces what the solver template affects. Where the
    // template has a value line, the two cases differ, and the caller must correct "75/ff75.d"
    // afterwards, as EntryCountZero does.
    Row row{name, small_study(), small_folders, 7, "", small_outputs()};
    row.inputs["ff.d"] = solver_template;
    row.outputs["work.txt"] = trace;
    row.outputs["5/ff5.d"] = input_file;
    row.outputs["75/ff75.d"] = input_file;
    return row;
}

// Each row stands alone, so the order does not matter. The names become test names and must
// therefore be unique and free of blanks and punctuation.
std::vector<Row> rows() {
    std::vector<Row> all;

    all.push_back({"SmallStudy", small_study(), small_folders, 7, "", small_outputs()});

    // Case folders.
    {
        // The stems are 5, 75 and 125, and the folder 75 is absent. The file of case 5 is already
        // written, while 125 gets nothing although its folder exists, so the run stops at the
        // first failure and does not skip ahead.
        Row row{"MissingCaseFolderStopsBeforeItsFile",
                small_study(),
                {"5", "125"},
                2,
                no_such_folder,
                {{"work.txt", lines({padded("END", 80)})}, {"5/ff5.d", lines({"MATE", "MATE", "END"})}}};
        row.inputs["re-re.d"] = lines({"H1 TEXT", "H2 TEXT", " 3", "0.5", "0.75", "0.125"});
        all.push_back(row);
    }

    // The section chain of the solver input template.
    all.push_back(scan_failure("EndAfterCode3Section", lines({"MATE", "MATE", "SECT     3", "a", "b"}),
                               end_of_file, lines({padded("SECT     3", 80)})));
    // A code-7 section needs a line after its header, so the file ends too early. The header is in
    // the trace already, because it is recorded before the lines below it are read.
    all.push_back(scan_failure("EndAfterCode7Header", lines({"MATE", "MATE", "SECT     7"}), end_of_file,
                               lines({padded("SECT     7", 80)})));
    // One line after the header is not enough to carry a code-4 section through to the end of the
    // chain.
    all.push_back(scan_failure("EndInsideCode4Section", lines({"MATE", "MATE", "SECT     4", "a"}),
                               end_of_file, lines({padded("SECT     4", 80)})));
    // Count 1 asks for two data lines and the file has one. The asterisk record with 2 and "data
    // 1" are in the trace before the failing read; "second" and the count line are not traced.
    all.push_back(scan_failure(
        "EndBeforeLastDataLine",
        lines({"MATE", "MATE", "SECT     9", "first", "second", padded("count", 40) + "    1", "data 1"}),
        end_of_file,
        lines({padded("SECT     9", 80), padded("first", 80), "*******           2", padded("data 1", 80)})));
    // The counterpart to code 7: code 5 closes the chain at its header, so the end of the file
    // right behind it is no error.
    all.push_back(scan_success("Code5HeaderAsLastLine", lines({"MATE", "MATE", "SECT     5"}),
                               lines({padded("SECT     5", 80)}), lines({"MATE", "MATE", "SECT     5"})));
    // The header is recorded before its code is decoded, so the faulty line itself is the last
    // record of the trace.
    all.push_back(scan_failure("LetterInSectionCode", lines({"MATE", "MATE", "SECT    3A", "a", "b"}),
                               bad_character, lines({padded("SECT    3A", 80)})));
    // The count is read as an integer, so 1.5 is rejected. That happens before the asterisk record
    // is written, and the trace ends with "first".
    all.push_back(scan_failure(
        "DecimalPointInEntryCount",
        lines({"MATE", "MATE", "SECT     9", "first", "second", padded("count", 40) + "  1.5", "data"}),
        bad_character, lines({padded("SECT     9", 80), padded("first", 80)})));
    {
        // The one data line is also the value line: the case value replaces
        // its zeros.
        const auto input_file = [](const std::string& value) {
            // "MTRX third" stays untouched, because the second MTRX line of the whole template is
            // the one that takes the value. The count of MTRX lines includes the one standing
            // before the second MATE.
            return lines({"MATE", "MTRX first", "MATE", "SECT     9  M IS 0", "first", "second",
                          padded("count", 40) + "    0", padded("MTRX  9", 20) + value, "END",
                          "MTRX third"});
        };
        // Count 0 means one data line. The trace shows that line as it stands in the template,
        // with 77.00000, since neither the zeros nor the case value have been put in yet.
        Row row = scan_success(
            "EntryCountZero",
            lines({"MATE", "MTRX first", "MATE", "SECT     9  M IS 0", "first", "second",
                   padded("count", 40) + "    0", "MTRX  9               77.00000  88.00000", "END",
                   "MTRX third"}),
            lines({padded("SECT     9  M IS 0", 80), padded("first", 80), "*******           1",
                   padded("MTRX  9               77.00000  88.00000", 80), padded("END", 80)}),
            input_file("   0.50000"));
        // scan_success gave both cases the text of 0.5, so the second case needs its own value
        // here.
        row.outputs["75/ff75.d"] = input_file("   0.75000");
        all.push_back(row);
    }
    {
        // Count -1 gives -1 + 1 = 0 data lines, so the line after the count is taken as the next
        // header, and its code 5 ends the chain. With no first data line there is nothing to cut,
        // and the output equals the template.
        const std::string solver_template = lines({"MATE", "MATE", "SECT     9", "first", "second",
                                                   padded("count", 40) + "   -1",
                                                   "SECT     5  READ AS A HEADER", "tail"});
        all.push_back(scan_success("EntryCountMinusOne", solver_template,
                                   lines({padded("SECT     9", 80), padded("first", 80), "*******           0",
                                          padded("SECT     5  READ AS A HEADER", 80)}),
                                   solver_template));
    }
    // The counts 1 and 0 give two data lines and one. In each section just the first data line is
    // cut to 20 columns and filled with zeros: x1 loses its end, y1 is padded to 20 first, and x2
    // stays as it is.
    all.push_back(scan_success(
        "TwoCode9Sections",
        lines({"MATE", "MATE", "SECT     9", "a1", "a2", padded("a3", 40) + "    1",
               "x1 has more than twenty columns", "x2", "SECT     9", "b1", "b2", padded("b3", 40) + "    0",
               "y1", "SECT     7", "z", "tail"}),
        lines({padded("SECT     9", 80), padded("a1", 80), "*******           2",
               padded("x1 has more than twenty columns", 80), padded("x2", 80), padded("SECT     9", 80),
               padded("b1", 80), "*******           1", padded("y1", 80), padded("SECT     7", 80)}),
        lines({"MATE", "MATE", "SECT     9", "a1", "a2", padded("a3", 40) + "    1",
               "x1 has more than twe" + zero_tail, "x2", "SECT     9", "b1", "b2", padded("b3", 40) + "    0",
               padded("y1", 20) + zero_tail, "SECT     7", "z", "tail"})));

    // Case values: 10000 does not fit F10.5, -999.5 just does.
    {
        // 10000.00000 needs 11 columns and turns into ten asterisks, yet the run goes on to a
        // normal end. -999.50000 fills the ten exactly. The stems start at column 3, so they are
        // 000 and 99.5, and the second one keeps its inner dot: ff99.5.d is listed as "ff99.5."
        // too.
        Row row{"ValueTooWideForItsField",
                small_study(),
                {"000", "99.5"},
                7,
                "",
                {
                    {"work.txt", lines({padded("END", 80)})},
                    {"000/ff000.d", lines({"MATE", "MATE", "END", "MTRX", padded("MTRX", 20) + "**********"})},
                    {"99.5/ff99.5.d", lines({"MATE", "MATE", "END", "MTRX", padded("MTRX", 20) + "-999.50000"})},
                    {"000/ff.bat", lines({"@echo off", "set EXE=    H2 TEXT", "%EXE%"})},
                    {"99.5/ff.bat", lines({"@echo off", "set EXE=    H2 TEXT", "%EXE%"})},
                    {"000/ff_filelist.d", lines({"  5 =ff000.d", " 13 =H1 TEXT", "999 =ff000."})},
                    {"99.5/ff_filelist.d", lines({"  5 =ff99.5.d", " 13 =H1 TEXT", "999 =ff99.5."})},
                    {"ff_GROUP.bat", lines({"@echo on", padded("CD 000", 13), "call FF.bat", padded("CD ..\\99.5", 13),
                                            "call FF.bat"})},
                }};
        row.inputs["re-re.d"] = lines({"H1 TEXT", "H2 TEXT", " 2", "10000", "-999.5"});
        // Two MTRX lines are needed here, since the value goes into the second.
        row.inputs["ff.d"] = lines({"MATE", "MATE", "END", "MTRX", "MTRX"});
        all.push_back(row);
    }

    // Keyed lines: short ones are padded to their field, near misses are no
    // keyed lines.
    {
        Row row{"KeyedLinesAndNearMisses", small_study(), small_folders, 7, "", small_outputs()};
        // "set EX" is the shortest keyed line and is padded to 12 columns. "set E" is one letter
        // short, " set EX=1" is shifted by a blank and "SET EXE=2" is in capitals, so these three
        // are copied. The last line keeps its first 12 columns, "set EXE=1234".
        row.inputs["ff.bat"] = lines({"set EX", "set E", " set EX=1", "SET EXE=2", "set EXE=123456789"});
        // Everything behind a five-column key is replaced, so "x.d and more" disappears. A missing
        // equals sign or a shifted digit makes the line an ordinary one.
        row.inputs["ff_filelist.d"] =
            lines({"  5 =", " 13 =", "999 =", "  5", " 13 ", "999", "  5 =x.d and more", "  5=", " 5 ="});
        const std::string batch =
            lines({"set EX      H2 TEXT", "set E", " set EX=1", "SET EXE=2", "set EXE=1234H2 TEXT"});
        row.outputs["5/ff.bat"] = batch;
        row.outputs["75/ff.bat"] = batch;
        row.outputs["5/ff_filelist.d"] = lines(
            {"  5 =ff5.d", " 13 =H1 TEXT", "999 =ff5.", "  5", " 13", "999", "  5 =ff5.d", "  5=", " 5 ="});
        row.outputs["75/ff_filelist.d"] = lines(
            {"  5 =ff75.d", " 13 =H1 TEXT", "999 =ff75.", "  5", " 13", "999", "  5 =ff75.d", "  5=", " 5 ="});
        all.push_back(row);
    }

    // Blank header lines.
    {
        Files outputs = small_outputs();
        // The run stops at the "set EXE=" line of the first batch, after "@echo off" has been
        // written. Both solver input files exist and 75/ff.bat does not: casegen finishes one kind
        // of file for all cases before it starts on the next.
        Row row{"BlankHeaderLine2WithSetExLine",
                small_study(),
                small_folders,
                4,
                zero_width,
                {{"work.txt", outputs["work.txt"]},
                 {"5/ff5.d", outputs["5/ff5.d"]},
                 {"75/ff75.d", outputs["75/ff75.d"]},
                 {"5/ff.bat", lines({"@echo off"})}}};
        row.inputs["re-re.d"] = lines({"H1 TEXT", "", " 2", "0.5", "0.75"});
        all.push_back(row);
    }
    {
        // Here both batches are complete and the first file list breaks off at its " 13 =" line.
        // The second file list and the group batch would come later, so they are taken out. A
        // header line of 30 blanks counts as empty.
        Files outputs = small_outputs();
        outputs.erase("75/ff_filelist.d");
        outputs.erase("ff_GROUP.bat");
        outputs["5/ff_filelist.d"] = lines({"  5 =ff5.d"});
        Row row{"BlankHeaderLine1With13Line", small_study(), small_folders, 6, zero_width, outputs};
        row.inputs["re-re.d"] = lines({padded("", 30), "H2 TEXT", " 2", "0.5", "0.75"});
        all.push_back(row);
    }
    {
        // With no keyed line to put them in, blank header lines do no harm; the failure in the two
        // rows before comes from using the text, not from reading it.
        Row row{"BlankHeaderLinesWithoutTheirKeys", small_study(), small_folders, 7, "", small_outputs()};
        row.inputs["re-re.d"] = lines({"", padded("", 80), " 2", "0.5", "0.75"});
        row.inputs["ff.bat"] = lines({"@echo off", "%EXE%"});
        row.inputs["ff_filelist.d"] = lines({"  5 =", "999 ="});
        row.outputs["5/ff.bat"] = lines({"@echo off", "%EXE%"});
        row.outputs["75/ff.bat"] = lines({"@echo off", "%EXE%"});
        row.outputs["5/ff_filelist.d"] = lines({"  5 =ff5.d", "999 =ff5."});
        row.outputs["75/ff_filelist.d"] = lines({"  5 =ff75.d", "999 =ff75."});
        all.push_back(row);
    }

    // Missing and empty templates.
    {
        // A missing template is created empty by the run and then read as having no lines, so the
        // files in the case folders are created empty as well.
        Row row{"MissingBatchAndFileListTemplates", small_study(), small_folders, 7, "", small_outputs()};
        row.inputs.erase("ff.bat");
        row.inputs.erase("ff_filelist.d");
        for (const char* name : {"ff.bat", "ff_filelist.d", "5/ff.bat", "75/ff.bat", "5/ff_filelist.d",
                                 "75/ff_filelist.d"}) {
            row.outputs[name] = "";
        }
        all.push_back(row);
    }
    {
        // With no line to write, an existing case file keeps its old content, while a missing one
        // is created empty. Folder 5 has old files and folder 75 has none, to show both. Erasing
        // the two outputs makes the check fall back on the input text.
        Row row{"EmptyTemplatesLeaveOldCaseFiles", small_study(), small_folders, 7, "", small_outputs()};
        row.inputs["ff.bat"] = "";
        row.inputs["ff_filelist.d"] = "";
        row.inputs["5/ff.bat"] = lines({"old batch"});
        row.inputs["5/ff_filelist.d"] = lines({"old list"});
        row.outputs.erase("5/ff.bat");
        row.outputs.erase("5/ff_filelist.d");
        row.outputs["75/ff.bat"] = "";
        row.outputs["75/ff_filelist.d"] = "";
        all.push_back(row);
    }
    {
        // ff.d is created empty, and its first read then meets the end of the file. The trace is
        // created too, but no record gets into it.
        Row row{"MissingSolverTemplate", small_study(), small_folders, 1, end_of_file,
                {{"ff.d", ""}, {"work.txt", ""}}};
        row.inputs.erase("ff.d");
        all.push_back(row);
    }
    {
        // The scan stops before the first section header: no record, so the
        // trace of an earlier run stays.
        Row row = scan_failure("ScanStopsBeforeFirstHeader", lines({"MATE", "TITLE"}), end_of_file, "");
        // With `outputs` cleared, the expected work.txt is this old text, which must survive the
        // run.
        row.inputs["work.txt"] = lines({"old trace"});
        row.outputs.clear();
        all.push_back(row);
    }

    // Lines longer than 80 columns are cut to 80, then trimmed.
    {
        // 11 + 68 + 1 makes exactly 80 columns, with the E in the last one, so a cut one column
        // too early or too late would show.
        const std::string header_1 = "HEADER ONE " + std::string(68, '1') + "E";
        const std::string code_5_header = "SECT     5" + std::string(70, 'c');
        Row row{"LinesOver80Columns", small_study(), small_folders, 7, "", small_outputs()};
        row.inputs["re-re.d"] = lines({header_1 + "BEYOND", "H2 TEXT", " 2", "0.5", "0.75"});
        // "tail" is followed by 76 blanks and then "eeee". Cutting first leaves blanks that are
        // trimmed to "tail"; trimming first would keep them.
        row.inputs["ff.d"] = lines({std::string(80, 'a') + "bbbb", "MATE", "MATE", code_5_header + "dddd",
                                    padded("tail", 80) + "eeee"});
        row.inputs["ff.bat"] = lines({"set EXE=" + std::string(80, 'f'), std::string(80, 'g') + "hh"});
        row.inputs["ff_filelist.d"] = lines({"  5 =" + std::string(80, 'i'), std::string(80, 'j') + "k", " 13 ="});
        const std::string input_file = lines({std::string(80, 'a'), "MATE", "MATE", code_5_header, "tail"});
        const std::string batch = lines({"set EXE=ffffH2 TEXT", std::string(80, 'g')});
        row.outputs["work.txt"] = lines({code_5_header});
        row.outputs["5/ff5.d"] = input_file;
        row.outputs["75/ff75.d"] = input_file;
        row.outputs["5/ff.bat"] = batch;
        row.outputs["75/ff.bat"] = batch;
        // The " 13 =" line comes out 85 columns wide, so the limit of 80 applies to lines that are
        // read and not to those that are written.
        row.outputs["5/ff_filelist.d"] = lines({"  5 =ff5.d", std::string(80, 'j'), " 13 =" + header_1});
        row.outputs["75/ff_filelist.d"] = lines({"  5 =ff75.d", std::string(80, 'j'), " 13 =" + header_1});
        all.push_back(row);
    }

    // The line store holds 20000 lines.
    {
        Row row{"BatchAndFileListTemplatesOver20000Lines", small_study(), small_folders, 7, "",
                small_outputs()};
        row.inputs["ff.bat"] = numbered_lines("rem ", 1, 20001);
        row.inputs["ff_filelist.d"] = numbered_lines("file ", 1, 20005);
        for (const char* stem : {"5", "75"}) {
            row.outputs[std::string(stem) + "/ff.bat"] = numbered_lines("rem ", 1, 20000);
            row.outputs[std::string(stem) + "/ff_filelist.d"] = numbered_lines("file ", 1, 20000);
        }
        all.push_back(row);
    }
    {
        // Three fixed lines plus the numbers 4 to 20000 fill the line store exactly, which must
        // still work.
        const std::string solver_template = lines({"MATE", "MATE", "END"}) + numbered_lines("T ", 4, 20000);
        all.push_back(scan_success("SolverTemplateOf20000Lines", solver_template, lines({padded("END", 80)}),
                                   solver_template));
    }
    // One line more than the store holds. The chain ended at END, so the trace is complete
    // although the run stops.
    all.push_back(scan_failure("SolverTemplateOver20000Lines",
                               lines({"MATE", "MATE", "END"}) + numbered_lines("T ", 4, 20001),
                               solver_template_too_long, lines({padded("END", 80)})));
    all.push_back(scan_failure("SecondMateAfterLine20000",
                               lines({"MATE"}) + numbered_lines("x ", 2, 20000) + lines({"MATE", "END"}),
                               solver_template_too_long, ""));

    // No cases: the templates are still read, the trace still written.
    for (const char* count : {" 0", "-1"}) {
        Row row{std::string("CaseCount") + (count[0] == '-' ? "Negative" : "Zero"),
                small_study(),
                {},
                7,
                "",
                {{"work.txt", lines({padded("END", 80)})}, {"ff_GROUP.bat", lines({"@echo on"})}, {"ff.bat", ""}}};
        // The two labels stay in the list but are ignored: the count alone decides, and a negative
        // one acts like zero.
        row.inputs["re-re.d"] = lines({"H1 TEXT", "H2 TEXT", count, "0.5", "0.75"});
        // With ff.bat missing, its reappearance as an empty file shows that the templates are
        // opened even when there is no case.
        row.inputs.erase("ff.bat");
        all.push_back(row);
    }

    return all;
}

class CasegenRunTest : public StudyTest, public ::testing::WithParamInterface<Row> {};

TEST_P(CasegenRunTest, LeavesTheStudyFolderAsExpected) {
    const Row& row = GetParam();
    // Files come before folders, so a name such as "5/ff.bat" reaches write_file before
    // make_folder has been called for 5.
    for (const auto& [name, bytes] : row.inputs) write_file(name, bytes);
    for (const std::string& name : row.folders) make_folder(name);

    EXPECT_EQ(run(casegen_program), console(row.messages, row.report));

    // Starting from the inputs means a row lists just what changes; an output of the same name
    // replaces the input's bytes.
    Files expected = row.inputs;
    for (const auto& [name, bytes] : row.outputs) expected[name] = bytes;
    expect_folder(all_files(), expected);
}

// The row's name serves as the test's suffix, so a single row can be picked with a test filter.
INSTANTIATE_TEST_SUITE_P(Rows, CasegenRunTest, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& row_info) { return row_info.param.name; });

}  // namespace
}  // namespace study_testing
