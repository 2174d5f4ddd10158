// study report: the page and the long table it writes for a study, read
// back; and the page that run --report and submit --wait --report write.
#include <charconv>
#include <cmath>
#include <fstream>
#include <iostream>
#include <iterator>
#include <regex>
#include <sstream>

#include "study/report/sha256.h"
#include "tests/study/report_study.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>
#endif

namespace study_testing {
namespace {

// Each test lays out a study as plain files in the fixture's folder, runs the study program on it
// through study(), and checks the exit status, both output streams and the files left behind.
// Input has to be written before the run, and pages are read back afterwards as raw bytes and
// searched as text. Several tests take an all_files() snapshot before the run, so anything added,
// changed or left over shows up. Across the tests, status 2 means a refused request, 1 a run or
// write that failed, and 130 an interrupted one. The later fixtures reuse the same helpers for the
// job commands and for the largest study.
class ReportTest : public ReportStudyTest {};

// Counts matches that do not overlap, because each search resumes just past the last match. The
// part must hold at least one character: with an empty one the position would never move on and
// the loop would not end.
std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

TEST_F(ReportTest, WritesThePageInTheStudyFolderAndNothingElse) {
    write_small_study();
    // Taken before the run, so that comparing it later shows the case list and the tables
    // unchanged, as well as no extra file.
    auto expected = all_files();
    const RunResult result = study({"report"});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.error_output, "");
    // The program prints the resolved path, so the expected one is made canonical too. A test
    // folder reached through a symbolic link would otherwise not match.
    EXPECT_EQ(result.output, (std::filesystem::canonical(folder()) / "study.html").string() + "\n");
    const std::string page = read_file("study.html");
    // The page's own bytes go into the expected map, so the comparison below judges every other
    // file, and the page is judged by the checks that follow.
    expected["study.html"] = page;
    EXPECT_EQ(all_files(), expected);

