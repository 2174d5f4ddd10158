// study report: the arithmetic of its charts (round ticks, thinning), its
// escaping and number reading, and the page and the long table it writes
// for a study, read back.
#include <cctype>
#include <cmath>
#include <sstream>

#include "study/report/chart.h"
#include "study/report/converted_table.h"
#include "study/report/html.h"
#include "study/report/long_table.h"
#include "study/report/report_page.h"
#include "tests/study/report_study.h"

namespace study_testing {
namespace {

// --- Round ticks ----------------------------------------------------------

struct AxisCase {
    double low;
    double high;
    int intervals;
    std::string labels;  // every tick label, blank-separated
};

class RoundAxisTest : public ::testing::TestWithParam<AxisCase> {};

TEST_P(RoundAxisTest, TicksAreRoundAndHoldTheRange) {
    const AxisCase& c = GetParam();
    const study::Axis axis = study::round_axis(c.low, c.high, c.intervals);
    std::string labels;
    for (const double tick : axis.ticks) labels += (labels.empty() ? "" : " ") + study::tick_label(tick, axis);
    EXPECT_EQ(labels, c.labels);
    EXPECT_LE(axis.low, c.low);
    EXPECT_GE(axis.high, c.high);
    EXPECT_DOUBLE_EQ(axis.ticks.front(), axis.low);
    EXPECT_DOUBLE_EQ(axis.ticks.back(), axis.high);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, RoundAxisTest,
    ::testing::Values(AxisCase{0.0, 0.0238, 5, "0 0.005 0.010 0.015 0.020 0.025"},
                      AxisCase{-0.0238, 0.0, 5, "-0.025 -0.020 -0.015 -0.010 -0.005 0"},
                      // Values on ticks stay on them: 0.1 is not 0.1000000001.
                      AxisCase{0.1, 0.9, 8, "0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.9"},
                      AxisCase{100.0, 500.0, 10, "100 150 200 250 300 350 400 450 500"},
                      AxisCase{-0.892, -0.0056, 8, "-1.0 -0.8 -0.6 -0.4 -0.2 0"},
                      AxisCase{-1000.0, 1000.0, 10, "-1000 -800 -600 -400 -200 0 200 400 600 800 1000"},
                      AxisCase{12.0, 37.0, 5, "10 15 20 25 30 35 40"},
                      // An empty range is widened around its value.
                      AxisCase{3.0, 3.0, 4, "2.6 2.8 3.0 3.2 3.4"},
                      AxisCase{0.0, 0.0, 4, "-1.0 -0.5 0 0.5 1.0"}));

// --- Thinning -------------------------------------------------------------

std::string points_text(const std::vector<study::Point>& points) {
    std::ostringstream out;
    for (const study::Point& point : points) out << point.x << ',' << point.y << ' ';
    return out.str();
}

TEST(Thinning, KeepsFirstLowestHighestAndLastOfEachColumnInTheirOrder) {
    // Column 10 holds six points, its highest before its lowest; column 11 two; column 12 one.
    const std::vector<study::Point> pixels = {{10.0, 5}, {10.1, 7}, {10.2, 9}, {10.5, 1}, {10.7, 4}, {10.9, 6},
                                              {11.0, 3}, {11.5, 8}, {12.2, 2}};
    EXPECT_EQ(points_text(study::thin_to_pixel_columns(pixels)), "10,5 10.2,9 10.5,1 10.9,6 11,3 11.5,8 12.2,2 ");
}

TEST(Thinning, APointThatIsFirstAndHighestIsKeptOnce) {
    const std::vector<study::Point> pixels = {{3.0, 9}, {3.3, 2}, {3.6, 2}, {3.9, 5}};
    EXPECT_EQ(points_text(study::thin_to_pixel_columns(pixels)), "3,9 3.3,2 3.9,5 ");
}

TEST(Thinning, ACurveOfManyRowsKeepsTheExtremesOfEveryColumn) {
    // 20000 rows over 800 columns, wiggling inside each column.
    std::vector<study::Point> pixels;
    for (int row = 0; row < 20000; ++row) {
        pixels.push_back({84.0 + row * 0.04, 200.0 + 150.0 * std::sin(row * 0.01) + 3.0 * std::sin(row * 1.7)});
    }
    const std::vector<study::Point> kept = study::thin_to_pixel_columns(pixels);
    EXPECT_LE(kept.size(), 4u * 800u);
    std::map<long, std::pair<double, double>> all, thinned;
    const auto add = [](std::map<long, std::pair<double, double>>& columns, const study::Point& point) {
        const auto [entry, fresh] = columns.try_emplace(std::lround(std::floor(point.x)), point.y, point.y);
        entry->second.first = std::min(entry->second.first, point.y);
        entry->second.second = std::max(entry->second.second, point.y);
        (void)fresh;
    };
    for (const study::Point& point : pixels) add(all, point);
    for (const study::Point& point : kept) add(thinned, point);
    EXPECT_EQ(thinned, all);
    EXPECT_EQ(points_text({kept.front(), kept.back()}), points_text({pixels.front(), pixels.back()}));
}

// --- Path data ------------------------------------------------------------

TEST(PathData, StepsInAColumnAreVerticalAndInTenthsOfAPixel) {
    const std::vector<study::Point> pixels = {{10.0, 5}, {10.2, 9}, {10.5, 1}, {10.9, 6},
                                              {11.0, 3}, {11.5, 8}, {12.2, 2}};
    const study::PathData path = study::path_data(pixels);
    EXPECT_EQ(path.text, "M10,5v4v-8v5l1-3v5l1.2-6");
    EXPECT_EQ(path.points, 7u);
    EXPECT_EQ(study::path_data({{-0.5, -0.26}}).text, "M-0.5,-0.3");
    // The same tenth of a pixel twice is one point.
    EXPECT_EQ(study::path_data({{1.0, 1.0}, {1.01, 1.01}}).points, 1u);
}

// The steps of a path, added up, lead to every point to the tenth of a pixel.
TEST(PathData, StepsAddUpToThePoints) {
    std::vector<study::Point> pixels;
    for (int row = 0; row < 20000; ++row) pixels.push_back({84.0 + row * 0.0426, 300.0 - 0.0371 * row});
    const std::string text = study::path_data(pixels).text;
    long long x = 0, y = 0;
    std::size_t steps = 0;
    for (std::size_t at = 0; at < text.size();) {
        const char command = text[at++];
        const auto number = [&] {
            std::size_t end = at + 1;
            while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.')) ++end;
            const double value = std::stod(text.substr(at, end - at));
            at = end < text.size() && text[end] == ',' ? end + 1 : end;
            return std::llround(value * 10.0);
        };
        if (command == 'M') {
            x = number();
            y = number();
        } else if (command == 'v') {
            y += number();
        } else {
            ASSERT_EQ(command, 'l') << text.substr(at - 1, 20);
            x += number();
            y += number();
        }
        ++steps;
    }
    EXPECT_EQ(y, std::llround(pixels.back().y * 10.0));
    EXPECT_LE(std::abs(x - std::llround(pixels.back().x * 10.0)), 10) << "within the last point's pixel column";
    EXPECT_GT(steps, 800u);
}

// --- Styles ---------------------------------------------------------------

TEST(CurveStyles, NinetyNineCurvesAreAllDrawnDifferently) {
    std::set<std::tuple<std::string, std::string, int>> styles;
    for (std::size_t i = 0; i < 99; ++i) {
        const study::CurveStyle style = study::curve_style(i);
        styles.emplace(style.colour, style.dash, style.marker);
    }
    EXPECT_EQ(styles.size(), 99u);
}

// --- Escaping and names ---------------------------------------------------

struct EscapeCase {
    std::string text;
    std::string html;
};

class EscapeTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeTest, TextShowsAsTyped) { EXPECT_EQ(study::escape_html(GetParam().text), GetParam().html); }

INSTANTIATE_TEST_SUITE_P(
    Texts, EscapeTest,
    ::testing::Values(EscapeCase{"Cantilever beam: tip load", "Cantilever beam: tip load"},
                      EscapeCase{"<script>alert('x')</script> & \"R&D\"",
                                 "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;R&amp;D&quot;"},
                      // Shift_JIS passes byte for byte, a second byte of 0x5C or 0x7C included: 表 and ポ.
                      EscapeCase{"\x95\x5c\x83\x7c <b>", "\x95\x5c\x83\x7c &lt;b&gt;"},
                      // HTML has no place for control bytes; a tab is white space.
                      EscapeCase{"a\x01z\tb\x7f", "a&#xFFFD;z\tb&#xFFFD;"}));

TEST(UrlPath, PercentEncodesAllButUnreservedBytes) {
    EXPECT_EQ(study::url_path("ff10_32.csv"), "ff10_32.csv");
    EXPECT_EQ(study::url_path(std::filesystem::path("..") / "my study" / "25" / "study_case.log"),
              "../my%20study/25/study_case.log");
    EXPECT_EQ(study::url_path(std::filesystem::path(u8"a#b?c&d\"<\u8868")), "a%23b%3Fc%26d%22%3C%E8%A1%A8");
#ifndef _WIN32
    // A POSIX name is bytes: Shift_JIS stays Shift_JIS.
    EXPECT_EQ(study::url_path("\x83\x52\x83\x73\x81\x5b"), "%83R%83s%81%5B");
#endif
}

// --- Value fields -----------------------------------------------------------

struct NumberCase {
    std::string field;
    std::optional<double> value;
};

class ReadNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ReadNumberTest, OnlyNumbersRead) { EXPECT_EQ(study::read_number(GetParam().field), GetParam().value); }

