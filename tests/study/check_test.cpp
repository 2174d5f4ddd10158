// study check: small study folders, each with the exact lines it gives,
// and the study folder exactly as it was afterwards.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/study/study_tool_fixture.h"

namespace study_testing {
namespace {

namespace fs = std::filesystem;

// This list and example_labels run in parallel: entry i here is what follows "0." in label i, so
// "0.25" goes with folder "25". Change both together, as the expected lines below name a case by
// folder, label and position.
const std::vector<std::string> example_folders = {"10", "25", "50", "75", "90"};
const std::vector<std::string> example_labels = {"0.10", "0.25", "0.50", "0.75", "0.90"};
const std::string example_title = "Cantilever beam: tip load study";
const std::string example_solver = "C:\\ffsolver";

// The example study's case list with other label lines (and count).
std::string case_list(const std::string& count, const std::vector<std::string>& labels,
                      const std::string& header_2 = example_solver) {
    std::string bytes = lines({example_title, header_2, count});
    for (const std::string& label : labels) bytes += label + "\r\n";
    return bytes;
}

// One study folder: the example study with its five case folders, casegen
// run there (unless not), then changed. Every case file is then made newer
// than every template and the case list, except for the files in `newer`.
struct StudyFolder {
    // Also becomes part of the test's name, so GoogleTest needs it to be unique and made of
    // letters, digits or underscores, without spaces.
    std::string name;
    // Written last of the row's changes, so casegen has still seen the unchanged example, and a
    // name can stand in `removed` as well: CaseFolderMissingOrAFile removes folder 75 and then
    // writes a file called 75.
    std::vector<std::pair<std::string, std::string>> files;  // written after casegen
    std::vector<std::string> removed;                        // removed after casegen
    std::vector<std::string> newer;                          // newer than the case files
    // Compared with the whole output, in this order, with paths written with "/" on every
    // platform. An empty list means that no problem may be found and turns the expected exit
    // status from 2 to 0.
    std::vector<std::string> expected;                       // the lines of study check
    // When false, the five case folders exist but hold no files, which is how the "casegen has not
    // run" lines come about.
    bool run_casegen = true;
    // Case folders made again, before casegen, as links to another folder.
    std::vector<std::pair<std::string, std::string>> links = {};
};

// Rows are filled by position: name, files, removed, newer, expected, then run_casegen and links
// where they differ from the defaults. One edit can give several lines. With "0.l25" as case 2,
// the bad "l" in column 3 is one problem, and the stem taken from column 3 on, "l25", names a
// folder nobody made, which is a second. Where a changed label gives a stem that still has a
// folder, as "1.25" does with 25, the folder line is absent.
const std::vector<StudyFolder> study_folders = {
    {"GoodStudy", {}, {}, {}, {}},
    {"BadCharacterInLabel",
     {{"re-re.d", case_list(" 5", {"0.10", "0.l25", "0.50", "0.75", "0.90"})}},
     {},
     {},
     {"re-re.d line 5: case 2, label \"0.l25\": bad character \"l\" in column 3 (the programs stop with *ERR* IO-07 "
      "bad character in input field)",
      "l25: case 2, label \"0.l25\": the case folder is missing (dirgen's folder batch makes it)"}},
    {"BlankLineInsideTheCaseList",
     {{"re-re.d", case_list(" 5", {"0.10", "", "0.25", "0.50", "0.75", "0.90"})}},
     {},
     {},
     {"re-re.d line 3: the case count is 5 but 1 label line (line 9) follows after the last case (the programs read "
      "no further than line 8, without a report)",
      "re-re.d line 5: case 2: no label: columns 1-10 are blank, as on a blank line inside the case list (casegen "
      "stops with *ERR* FM-07 invalid repeat specification, tabconv and dirgen with *ERR* IO-12 internal file is "
      "full)"}},
    {"CountWrittenInColumn3",
     {{"re-re.d", case_list("  5", example_labels)}},
     {},
     {},
     {"re-re.d line 3: the case count reads as 0 (columns 1-2 are blank; the count stands in column 3) but 5 label "
      "lines (lines 4-8) follow (the programs then do nothing, without a report)"}},
    {"NegativeCount",
     {{"re-re.d", case_list("-5", example_labels)}},
     {},
     {},
     {"re-re.d line 3: the case count reads as -5 but 5 label lines (lines 4-8) follow (the programs then do "
      "nothing, without a report)"}},
    {"CountThatIsNoNumber",
     {{"re-re.d", case_list("x5", example_labels)}},
     {},
     {},
     {"re-re.d line 3: the case count \"x5\" in columns 1-2: bad character \"x\" in column 1 (the programs stop "
      "with *ERR* IO-07 bad character in input field)"}},
    {"FewerLabelLinesThanTheCount",
     {{"re-re.d", case_list(" 7", example_labels)}},
     {},
     {},
     {"re-re.d line 3: the case count is 7 but the file ends after 5 label lines (the programs stop with *ERR* "
      "IO-09 system file error - end of file)"}},
    {"MoreLabelLinesThanTheCount",
     // A note after the list that is no number is no label line.
     {{"re-re.d", case_list(" 3", {"0.10", "0.25", "0.50", "0.75", "0.90", "", "beam of 1.5 m"})}},
     {},
     {},
     {"re-re.d line 3: the case count is 3 but 2 label lines (lines 7-8) follow after the last case (the programs "
      "read no further than line 6, without a report)"}},
    {"TwoLabelsGiveTheSameStem",
     {{"re-re.d", case_list(" 5", {"0.10", "0.25", "0.50", "1.25", "0.90"})}},
     {},
     {},
     {"re-re.d line 7: case 4, label \"1.25\": the same stem \"25\" as case 2, label \"0.25\" (line 5); the later "
      "case overwrites the earlier one's folder 25 and result table, without a report"}},
    {"StemNamesTheStudyFolder",
     {{"re-re.d", case_list(" 5", {"0.10", "0.25", "0.50", "0.75", "1 ."})}},
     {},
     {},
     {"re-re.d line 8: case 5, label \"1 .\": the stem \".\" names the study folder itself (casegen writes this "
      "case's batch and file list over its templates ff.bat and ff_filelist.d)"}},
    {"LabelsCasegenCannotName",
     {{"re-re.d", case_list(" 5", {"0.10", "13", "123456789", "5", "0.90"})}},
     {},
     {},
     {"re-re.d line 5: case 2, label \"13\": no stem: the names come from columns 3-10, which are blank (casegen "
      "stops with *ERR* FM-07 invalid repeat specification, dirgen with *ERR* FM-15 invalid field width "
      "specification)",
      "re-re.d line 6: case 3, label \"123456789\": stem \"3456789\" is longer than 6 characters (casegen stops "
      "with *ERR* IO-27 formatted record or format edit descriptor is too large for record size)",
      "re-re.d line 7: case 4, label \"5\": no stem: the names come from columns 3-10, which are blank (casegen "
      "stops with *ERR* FM-07 invalid repeat specification, tabconv and dirgen with *ERR* IO-12 internal file is "
      "full)"}},
    {"LabelOutOfRange",
     {{"re-re.d", case_list(" 5", {"0.10", "0.25", "0.50", "0.75", "0.9E99"})}},
     {},
     {},
     {"re-re.d line 8: case 5, label \"0.9E99\": a number out of the range of a single-precision real (the "
      "programs stop with *ERR* IO-38 range exceeded converting character data to floating-point)",
      "9E99: case 5, label \"0.9E99\": the case folder is missing (dirgen's folder batch makes it)"}},
    {"EveryFaultOfTheCaseListAtOnce",
     {{"re-re.d", case_list(" 4", {"0.10", "0.l25", "1.10", "0.5.0"})}},
     {},
     {},
     {"re-re.d line 5: case 2, label \"0.l25\": bad character \"l\" in column 3 (the programs stop with *ERR* IO-07 "
      "bad character in input field)",
      "re-re.d line 6: case 3, label \"1.10\": the same stem \"10\" as case 1, label \"0.10\" (line 4); the later "
      "case overwrites the earlier one's folder 10 and result table, without a report",
      "re-re.d line 7: case 4, label \"0.5.0\": bad character \".\" in column 4 (the programs stop with *ERR* IO-07 "
      "bad character in input field)",
      "l25: case 2, label \"0.l25\": the case folder is missing (dirgen's folder batch makes it)",
      "5.0: case 4, label \"0.5.0\": the case folder is missing (dirgen's folder batch makes it)"}},
    {"EndsInTheHeader",
     {{"re-re.d", lines({example_title})}},
     {},
     {},
     {"re-re.d line 2: the file ends before header line 2 (the programs stop with *ERR* IO-09 system file error - "
      "end of file)"}},
    {"HeaderLinePastColumn80",
     {{"re-re.d", case_list(" 5", example_labels, "C:\\" + std::string(78, 's') + "\\ffsolver")}},
     {},
     {},
     {"re-re.d line 2: header line 2 goes on to column 90 (the programs read columns 1-80 and cut the rest, without "
      "a report)"}},
    {"BlankHeaderLineTheBatchTakes",
     {{"re-re.d", case_list(" 5", example_labels, "")}},
     {},
     {},
     {"re-re.d line 2: header line 2 is blank, but ff.bat line 3 takes it after \"set EX\" (casegen stops with "
      "*ERR* FM-15 invalid field width specification)"}},
    {"CaseFolderMissingOrAFile",
     {{"75", "not a folder\r\n"}},
     {"75", "90"},
     {},
     {"75: case 4, label \"0.75\": a file, not the case folder",
      "90: case 5, label \"0.90\": the case folder is missing (dirgen's folder batch makes it)"}},
    {"TemplatesMissingEmptyOrLong",
     {{"ff_filelist.d", ""},
      {"ff.d", "TITLE   " + std::string(90, '=') + "\r\n"}},
     {"ff.bat"},
     {},
     {"ff.d line 1: goes on to column 98 (casegen reads columns 1-80 and cuts the rest, without a report)",
      "ff.bat: missing (casegen makes it as an empty file, then writes empty batches without a report, so the "
      "solver never runs)",
      "ff_filelist.d: empty (casegen writes empty file lists without a report, so the solver never runs)"}},
    {"SolverInputTemplateMissing",
     {},
     {"ff.d"},
     {},
     {"ff.d: missing (casegen makes it as an empty file, then stops with *ERR* IO-09 system file error - end of "
      "file)"}},
    {"CaseFilesMissing",
     {{"re-re.d", case_list(" 1", {"0.10"})}},
     {},
     {},
     {"10/ff10.d: case 1, label \"0.10\": missing (casegen has not run)",
      "10/ff.bat: case 1, label \"0.10\": missing (casegen has not run)",
      "10/ff_filelist.d: case 1, label \"0.10\": missing (casegen has not run)"},
     false},
    {"CaseFileRemoved",
     {},
     {"50/ff_filelist.d"},
     {},
     {"50/ff_filelist.d: case 3, label \"0.50\": missing (casegen has not run)"}},
    {"CaseFolderALinkToAnother",
     {},
     {},
     {},
     {"25: case 2, label \"0.25\": the same folder as 10, the folder of case 1, label \"0.10\" (a link?); casegen "
      "writes this case's ff.bat and ff_filelist.d over case 1's, so case 1's solver runs this case's input, without "
      "a report",
      "90: case 5, label \"0.90\": the same folder as 10, the folder of case 1, label \"0.10\" (a link?); casegen "
      "writes this case's ff.bat and ff_filelist.d over case 1's, so case 1's solver runs this case's input, without "
      "a report"},
     true,
     {{"25", "10"}, {"90", "25"}}},
    {"CaseFolderALinkToTheStudyFolder",
     {},
     {},
     {},
     {"75: case 4, label \"0.75\": the study folder itself (a link?); casegen writes this case's batch and file "
      "list over its templates ff.bat and ff_filelist.d"},
     true,
     {{"75", "."}}},
    {"CaseFilesOlderThanTheirSources",
     {{"re-re.d", case_list(" 2", {"0.10", "0.25"})}},
     {},
     {"re-re.d", "ff.d"},
     // More than three of one kind are one line, where the first of them was.
     {"10/ff10.d: case 1, label \"0.10\": older than ff.d and re-re.d (casegen has not run since they changed)",
      "4 case files older than re-re.d, from case 1 (0.10): run casegen (or study prepare) again "
      "(study check --verbose lists each)",
      "25/ff25.d: case 2, label \"0.25\": older than ff.d and re-re.d (casegen has not run since they changed)"}},
};

// A failing row is named, not dumped as bytes.
void PrintTo(const StudyFolder& study, std::ostream* out) { *out << study.name; }

// Every path under a folder with its bytes (folders with none) and its
// time of last change.
using Snapshot = std::map<std::string, std::pair<std::string, fs::file_time_type>>;

// Each row is one test: lay_out builds the folder, snapshot records it, study check runs, and a
// second snapshot must equal the first.
class CheckTest : public StudyToolTest, public ::testing::WithParamInterface<StudyFolder> {
protected:
    // The order of the steps matters: links before casegen, so that it writes through them; the
    // row's removals and files after it; file times last, because each earlier write would set
    // them again.
    void lay_out(const StudyFolder& study) const {
        copy_example_study();
        // All five folders are made whatever the row's case list says, so a list with fewer or
        // other labels leaves some of them unused.
        for (const std::string& name : example_folders) make_folder(name);
        // A relative target is resolved from the folder that holds the link, here the study
        // folder, so "." is the study folder itself. Links may chain: with 25 to 10 and 90 to 25,
        // folder 90 ends at 10 too, and check is expected to name 10 for both.
        for (const auto& [name, target] : study.links) {
            // A link cannot be made where something of that name exists, so the plain folder made
            // above goes first.
            fs::remove_all(folder() / name);
            std::error_code failure;
            // The overload with an error code does not throw, so a system that refuses links, such
            // as Windows without the needed privilege, leads to a skipped test and not a failed
            // one.
            fs::create_directory_symlink(target, folder() / name, failure);
            // GTEST_SKIP returns from lay_out only, not from the test that called it. The test has
            // to ask IsSkipped() before it goes on.
            if (failure) GTEST_SKIP() << "cannot make a link to a folder here: " << failure.message();
        }
        if (study.run_casegen) run(casegen_program);
        // remove_all takes a single file or a whole folder alike, so a row can name "ff.d" or
        // "90".
        for (const std::string& name : study.removed) fs::remove_all(folder() / path_of_name(name));
        for (const auto& [name, bytes] : study.files) write_file(name, bytes);
        // The case files newer than everything else, then the sources asked
        // for newer still: no test depends on how fast the clock moves.
        const fs::file_time_type now = fs::file_time_type::clock::now();
        // Folders a row removed or replaced by a file fail is_directory and are passed over. Since
        // is_directory follows links, links are asked for separately: going through a link to "."
        // would make the templates and the case list as new as the case files, and going through
        // one to another folder would only repeat that folder's work.
        for (const std::string& name : example_folders) {
            // What a link reaches is another folder's, or the study folder's.
            if (!fs::is_directory(folder() / name) || fs::is_symlink(folder() / name)) continue;
            for (const auto& entry : fs::directory_iterator(folder() / name)) {
                fs::last_write_time(entry.path(), now + std::chrono::seconds(10));
            }
        }
        // With case files at now + 10 s and these sources at now + 20 s, the order is certain even
        // on a file system with coarse times. In the last row ff.d and re-re.d are at 20 and
        // 10/ff10.d at 10, so that file counts as older than both.
        for (const std::string& name : study.newer) {
            fs::last_write_time(folder() / path_of_name(name), now + std::chrono::seconds(20));
        }
    }