    // Searching backwards from position 0 can match only at the very start, so this tests a prefix
    // without scanning the page.
    EXPECT_EQ(page.rfind("<!DOCTYPE html>\n<html><head><meta charset=\"Shift_JIS\">", 0), 0u);
    EXPECT_EQ(count_of(page, "class=\"curve\""), 2u) << "one curve per case with a table";
    EXPECT_EQ(count_of(page, "<tr class=\"case\" "), 3u);
    // Case 0.50 still gets a curve from its first row, but its last row holds asterisks for the
    // second value, so the chart that shows the last row has no point for it.
    EXPECT_EQ(count_of(page, "class=\"point\""), 1u) << "only 0.10 has a last row of numbers";
    EXPECT_EQ(count_of(page, "no converted table"), 1u);
    // The page's own script alone, allowed by its hash.
    EXPECT_EQ(count_of(page, "<script"), 1u);
    EXPECT_NE(page.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
                        "'unsafe-inline'; script-src 'sha256-"),
              std::string::npos);
    // The 8 is the length of the opening tag, so this is the offset of the script's first byte.
    // The count of one script above makes the first match the right one.
    const std::size_t script = page.find("<script>") + 8;
    EXPECT_LT(page.find("</script>") - script, 10'500u) << "a script of about 10 KB at most";
    // The policy carries the base64 of the 32 raw digest bytes, not of their hex text. The hash
    // covers exactly what stands between the tags, so a single changed blank or line end would
    // make a browser refuse the script.
    EXPECT_NE(page.find(study::base64([&] {
                  const auto digest = study::sha256(page.substr(script, page.find("</script>") - script));
                  return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
              }())),
              std::string::npos)
        << "the hash is the script's";
    // The case list's title holds a script tag, an ampersand and both kinds of quote, so this one
    // heading exercises all five escapes.
    EXPECT_NE(page.find("<h1>&lt;script&gt;document.body.id=&#39;ran&#39;&lt;/script&gt; &amp; &quot;R&amp;D&quot;</h1>"),
              std::string::npos);
    EXPECT_NE(page.find(japanese_title), std::string::npos) << "Shift_JIS copied as its bytes";
    EXPECT_NE(page.find("<a href=\"ff10_32.csv\">"), std::string::npos);
    // Nothing from anywhere else: no URL with a scheme (but the SVG name
    // space's, in the charts and the script), no style sheet or font.
    EXPECT_EQ(count_of(page, "http:") + count_of(page, "https:"), count_of(page, "http://www.w3.org/2000/svg"));
    // Other ways to pull in a resource that the scheme count could miss, such as a relative style
    // sheet or a font.
    EXPECT_EQ(count_of(page, "<link") + count_of(page, "@import") + count_of(page, "url("), 0u);
}

TEST_F(ReportTest, LongTableReadBackLineByLine) {
    write_small_study();
    const RunResult result = study({"report", "--table", "study.csv"});
    EXPECT_EQ(result.exit_status, 0);
    const std::filesystem::path study_folder = std::filesystem::canonical(folder());
    // The page's path is printed first and the table's second, one to a line.
    EXPECT_EQ(result.output, (study_folder / "study.html").string() + "\n" + (study_folder / "study.csv").string() + "\n");
    std::istringstream table(read_file("study.csv"));
    std::vector<std::string> read;
    // getline removes only the line feed, so the carriage return stays on the line and can be
    // checked. A line ended by a bare line feed fails here.
    for (std::string line; std::getline(table, line);) {
        ASSERT_FALSE(line.empty());
        EXPECT_EQ(line.back(), '\r') << line;
        line.pop_back();
        read.push_back(line);
    }
    // The first column is the case's place in the case list, not a running count of tables: 0.25
    // has no table and gives no lines, yet 0.50 is still case 3. The label is kept as written
    // while the value is the number it reads as, 0.10 against 0.1. The row's fields lose their
    // padding but keep their text, even the asterisks.
    const std::vector<std::string> expected = {"case,label,value,row,first,second",
                                               "1,0.10,0.1,1,100.00,-0.0056",
                                               "1,0.10,0.1,2,200.00,\"1,5\"",
                                               "1,0.10,0.1,3,300.00,-0.0429",
                                               "3,0.50,0.5,1,0.5,2.5E+01",
                                               "3,0.50,0.5,2,1.0,**********"};
    EXPECT_EQ(read, expected);
}

TEST_F(ReportTest, LinksLeadFromThePageToTheStudysFiles) {
    write_small_study();
    // The folder has to exist beforehand, since the report does not create missing folders.
    make_folder("pages");
    write_file("10/study_case.log", "solver output\r\n");
    EXPECT_EQ(study({"report", "-o", "pages/report.html"}).exit_status, 0);
    // The -o name takes the place of the default one; the page is not written twice.
    EXPECT_FALSE(exists("study.html"));
    const std::string page = read_file("pages/report.html");
    // Links are relative to the folder the page lies in, not to the one the command ran in, so a
    // page one level down needs the leading dots.
    EXPECT_NE(page.find("<a href=\"../ff10_32.csv\">"), std::string::npos);
    EXPECT_NE(page.find("<a href=\"../10/study_case.log\">log</a>"), std::string::npos);
}

TEST_F(ReportTest, NeverWritesOverAFileOfTheStudy) {
    write_small_study();
    write_file("10/study_case.log", "log\r\n");
    const auto before = all_files();
    // Every file the programs or study write or read, there or not yet.
    for (const std::string file :
         {"re-re.d", "ff.d", "ff.bat", "ff_filelist.d", "ff_GROUP.bat", "work.txt",
          "\x83\x74\x83\x48\x83\x8b\x83\x5f\x8d\xec\x90\xac.bat", "\x83\x52\x83\x73\x81\x5b_32.bat",
          "study_jobs.tsv", "study_stamps.txt", "study_job.sh", "study_slurm_job.txt", "study.lock", "ff10_32.csv",
          "ff25_32.csv", "ff10.32", "10/ff10.d", "10/ff.bat", "10/ff_filelist.d", "10/ff10.32", "10/study_case.log",
          "25/study_task.txt", "./pages/../ff50_32.csv"}) {
        // Both options name a file to be replaced, so the page and the long table must go through
        // the same refusal. The last name in the list reaches a table by a detour through a folder
        // this study does not have, so comparing the typed text alone would not catch it.
        for (const char* option : {"-o", "--table"}) {
            const RunResult result = study({"report", option, file});
            EXPECT_EQ(result.exit_status, 2) << option << " " << file;
            // The message gives the name as the user typed it, detour included, not the resolved
            // path.
            EXPECT_EQ(result.error_output, "study report: " + file + " is a file of the study; give the report another name\n");
            EXPECT_EQ(all_files(), before);
        }
    }
    // Neither name belongs to the study here, so the refusal can come only from the two being
    // equal. Without it one output would replace the other.
    const RunResult same = study({"report", "-o", "same.html", "--table", "same.html"});
    EXPECT_EQ(same.exit_status, 2);
    EXPECT_EQ(same.error_output, "study report: the page and the long table would be the same file same.html\n");
    EXPECT_EQ(all_files(), before);
}

#ifndef _WIN32
TEST_F(ReportTest, NeverRenamesOverADeviceAFifoOrAFolder) {
    write_small_study();
    make_folder("pages");
    ASSERT_EQ(::mkfifo((folder() / "fifo").c_str(), 0600), 0);
    // Replacing a file by renaming would put a regular file where the device or the fifo was. With
    // enough rights that would happen even to /dev/null, so the kind of target has to be checked
    // before anything is written.
    for (const std::string& target : {std::string("/dev/null"), std::string("fifo"), std::string("pages")}) {
        const RunResult result = study({"report", "-o", target});
        EXPECT_EQ(result.exit_status, 2) << target;
        EXPECT_EQ(result.error_output, "study report: " + target + " is not a regular file; the report writes regular files only\n");
    }
    // The message alone does not prove the targets survived, so their kinds are looked at again
    // after the runs.
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
    EXPECT_TRUE(std::filesystem::is_fifo(folder() / "fifo"));
}
#endif

TEST_F(ReportTest, AFileThatCannotBeWrittenSaysWhyAndWritesNothing) {
    write_small_study();
    const auto before = all_files();
    RunResult result = study({"report", "-o", "no/such/folder/page.html"});
    EXPECT_EQ(result.exit_status, 1);
    // Status 1 with the system's own reason marks a write that failed, unlike the status 2 of a
    // name that is refused.
    EXPECT_EQ(result.error_output, "study report: cannot write no/such/folder/page.html: No such file or directory\n");
    // Here the page could be written and only the table cannot. No study.html may appear and no
    // path may be printed, so neither file can be put in place until both are known to be
    // writable.
    result = study({"report", "--table", "no/such/folder/study.csv"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.error_output, "study report: cannot write no/such/folder/study.csv: No such file or directory\n");
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(all_files(), before) << "nothing written when one file cannot be, no temporary file left";
}

#ifndef _WIN32
TEST_F(ReportTest, AFullStandardOutputIsAnError) {
    write_small_study();
    RunOptions options;
    // The files themselves can be written in this run; only printing their paths fails, and that
    // alone must turn the status to 1.
    options.output = StandardOutputUse::full_device;
    const RunResult result = study({"report"}, options);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.error_output, "study report: cannot write to standard output: No space left on device\n");
}

// A reader that has the page open sees the old page whole; the next open finds the new one.
TEST_F(ReportTest, ThePageIsReplacedWholeNeverRewrittenInPlace) {
    write_small_study();
    write_file("study.html", "the old page");
    // Opened before the run and read after it. A file replaced by renaming leaves this stream on
    // the old content, while one truncated and written again would show new bytes or none.
    std::ifstream old_page(folder() / "study.html", std::ios::binary);
    ASSERT_EQ(study({"report"}).exit_status, 0);
    const std::string still{std::istreambuf_iterator<char>(old_page), std::istreambuf_iterator<char>()};
    EXPECT_EQ(still, "the old page");
    EXPECT_EQ(read_file("study.html").rfind("<!DOCTYPE html>", 0), 0u);
    const auto files = all_files();
    EXPECT_EQ(files.size(), 4u) << "re-re.d, two tables and the page: no temporary file is left";
}

// A full disk: the report fails with the system's reason and leaves the old page as it was.
TEST_F(ReportTest, AFullDiskLeavesTheOldPage) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    const std::filesystem::path small = folder() / "small";
    std::filesystem::create_directories(small);
    // The page of the largest study does not fit in 64 KB, so the write starts and then runs out
    // of room. Only the page goes to the small file system; the study itself lies outside it.
    if (::system(("mount -t tmpfs -o size=64k tmpfs '" + small.string() + "' 2>/dev/null").c_str()) != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here";
    }
    write_largest_study();
    write_file("small/page.html", "the old page");
    const RunResult result = study({"report", "-o", "small/page.html"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.error_output, "study report: cannot write small/page.html: No space left on device\n");
    EXPECT_EQ(read_file("small/page.html"), "the old page");
    // One entry, the old page, means the partly written temporary file was removed as well.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(small), std::filesystem::directory_iterator()), 1);
    // A folder with a file system mounted on it cannot be removed, so it is unmounted before the
    // test ends.
    EXPECT_EQ(::system(("umount '" + small.string() + "'").c_str()), 0);
}

// Ctrl+C, a kill or a hangup while the report is written leaves neither
// its files nor their temporary files, which for the largest study's long
// table are tens of megabytes.
TEST_F(ReportTest, AnInterruptLeavesNoTemporaryFile) {
    write_largest_study();
    // Recognises the temporary files by the leading dot of their names, so a change in how they
    // are named has to be followed here.
    const auto hidden_files = [this] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder())) {
            const std::string name = entry.path().filename().string();
            if (name.front() == '.') names.push_back(name);
        }
        return names;
    };
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE("signal " + std::to_string(signal_number));
        RunOptions options;
        options.while_running = [&hidden_files, signal_number](pid_t pid) {
            // The long table's temporary file is there once its writing has begun.
            for (int waited = 0; waited < 60000 && hidden_files().empty(); ++waited) {
                // Polls every millisecond, up to 60000 times or about a minute, so that a run
                // which never starts writing cannot hang the test.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ::kill(pid, signal_number);
        };
        // The long table covers 99 times 20000, or 1,980,000 rows, which leaves time for the
        // signal to arrive while it is still being written.
        const RunResult result = study({"report", "--table", "long.csv"}, options);
        // All three signals end in the same exit status, so the program catches them, cleans up
        // and exits by itself instead of being killed.
        EXPECT_EQ(result.exit_status, 130);
        // The paths are printed only for files that are in place, so an interrupted run prints
        // none.
        EXPECT_EQ(result.output, "");
        EXPECT_EQ(hidden_files(), std::vector<std::string>{});
        EXPECT_FALSE(exists("long.csv"));
        EXPECT_FALSE(exists("study.html"));
    }
}
#endif