INSTANTIATE_TEST_SUITE_P(
    Fields, ReadNumberTest,
    ::testing::Values(NumberCase{"    0.1250", 0.125}, NumberCase{"   -3.7500", -3.75}, NumberCase{"+1.5e3    ", 1500.0},
                      NumberCase{"  1.5E-02 ", 0.015}, NumberCase{"        .5", 0.5}, NumberCase{"        5.", 5.0},
                      NumberCase{"        12", 12.0}, NumberCase{"          ", std::nullopt},
                      NumberCase{"**********", std::nullopt}, NumberCase{"    1.2.3 ", std::nullopt},
                      NumberCase{"     1,5  ", std::nullopt}, NumberCase{"     1 5  ", std::nullopt},
                      NumberCase{"       nan", std::nullopt}, NumberCase{"      -inf", std::nullopt},
                      NumberCase{"    +-1.0 ", std::nullopt}, NumberCase{"    1.0D+3", std::nullopt},
                      NumberCase{"     1e999", std::nullopt}));

TEST(CsvField, QuotesOnlyWhatNeedsIt) {
    EXPECT_EQ(study::csv_field("-0.0056"), "-0.0056");
    EXPECT_EQ(study::csv_field("1,5"), "\"1,5\"");
    EXPECT_EQ(study::csv_field("say \"x\""), "\"say \"\"x\"\"\"");
}