    // The map sorts by name, so the order in which the directory is read does not matter. The
    // iterator does not descend into linked folders by default, so a link to "." cannot send it
    // round in circles.
    Snapshot snapshot() const {
        Snapshot taken;
        for (const auto& entry : fs::recursive_directory_iterator(folder())) {
            const std::string name = name_of_path(fs::relative(entry.path(), folder()));
            // Keeping the time next to the bytes also catches a file rewritten with the same
            // content. A folder has no bytes here, but its time changes when an entry is added to
            // it or removed from it.
            taken[name] = {entry.is_regular_file() ? read_file(name) : std::string(), entry.last_write_time()};
        }
        return taken;
    }
};

// The lines as study prints them: paths with the platform's separators
// (no other text of these lines holds a slash).
std::string printed_lines(const std::vector<std::string>& each) {
    std::string text;
    // Each entry gets a newline, the last one too, so an entry must not bring its own at the end.
    for (const std::string& line : each) text += line + "\n";
#ifdef _WIN32
    std::replace(text.begin(), text.end(), '/', '\\');
#endif
    return text;
}

// The console lines without the CR a Windows console may put before each LF.
std::string lines_without_cr(std::string text) {
#ifdef _WIN32
    // Only the CR is erased, and the search goes on from the LF that moved into its place:
    // "a\r\nb" becomes "a\nb". One CR per LF is dropped, so a second one would remain and show up
    // in the comparison.
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
#endif
    return text;
}

TEST_P(CheckTest, ListsEveryProblemAndChangesNothing) {
    // This local name hides the fixture's study() method, which is why the call below is written
    // with this->.
    const StudyFolder& study = GetParam();
    lay_out(study);
    if (IsSkipped()) return;
    // Taken after lay_out has set the file times, since those are part of what must not change.
    const Snapshot before = snapshot();

    const RunResult result = this->study({"check"});

    if (study.expected.empty()) {
        const std::string output = lines_without_cr(result.output);
        // Only the text from the first space on is compared, so the word before it is left open.
        // Output with no space at all makes substr throw, which GoogleTest reports as a failure.
        EXPECT_EQ(output.substr(output.find(' ')), " cases, no problem found\n");
    } else {
        EXPECT_EQ(lines_without_cr(result.output), printed_lines(study.expected));
    }
    EXPECT_EQ(result.error_output, "");
    // Problems found are part of the normal output but still give exit status 2; standard error
    // must be empty in both cases.
    EXPECT_EQ(result.exit_status, study.expected.empty() ? 0 : 2);
    EXPECT_EQ(snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(StudyFolders, CheckTest, ::testing::ValuesIn(study_folders),
                         [](const ::testing::TestParamInfo<StudyFolder>& each) { return each.param.name; });

// Tests that need no row of the table. Each one starts from the fixture's folder and lays out what
// it needs itself.
class CheckFolderTest : public StudyToolTest {};

// A code-9 section whose entry count stands one column to the right: casegen
// reads the count from columns 41-45, takes the rest of the data for section
// headers and the tail, and says nothing; check names the line and columns.
TEST_F(CheckFolderTest, ACountOneColumnToTheRightIsFound) {
    copy_example_study();
    prepare_study({"10", "25", "50", "75", "90"});
    std::string template_text = lines({"TITLE   many elements", "MATE    1  steel", "MATE    2  aluminium",
                                       "    1    9 ELEM", "  beam elements", "  connectivity",
                                       "  entries" + std::string(31, ' ') + "   151"});
    for (int element = 1; element <= 152; ++element) {
        template_text += right(std::to_string(element), 5) + "    1    2            0.0       0.0\r\n";
    }
    template_text += lines({"    2    7 LOAD", "    2      -100.0", "END"});
    write_file("ff.d", template_text);
    // Run after ff.d is replaced, so that the case files come from this template and check has no
    // reason to call them older than it.
    run(casegen_program);
    const RunResult result = study({"check"});
    EXPECT_EQ(result.exit_status, 2);
    // The whole output is compared, so the misplaced count must give these two lines and no
    // others.
    EXPECT_EQ(lines_without_cr(result.output),
              "ff.d line 7: the entry count of the code-9 section at line 4 reads as 15 from columns 41-45, and "
              "column 46 holds a digit too (a count written one column to the right?): casegen reads 16 data lines "
              "and takes the lines after them for section headers, without a report\n"
              "ff.d line 24: read as a section header after the 16 data lines of the code-9 section at line 4, but "
              "it looks like one of its data lines: the entry count 15 (line 7, columns 41-45) leaves it and what "
              "follows unread as data, without a report\n");
}

// casegen holds a template of at most 20000 lines: past them it stops on
// the solver input template, and reads no further in the others.
TEST_F(CheckFolderTest, ATemplateLongerThanCasegenHoldsIsFound) {
    copy_example_study();
    prepare_study(example_folders);
    struct Row {
        std::string template_name;
        // The length of the template after padding, not the number of lines added.
        std::size_t lines;
        std::string expected;  // empty: no problem found
    };
    // The limit is tested from both sides: 20000 lines pass and 20001 are reported. The wording
    // differs by template, because casegen stops on a long ff.d but merely cuts a long
    // ff_filelist.d.
    const Row rows[] = {
        {"ff.d", 20000, ""},
        {"ff.d", 20001,
         "ff.d: more than 20000 lines (casegen stops with *ERR* IO-41 too many lines for the line store - ff.d needs "
         "more than 20000)\n"},
        {"ff.bat", 20000, ""},
        {"ff_filelist.d", 20001,
         "ff_filelist.d: more than 20000 lines (casegen reads lines 1-20000 and leaves the rest, without a report)\n"},
    };
    // Older than the case files, so that these are casegen's of it.
    const fs::file_time_type before_casegen = fs::last_write_time(folder() / "10" / "ff.bat") - std::chrono::hours(1);
    // Each row puts its template back at the end, so just one template is long at a time and the
    // rows do not affect each other.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.template_name + " of " + std::to_string(row.lines) + " lines");
        const std::string original = read_file(row.template_name);
        // Empty lines are added until the number of LFs reaches the row's: a template of 12 lines
        // gets 19988 more to make 20000.
        std::string longer = original;
        for (auto count = static_cast<std::size_t>(std::count(original.begin(), original.end(), '\n'));
             count < row.lines; ++count) {
            longer += "\r\n";
        }
        write_file(row.template_name, longer);
        // Writing the file has just made it newer than the case files. Without the older time,
        // check would also report those as older than their template, and the expected text would
        // not match.
        fs::last_write_time(folder() / row.template_name, before_casegen);
        const RunResult result = study({"check"});
        const std::string output = lines_without_cr(result.output);
        if (row.expected.empty()) {
            EXPECT_EQ(output.substr(output.find(' ')), " cases, no problem found\n");
        } else {
            EXPECT_EQ(output, row.expected);
        }
        EXPECT_EQ(result.exit_status, row.expected.empty() ? 0 : 2);
        write_file(row.template_name, original);
        // The restored template needs the old time as well, since the next row's check compares it
        // with the case files again.
        fs::last_write_time(folder() / row.template_name, before_casegen);
    }
}

// study's own command line: the commands listed where none or a wrong one
// is given, help as study help COMMAND, the version as GNU programs give it.
TEST_F(CheckFolderTest, TheCommandLineSpeaksForItself) {
    // The two texts are compared as beginnings only. An empty one therefore matches whatever the
    // stream holds: it does not demand that the stream be empty.
    struct Row {
        std::vector<std::string> arguments;
        int exit_status;
        std::string output_start;  // of standard output
        std::string error_start;   // of standard error
    };
    // No study is laid out here, so these answers must come without a case list. Usage errors give
    // status 2 with their text on standard error; help and the version give 0 with theirs on
    // standard output.
    const Row rows[] = {
        {{}, 2, "", "study: a command is needed\nCommands:\n  prepare   "},
        {{"frobnicate"}, 2, "", "study: no such command \"frobnicate\"\nCommands:\n"},
        {{"help"}, 0, "Checks, runs and follows a parameter study", ""},
        {{"help", "run"}, 0, "Run the cases that are not done, N at a time\nUsage: study run [OPTIONS] [CASE...]", ""},
        {{"--version"}, 0, "study (parameter-study-tools) ", ""},
        {{"run", "--no-such-option"}, 2, "", "study run: "},
    };
    for (const Row& row : rows) {
        const RunResult result = study(row.arguments);
        // Names the row in failure messages; the row without arguments has no first element to
        // take.
        const std::string what = row.arguments.empty() ? "(none)" : row.arguments[0];
        EXPECT_EQ(result.exit_status, row.exit_status) << what;
        EXPECT_EQ(result.output.substr(0, row.output_start.size()), row.output_start) << what << ": " << result.output;
        EXPECT_EQ(result.error_output.substr(0, row.error_start.size()), row.error_start) << what << ": " << result.error_output;
    }
}

// check --verbose lists every problem of a kind, however many.
TEST_F(CheckFolderTest, VerboseListsEveryOneOfAKind) {
    copy_example_study();
    // Folders without a casegen run: five cases with three files each give the 15 missing files.
    // That is more than three of one kind, so they become a single line, while the three of the
    // CaseFilesMissing row are listed one by one.
    for (const std::string stem : {"10", "25", "50", "75", "90"}) make_folder(stem);
    const RunResult grouped = study({"check"});
    EXPECT_EQ(lines_without_cr(grouped.output),
              printed_lines({"15 case files missing, from case 1 (0.10): run casegen (or study prepare) "
                             "(study check --verbose lists each)"}));
    const RunResult every = study({"check", "--verbose"});
    std::string expected;
    for (const std::string stem : {"10", "25", "50", "75", "90"}) {
        const std::string label = "0." + stem;
        // The case number is the stem's position in the example's case list, counted from 1.
        const std::string number = std::to_string(stem == "10" ? 1 : stem == "25" ? 2 : stem == "50" ? 3 : stem == "75" ? 4 : 5);
        // The list follows the order in which check names a case's files. Its elements are all
        // std::string because a braced list in a range-for needs one common type, which string
        // literals beside a std::string would not give.
        for (const std::string& file : {"ff" + stem + ".d", std::string("ff.bat"), std::string("ff_filelist.d")}) {
            expected += stem + "/" + file + ": case " + number + ", label \"" + label + "\": missing (casegen has not run)\n";
        }
    }
    // The text built above already ends in a newline and printed_lines adds one, so the last is
    // cut off first. It still goes through printed_lines to get the platform's path separators.
    EXPECT_EQ(lines_without_cr(every.output), printed_lines({expected.substr(0, expected.size() - 1)}));
    EXPECT_EQ(every.exit_status, 2);
}


// Opening a missing case list would make it: study looks first.
TEST_F(CheckFolderTest, NoCaseListIsAnErrorAndMakesNone) {
    // Nothing is copied in beforehand: the test relies on the fixture's folder being empty at the
    // start, or the last check would fail.
    const RunResult result = study({"check"});
    // The exit status is the same 2 as for problems found, so the stream makes the difference:
    // this message goes to standard error and standard output stays empty.
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(lines_without_cr(result.error_output), "study: no case list re-re.d in this folder\n");
    EXPECT_TRUE(all_files().empty());
}

}  // namespace
}  // namespace study_testing