TEST_F(ReportTest, NoCaseListIsAProblem) {
    const RunResult result = study({"report"});
    EXPECT_EQ(result.exit_status, 2);
    // The message starts with the program's name alone, without the report command that the other
    // messages here carry.
    EXPECT_EQ(result.error_output, "study: no case list re-re.d in this folder\n");
    EXPECT_TRUE(all_files().empty());
}

TEST_F(ReportTest, AConvertedTableOlderThanItsResultTableIsMarked) {
    write_small_study();
    write_file("10/ff10.32", "    0 solved again\r\n");
    // The converted table's time is set from the result table's own time, ten seconds back. That
    // does not depend on how fast the files were written or on how finely the file system keeps
    // times.
    const auto later = std::filesystem::last_write_time(folder() / "10" / "ff10.32");
    std::filesystem::last_write_time(folder() / "ff10_32.csv", later - std::chrono::seconds(10));
    EXPECT_EQ(study({"report"}).exit_status, 0);
    // Case 0.50 has a converted table but no result table to compare it with, so it is not marked
    // and the count is one.
    EXPECT_EQ(count_of(read_file("study.html"), "(older than its result table"), 1u);
}

#ifndef _WIN32
// run --report and submit --wait --report convert the done cases and write
// the page once the cases have ended.
class RunReportTest : public ReportStudyTest {
protected:
    void SetUp() override {
        // The base set-up runs first, and the example is copied in before its five case folders
        // are prepared.
        ReportStudyTest::SetUp();
        copy_example_study();
        prepare_study({"10", "25", "50", "75", "90"});
    }
};