// --- One case's part of the report ------------------------------------------

class CaseReportTest : public ReportStudyTest {};

TEST_F(CaseReportTest, ValuesThatAreNotNumbersAreLeftOutAndCounted) {
    write_case_list("Counting", {"0.25"});
    write_file("ff25_32.csv", converted_table("title", {{"1", "0.1000", "2.0000"},
                                                        {"2", "**********", "3.0000"},
                                                        {"3", "0.3000", ""},
                                                        {"4", "abc", "x"},
                                                        {"5", "0.5000", "6.0000"}}));
    study::Case entry;
    entry.number = 1;
    entry.label = "0.25";
    entry.value = 0.25f;
    EXPECT_EQ(study::converted_table_file(entry), "ff25_32.csv");
    const auto table = study::read_converted_table(folder() / "ff25_32.csv");
    ASSERT_TRUE(table);
    const study::CaseReport report = study::case_report(entry, {}, table);
    EXPECT_EQ(report.rows, 5u);
    EXPECT_EQ(report.declared_rows, 5);
    EXPECT_EQ(report.title, "title");
    EXPECT_EQ(report.not_numbers, 4u);
    EXPECT_EQ(points_text(report.curve), "0.1,2 0.5,6 ");
    EXPECT_EQ(report.last_second, 6.0);
}