TEST_F(RunReportTest, RunWritesThePageAtTheEnd) {
    const std::string page_line = (std::filesystem::canonical(folder()) / "study.html").string() + "\n";
    // Each case's command ends with status 3, so all five fail. The run reports its own status 1,
    // not the command's 3, and still writes the page.
    RunResult result = study({"run", "--report", "--quiet", "--command", "exit 3"});
    EXPECT_EQ(result.exit_status, 1);
    // An assertion, because with a shorter output the subtraction below would wrap around and
    // substr would throw.
    ASSERT_GE(result.output.size(), page_line.size());
    // Only the end of the output is compared, since the run may print other lines before the
    // page's path.
    EXPECT_EQ(result.output.substr(result.output.size() - page_line.size()), page_line);
    EXPECT_NE(read_file("study.html").find("5 failed (0.10, 0.25, 0.50, 0.75, 0.90)"), std::string::npos);

    // Runs in the same folder as the failed run, so the five cases are tried again and the job log
    // then holds 5 + 5 = 10 attempts, the number the page must give.
    result = study({"run", "--report", "--quiet", "--command", "\"" + stand_in_solver_program + "\" ff_filelist.d"});
    EXPECT_EQ(result.exit_status, 0);
    const std::string page = read_file("study.html");
    EXPECT_NE(page.find("5 done"), std::string::npos);
    EXPECT_NE(page.find("(from the job log study_jobs.tsv, 10 attempts, and the case files)"), std::string::npos);
    EXPECT_EQ(count_of(page, "no converted table"), 0u) << "run --report converts first";
}

TEST_F(RunReportTest, SubmitWritesThePageOnlyWhenItWaits) {
    // Without --wait the command would return before the cases have ended, so asking for a report
    // is refused as a wrong use.
    EXPECT_EQ(study({"submit", "--report"}).exit_status, 2);
    EXPECT_FALSE(exists("study.html"));
    // Every case done: nothing to submit, and the page all the same.
    EXPECT_EQ(study({"run", "--quiet", "--command", "\"" + stand_in_solver_program + "\" ff_filelist.d"}).exit_status, 0);
    const RunResult result = study({"submit", "--wait", "--report"});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.output, "every case is done; nothing submitted (--force submits them all)\n"
                             "5 cases: 5 converted\n" +
                                 (std::filesystem::canonical(folder()) / "study.html").string() + "\n");
    EXPECT_TRUE(exists("study.html"));
}
#endif

// The largest study the programs take: 99 cases of 20000 rows. Its curves
// keep a bounded number of rows chosen by where they lie, so its page
// stays small whether the first values rise row by row or jump about.
class LargestStudyTest : public ReportStudyTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LargestStudyTest, ThePageStaysSmall) {
    write_largest_study(GetParam());
    EXPECT_EQ(study({"report"}).exit_status, 0);
    const std::string page = read_file("study.html");
    EXPECT_EQ(count_of(page, "class=\"curve\""), 99u);
    EXPECT_EQ(count_of(page, "<tr class=\"case\" "), 99u);
    // There are 1,980,000 rows, so the limit allows little more than one byte for each. A page
    // that drew them all could not pass.
    EXPECT_LT(page.size(), 2'500'000u);
    std::cout << (GetParam() ? "random" : "rising") << " first values: page of the largest study " << page.size()
              << " bytes\n";
}