// --- The page and the long table of a study -------------------------------

class ReportTest : public ReportStudyTest {};

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

TEST_F(ReportTest, WritesThePageInTheStudyFolderAndNothingElse) {
    write_small_study();
    auto expected = all_files();
    const RunResult result = study({"report"});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.error_output, "");
    EXPECT_EQ(result.output, (std::filesystem::canonical(folder()) / "study.html").string() + "\n");
    const std::string page = read_file("study.html");
    expected["study.html"] = page;
    EXPECT_EQ(all_files(), expected);

    EXPECT_EQ(page.rfind("<!DOCTYPE html>\n<html><head><meta charset=\"Shift_JIS\">", 0), 0u);
    EXPECT_EQ(count_of(page, "class=\"curve\""), 2u) << "one curve per case with a table";
    EXPECT_EQ(count_of(page, "<tr class=\"case\">"), 3u);
    EXPECT_EQ(count_of(page, "class=\"response\""), 1u) << "only 0.10 has a last row of numbers";
    EXPECT_EQ(count_of(page, "no converted table"), 1u);
    EXPECT_EQ(count_of(page, "<script"), 0u);
    EXPECT_NE(page.find("<h1>&lt;script&gt;document.body.id=&#39;ran&#39;&lt;/script&gt; &amp; &quot;R&amp;D&quot;</h1>"),
              std::string::npos);
    EXPECT_NE(page.find(japanese_title), std::string::npos) << "Shift_JIS copied as its bytes";
    EXPECT_NE(page.find("<a href=\"ff10_32.csv\">"), std::string::npos);
    // Nothing from anywhere else: no URL with a scheme, no style sheet or font.
    EXPECT_EQ(count_of(page, "http:") + count_of(page, "https:"), count_of(page, "http://www.w3.org/2000/svg"));
    EXPECT_EQ(count_of(page, "<link") + count_of(page, "@import") + count_of(page, "url("), 0u);
}

TEST_F(ReportTest, LongTableReadBackLineByLine) {
    write_small_study();
    const RunResult result = study({"report", "--table", "study.csv"});
    EXPECT_EQ(result.exit_status, 0);
    const std::filesystem::path study_folder = std::filesystem::canonical(folder());
    EXPECT_EQ(result.output, (study_folder / "study.html").string() + "\n" + (study_folder / "study.csv").string() + "\n");
    std::istringstream table(read_file("study.csv"));
    std::vector<std::string> read;
    for (std::string line; std::getline(table, line);) {
        ASSERT_FALSE(line.empty());
        EXPECT_EQ(line.back(), '\r') << line;
        line.pop_back();
        read.push_back(line);
    }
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
    make_folder("pages");
    write_file("10/study_case.log", "solver output\r\n");
    EXPECT_EQ(study({"report", "-o", "pages/report.html"}).exit_status, 0);
    EXPECT_FALSE(exists("study.html"));
    const std::string page = read_file("pages/report.html");
    EXPECT_NE(page.find("<a href=\"../ff10_32.csv\">"), std::string::npos);
    EXPECT_NE(page.find("<a href=\"../10/study_case.log\">log</a>"), std::string::npos);
}