// Gives the two runs readable names, Rising for false and Random for true, in place of index
// numbers.
INSTANTIATE_TEST_SUITE_P(FirstValues, LargestStudyTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& first) { return first.param ? "Random" : "Rising"; });

// --- What the page says of each case, for a reader and for scripts ---------

// Every coordinate of the page's charts: numbers only.
void expect_only_numbers_in_coordinates(const std::string& page) {
    // The blank before the name keeps out longer attributes that end in the same letter, such as
    // data-y. The raw string needs its own delimiter because the pattern itself holds a closing
    // parenthesis followed by a quote.
    static const std::regex coordinate(R"re( (x|y|x1|y1|x2|y2|cx|cy|width|height)="([^"]*)")re");
    std::size_t seen = 0;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), coordinate); it != std::sregex_iterator(); ++it) {
        const std::string value = (*it)[2];
        double number = 0.0;
        const auto [end, fault] = std::from_chars(value.data(), value.data() + value.size(), number);
        // from_chars also accepts nan and inf, hence the test for a finite number. Comparing the
        // end rejects text left over after a number, so 12px fails, and an empty value already
        // fails to parse.
        EXPECT_TRUE(fault == std::errc{} && end == value.data() + value.size() && std::isfinite(number))
            << (*it)[0];
        ++seen;
    }
    // Keeps the loop from passing for want of anything to check, for example if the charts were
    // not drawn.
    EXPECT_GT(seen, 20u);
    static const std::regex path(R"re( d="([^"]*)")re");
    // The allowed letters leave out n, i and e, so nan, inf and an exponent such as 1e308 in path
    // data all fail the match.
    static const std::regex path_text(R"re(^[MmLlVvHhZz0-9.,\- a]*$)re");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), path); it != std::sregex_iterator(); ++it) {
        EXPECT_TRUE(std::regex_match(std::string((*it)[1]), path_text)) << std::string((*it)[0]).substr(0, 80);
    }
}

// Values at the ends of the doubles: drawn, and never a coordinate that is no number.
TEST_F(ReportTest, ValuesAtTheEndsOfTheDoublesDraw) {
    // Each pair strains the scaling of an axis. From -9e307 to 9e307 the span is 1.8e308, just
    // over the largest double of about 1.797e308, so a plain subtraction gives infinity. The last
    // pair lies among the subnormal numbers, where the span is nearly zero. The D in 1.79D+308 is
    // Fortran's exponent letter and must be read as well.
    for (const auto& [low, high] : {std::pair{"-9e307", "9e307"}, std::pair{"-1e308", "1e308"},
                                    std::pair{"-1.7E308", "1.79D+308"}, std::pair{"4.9e-324", "1e-320"}}) {
        write_case_list("Huge", {"0.10", "0.20"});
        write_file("ff10_32.csv", converted_table("t", {{"1", low, high}, {"2", high, low}, {"3", "0", "0"}}));
        write_file("ff20_32.csv", converted_table("t", {{"1", "1", low}, {"2", "2", high}}));
        const RunResult result = study({"report"});
        ASSERT_EQ(result.exit_status, 0) << low << " " << result.error_output;
        const std::string page = read_file("study.html");
        EXPECT_EQ(count_of(page, "class=\"curve\""), 2u) << low;
        // Extreme values still count as numbers: a reader that took a subnormal for a range error
        // would put this note on the page.
        EXPECT_EQ(page.find("values do not read"), std::string::npos) << low;
        expect_only_numbers_in_coordinates(page);
    }
}