TEST_F(ReportTest, NeverWritesOverAFileOfTheStudy) {
    write_small_study();
    const auto before = all_files();
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"report", "-o", "re-re.d"}, {"report", "--table", "ff10_32.csv"},
          {"report", "-o", "same.html", "--table", "same.html"}}) {
        const RunResult result = study(arguments);
        EXPECT_EQ(result.exit_status, 2) << arguments.back();
        EXPECT_NE(result.error_output.find("study report: "), std::string::npos);
        EXPECT_EQ(all_files(), before);
    }
}

TEST_F(ReportTest, AFileThatCannotBeWrittenIsAProblem) {
    write_small_study();
    RunResult result = study({"report", "-o", "no/such/folder/page.html"});
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.error_output, "study report: cannot write no/such/folder/page.html\n");
    result = study({"report", "--table", "no/such/folder/study.csv"});
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.error_output, "study report: cannot write no/such/folder/study.csv\n");
    EXPECT_EQ(result.output, "");
    EXPECT_FALSE(exists("study.html")) << "nothing written when one file cannot be";
}

TEST_F(ReportTest, NoCaseListIsAProblem) {
    const RunResult result = study({"report"});
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.error_output, "study: no case list re-re.d in this folder\n");
    EXPECT_TRUE(all_files().empty());
}

TEST_F(ReportTest, AConvertedTableOlderThanItsResultTableIsMarked) {
    write_small_study();
    write_file("10/ff10.32", "    0 solved again\r\n");
    const auto later = std::filesystem::last_write_time(folder() / "10" / "ff10.32");
    std::filesystem::last_write_time(folder() / "ff10_32.csv", later - std::chrono::seconds(10));
    EXPECT_EQ(study({"report"}).exit_status, 0);
    EXPECT_EQ(count_of(read_file("study.html"), "(older than its result table"), 1u);
}

#ifndef _WIN32
// run --report and submit --wait --report convert the done cases and write
// the page once the cases have ended.
class RunReportTest : public ReportStudyTest {
protected:
    void SetUp() override {
        ReportStudyTest::SetUp();
        copy_example_study();
        prepare_study({"10", "25", "50", "75", "90"});
    }
};

TEST_F(RunReportTest, RunWritesThePageAtTheEnd) {
    const std::string page_line = (std::filesystem::canonical(folder()) / "study.html").string() + "\n";
    RunResult result = study({"run", "--report", "--quiet", "--command", "exit 3"});
    EXPECT_EQ(result.exit_status, 1);
    ASSERT_GE(result.output.size(), page_line.size());
    EXPECT_EQ(result.output.substr(result.output.size() - page_line.size()), page_line);
    EXPECT_NE(read_file("study.html").find("5 failed (0.10, 0.25, 0.50, 0.75, 0.90)"), std::string::npos);

    result = study({"run", "--report", "--quiet", "--command", "\"" + stand_in_solver_program + "\" ff_filelist.d"});
    EXPECT_EQ(result.exit_status, 0);
    const std::string page = read_file("study.html");
    EXPECT_NE(page.find("5 done"), std::string::npos);
    EXPECT_NE(page.find("(from the job log study_jobs.tsv, 10 attempts, and the case files)"), std::string::npos);
    EXPECT_EQ(count_of(page, "no converted table"), 0u) << "run --report converts first";
}

TEST_F(RunReportTest, SubmitWritesThePageOnlyWhenItWaits) {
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
// are thinned to the chart's pixel columns, so its page stays small.
TEST_F(ReportTest, ThePageOfTheLargestStudyStaysSmall) {
    write_largest_study();
    EXPECT_EQ(study({"report"}).exit_status, 0);
    const std::string page = read_file("study.html");
    EXPECT_EQ(count_of(page, "class=\"curve\""), 99u);
    EXPECT_EQ(count_of(page, "<tr class=\"case\">"), 99u);
    EXPECT_LT(page.size(), 2'500'000u);
    std::cout << "page of the largest study: " << page.size() << " bytes\n";
}

}  // namespace
}  // namespace study_testing