TEST_F(ReportTest, NoRowOfNumbersSaysYetOnlyWithoutTables) {
    write_case_list("Nothing", {"0.10"});
    ASSERT_EQ(study({"report"}).exit_status, 0);
    EXPECT_NE(read_file("study.html").find("No converted table has a row of numbers yet."), std::string::npos);
    // The table now exists but neither field reads as a number, so waiting will not help and the
    // word yet has to go. The full stop in the text searched for below tells the two sentences
    // apart.
    write_file("ff10_32.csv", converted_table("t", {{"1", "abc", "**********"}}));
    ASSERT_EQ(study({"report"}).exit_status, 0);
    EXPECT_NE(read_file("study.html").find("No converted table has a row of numbers."), std::string::npos);
}

// The attributes a script or a test finds each case by, in both charts, the legend and the table.
TEST_F(ReportTest, EveryCaseCarriesItsLabelAndStateForScripts) {
    // The second label carries trailing blanks on purpose, and the third case gets no table.
    write_case_list("Marked", {"0.10", "0.25  ", "0.50"});
    write_file("ff10_32.csv", converted_table("t", {{"1", "1.0", "2.0"}, {"2", "2.0", "3.0"}}));
    write_file("ff25_32.csv", converted_table("t", {{"1", "1.0", "4.0"}, {"2", "2.0", "5.0"}}));
    ASSERT_EQ(study({"report"}).exit_status, 0);
    const std::string page = read_file("study.html");
    for (const char* role : {"curves", "response", "colour-bar", "legend", "tooltip"}) {
        // A script looks these parts up by role, so each role must appear exactly once on the
        // page.
        EXPECT_EQ(count_of(page, std::string("data-role=\"") + role + "\""), 1u) << role;
    }
    // The label as the case list has it, without its trailing blanks; the state as status spells it.
    EXPECT_EQ(count_of(page, "data-case=\"0.25\" data-state=\"no folder\""), 4u) << "curve, legend, point, row";
    EXPECT_EQ(count_of(page, "data-case=\"0.50\" data-state=\"no folder\""), 1u) << "a row alone: no table";
    EXPECT_EQ(count_of(page, "<tr class=\"case\" data-case=\"0.10\" data-state=\"no folder\">"), 1u);
    // Coloured by value: the lowest at viridis's dark end.
    EXPECT_NE(page.find("data-case=\"0.10\" data-state=\"no folder\" data-value=\"0.1\" stroke=\"#440154\""),
              std::string::npos);
}

// Three cases of equal value are told apart by the style table's markers.
TEST_F(ReportTest, EqualValuesAreToldApartByMarkersAndOneValueByTheStyleTable) {
    // The first three labels differ as text but all read as 0.1, so colouring by value gives them
    // one colour. Their tables have different names, since each name takes the digits after the
    // point: 10, 1 and 100.
    write_case_list("Equal", {"0.10", "0.1", "0.100", "0.20"});
    for (const char* stem : {"10", "1", "100", "20"}) {
        write_file(std::string("ff") + stem + "_32.csv", converted_table("t", {{"1", "1.0", "2.0"}, {"2", "2.0", "3.0"}}));
    }
    ASSERT_EQ(study({"report"}).exit_status, 0);
    std::string page = read_file("study.html");
    // Markers 1 and 2 each appear once, which leaves the third of the equal cases with neither.
    EXPECT_EQ(count_of(page, "data-marker=\"1\""), 1u);
    EXPECT_EQ(count_of(page, "data-marker=\"2\""), 1u);
    EXPECT_EQ(count_of(page, "data-role=\"colour-bar\""), 1u);
    ASSERT_EQ(study({"report", "--colours", "table"}).exit_status, 0);
    page = read_file("study.html");
    // With the style table a colour no longer stands for a value, so a colour bar would have
    // nothing to show.
    EXPECT_EQ(count_of(page, "data-role=\"colour-bar\""), 0u);
    EXPECT_NE(page.find("stroke=\"#0072B2\""), std::string::npos) << "the style table's first colour";
    EXPECT_NE(page.find("stroke=\"#D55E00\""), std::string::npos);
}

TEST_F(ReportTest, ALogAxisOnlyWhereEveryValueIsPositive) {
    write_case_list("Log", {"0.10", "0.20"});
    // The -3.0 is the one value that rules out a log scale for the second values; the first values
    // run from 1 to 1000, all positive.
    write_file("ff10_32.csv", converted_table("t", {{"1", "1.0", "2.0"}, {"2", "100.0", "-3.0"}}));
    write_file("ff20_32.csv", converted_table("t", {{"1", "1.0", "5.0"}, {"2", "1000.0", "7.0"}}));
    RunResult result = study({"report", "--log", "xy"});
    ASSERT_EQ(result.exit_status, 0) << result.error_output;
    const std::string page = read_file("study.html");
    EXPECT_NE(page.find("data-role=\"curves\""), std::string::npos);
    // Each axis is decided separately: the one that cannot be logarithmic falls back with a note
    // on the page, and the run still succeeds.
    EXPECT_NE(page.find("data-log=\"x\">"), std::string::npos) << "log x; y holds -3";
    EXPECT_NE(page.find("A log scale was asked for the second values, but not every one is positive"),
              std::string::npos);
    EXPECT_NE(page.find(">1000</text>"), std::string::npos);
    EXPECT_EQ(page.find("data-log=\"xy\""), std::string::npos);
    // An unknown letter, a repeated one, and a valid letter beside an unknown one: a choice that
    // is only partly right is refused as a whole.
    for (const std::string bad : {"z", "xx", "yz"}) {
        result = study({"report", "--log", bad});
        EXPECT_EQ(result.exit_status, 2) << bad;
    }
    EXPECT_EQ(study({"report", "--response-row", "2", "--response-at", "1"}).exit_status, 2) << "one or the other";
    result = study({"report", "--response-at", "abc"});
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.error_output, "study report: --response-at needs a number, not \"abc\"\n");
}

TEST_F(ReportTest, TheResponseChartSaysWhichValueItShows) {
    write_case_list("Response", {"0.10", "0.20"});
    write_file("ff10_32.csv", converted_table("t", {{"1", "1.0", "2.0"}, {"2", "3.0", "4.0"}}));
    // This case has a single row, so its last row is row 1 while the other's is row 2, and the
    // settings below treat the two cases differently.
    write_file("ff20_32.csv", converted_table("t", {{"1", "1.0", "5.0"}}));
    ASSERT_EQ(study({"report"}).exit_status, 0);
    EXPECT_NE(read_file("study.html").find("The second value of the last row of each case"), std::string::npos);
    ASSERT_EQ(study({"report", "--response-row", "2"}).exit_status, 0);
    std::string page = read_file("study.html");
    EXPECT_NE(page.find("The second value of row 2 of each case"), std::string::npos);
    // A case without the row asked for gets no point; its last row does not stand in for it.
    EXPECT_EQ(count_of(page, "class=\"point\""), 1u) << "0.20 has no row 2";
    ASSERT_EQ(study({"report", "--response-at", "2"}).exit_status, 0);
    page = read_file("study.html");
    EXPECT_NE(page.find("The second value at first value 2 (linear between the two rows around it"), std::string::npos);
    // For 0.10 the rows are (1, 2) and (3, 4). First value 2 lies halfway between them, so the
    // second value is 2 + (2 - 1) / (3 - 1) * (4 - 2) = 3.
    EXPECT_NE(page.find("data-y=\"3\" data-where=\"between rows 1 and 2\""), std::string::npos);
}

}  // namespace
}  // namespace study_testing
