// study report: the arithmetic of its charts (round ticks, thinning), its
// escaping and number reading, and the page and the long table it writes
// for a study, read back.
#include <cctype>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <random>
#include <regex>
#include <sstream>

#include "study/model/converted_table_name.h"
#include "study/report/chart.h"
#include "study/report/converted_table.h"
#include "study/report/html.h"
#include "study/report/long_table.h"
#include "study/report/report_page.h"
#include "study/report/sha256.h"
#include "study/report/thinning.h"
#include "tests/study/report_study.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace study_testing {
namespace {

// --- Round ticks ----------------------------------------------------------

struct AxisCase {
    // The range asked for. The axis may reach past it at both ends but has to hold both values.
    double low;
    double high;
    // A wish, not a bound: 12 to 37 with 5 intervals gives the step 5 and, rounded out to 10 and
    // 40, six intervals; 100 to 500 with 10 gives eight.
    int intervals;
    std::string labels;  // every tick label, blank-separated
};

class RoundAxisTest : public ::testing::TestWithParam<AxisCase> {};

TEST_P(RoundAxisTest, TicksAreRoundAndHoldTheRange) {
    const AxisCase& c = GetParam();
    const study::Axis axis = study::round_axis(c.low, c.high, c.intervals);
    std::string labels;
    // The labels are joined with single blanks so that one comparison checks the number of ticks,
    // their order and their spelling together.
    for (const double tick : axis.ticks) labels += (labels.empty() ? "" : " ") + study::tick_label(tick, axis);
    EXPECT_EQ(labels, c.labels);
    EXPECT_LE(axis.low, c.low);
    EXPECT_GE(axis.high, c.high);
    // The axis ends on ticks: its low and high are the outermost ticks, not the values asked for.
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

// Ranges whose width is past the largest double: ±9e307 crashed the axis
// ticks (a signed overflow), ±1e308 gave coordinates that were no numbers.
TEST(RoundAxis, RangesPastTheLargestDoubleGiveFiniteTicksInOrder) {
    // 9e307 - -9e307 is 1.8e308, more than the largest double of about 1.798e308, so a plain
    // subtraction gives infinity. The other pairs are empty ranges at the very ends, where
    // widening one way has no room, the smallest double above zero, and two neighbours near 1e300
    // that lie only a few representable values apart.
    for (const auto& [low, high] : {std::pair{-9e307, 9e307}, std::pair{-1e308, 1e308}, std::pair{-DBL_MAX, DBL_MAX},
                                    std::pair{DBL_MAX, DBL_MAX}, std::pair{-DBL_MAX, -DBL_MAX}, std::pair{0.0, 5e-324},
                                    std::pair{1e300, 1e300 * (1 + 1e-15)}}) {
        const study::Axis axis = study::round_axis(low, high, 8);
        // An assertion that ends the test, since the comparisons and the walk over the ticks below
        // say nothing useful of an axis with infinite ends.
        ASSERT_TRUE(std::isfinite(axis.low) && std::isfinite(axis.high)) << low << " " << high;
        EXPECT_LE(axis.low, low);
        EXPECT_GE(axis.high, high);
        ASSERT_GE(axis.ticks.size(), 2u) << low << " " << high;
        // A loose bound for the 8 intervals asked for. It catches a step that came out far too
        // small without fixing the exact number of ticks.
        EXPECT_LE(axis.ticks.size(), 40u);
        for (std::size_t i = 0; i < axis.ticks.size(); ++i) {
            EXPECT_TRUE(std::isfinite(axis.ticks[i]));
            if (i > 0) {
                // Strictly rising: a step smaller than the gap between neighbouring doubles would
                // be lost in the addition and give the same tick twice.
                EXPECT_LT(axis.ticks[i - 1], axis.ticks[i]);
            }
            // The share is the place of a tick along the axis, 0 at the low end and 1 at the high
            // end. Rounding may put it a hair outside, hence the 1e-9.
            const double share = study::axis_share(axis, axis.ticks[i]);
            EXPECT_TRUE(share >= -1e-9 && share <= 1 + 1e-9) << axis.ticks[i];
        }
    }
}

TEST(LogAxis, PowersOfTenAroundTheValues) {
    const auto labels = [](const study::Axis& axis) {
        std::string out;
        for (const double tick : axis.ticks) out += (out.empty() ? "" : " ") + study::tick_label(tick, axis);
        return out;
    };
    // Both ends go out to a power of ten: 0.003 down to 0.001 and 420 up to 1000.
    EXPECT_EQ(labels(study::log_axis(0.003, 420.0)), "0.001 0.01 0.1 1 10 100 1000");
    // 2 to 40 is little more than one power of ten, too few ticks by powers alone, so 2 and 5
    // times each power come in between.
    EXPECT_EQ(labels(study::log_axis(2.0, 40.0)), "1 2 5 10 20 50 100");
    // 600 powers of ten cannot each have a tick, so some are left out. The middle stays exact: 1
    // is 10 to the 0, halfway between the exponents -300 and 300.
    const study::Axis wide = study::log_axis(1e-300, 1e300);
    EXPECT_LE(wide.ticks.size(), 12u);
    EXPECT_DOUBLE_EQ(study::axis_share(wide, 1.0), 0.5);
    EXPECT_DOUBLE_EQ(study::axis_share(wide, wide.low), 0.0);
    // Rounding out fails at these ends: 1e-324 is zero as a double and 1e309 is infinite, and the
    // logarithm of either is not finite. The shares have to stay finite all the same.
    const study::Axis tiny = study::log_axis(5e-324, DBL_MAX);
    EXPECT_TRUE(std::isfinite(study::axis_share(tiny, 5e-324)));
    EXPECT_TRUE(std::isfinite(study::axis_share(tiny, DBL_MAX)));
}

// --- Thinning -------------------------------------------------------------

std::string points_text(const std::vector<study::Point>& points) {
    // A stream writes six significant digits by default, so points that differ only beyond those
    // compare as equal here.
    std::ostringstream out;
    for (const study::Point& point : points) out << point.x << ',' << point.y << ' ';
    return out.str();
}

TEST(Thinning, KeepsFirstLowestHighestAndLastOfEachColumnInTheirOrder) {
    // Column 10 holds six points, its highest before its lowest; column 11 two; column 12 one.
    const std::vector<study::Point> pixels = {{10.0, 5}, {10.1, 7}, {10.2, 9}, {10.5, 1}, {10.7, 4}, {10.9, 6},
                                              {11.0, 3}, {11.5, 8}, {12.2, 2}};
    // In column 10 the first is 5, the highest 9, the lowest 1 and the last 6; 7 and 4 go. The
    // kept points stay in the order of their rows, so the highest comes before the lowest. Columns
    // with one or two points lose nothing.
    EXPECT_EQ(points_text(study::thin_to_pixel_columns(pixels)), "10,5 10.2,9 10.5,1 10.9,6 11,3 11.5,8 12.2,2 ");
}

TEST(Thinning, APointThatIsFirstAndHighestIsKeptOnce) {
    const std::vector<study::Point> pixels = {{3.0, 9}, {3.3, 2}, {3.6, 2}, {3.9, 5}};
    // 9 is both first and highest and appears once. The lowest value 2 occurs twice, and the
    // earlier one, at 3.3, is kept, so three points remain of four.
    EXPECT_EQ(points_text(study::thin_to_pixel_columns(pixels)), "3,9 3.3,2 3.9,5 ");
}

TEST(Thinning, ACurveOfManyRowsKeepsTheExtremesOfEveryColumn) {
    // 20000 rows over 800 columns, wiggling inside each column.
    std::vector<study::Point> pixels;
    for (int row = 0; row < 20000; ++row) {
        // A step of 0.04 pixel puts 25 rows in each column. The slow sine moves the curve as a
        // whole, the fast one makes the extremes fall at changing places inside the columns.
        pixels.push_back({84.0 + row * 0.04, 200.0 + 150.0 * std::sin(row * 0.01) + 3.0 * std::sin(row * 1.7)});
    }
    const std::vector<study::Point> kept = study::thin_to_pixel_columns(pixels);
    // Four points a column at most: first, lowest, highest and last.
    EXPECT_LE(kept.size(), 4u * 800u);
    // For each whole pixel column, the lowest and the highest y seen in it.
    std::map<long, std::pair<double, double>> all, thinned;
    const auto add = [](std::map<long, std::pair<double, double>>& columns, const study::Point& point) {
        // A new column starts with the point's own y as both extremes, so no artificial starting
        // value is needed. For a column already there try_emplace changes nothing, and the two
        // lines below widen its range.
        const auto [entry, fresh] = columns.try_emplace(std::lround(std::floor(point.x)), point.y, point.y);
        entry->second.first = std::min(entry->second.first, point.y);
        entry->second.second = std::max(entry->second.second, point.y);
        (void)fresh;
    };
    for (const study::Point& point : pixels) add(all, point);
    for (const study::Point& point : kept) add(thinned, point);
    // Comparing whole maps also shows that no column was lost and none was added. The values are
    // compared exactly, since thinning picks points and does not compute new ones.
    EXPECT_EQ(thinned, all);
    // The extremes alone would not show that the curve still begins and ends where it did, so its
    // two end points are checked as well.
    EXPECT_EQ(points_text({kept.front(), kept.back()}), points_text({pixels.front(), pixels.back()}));
}

// The rows a curve keeps: at most the bound, in row order, whatever the
// order of the first values, and the extremes of the curve among them.
std::vector<study::KeptRow> kept_of(const std::vector<study::Point>& points, std::size_t most) {
    study::CurveThinner thinner(most);
    // Rows are counted from 1, as in the table, so the last row's number equals the number of
    // points. The two texts are the same for every row because the tests that use this helper look
    // only at numbers.
    for (std::size_t i = 0; i < points.size(); ++i) thinner.add(points[i].x, points[i].y, i + 1, "x", "y");
    return thinner.finish();
}

TEST(RowThinning, RisingAndRandomFirstValuesKeepABoundedNumberInRowOrder) {
    // A fixed seed, so that a failure comes back on the next run.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> any(-1000.0, 1000.0);
    for (const bool rising : {true, false}) {
        // From far fewer rows than the bound of 800 to many times more, so that the thinner is
        // seen both when it may keep everything and when it has to drop most rows.
        for (const std::size_t count : {10u, 5000u, 20000u, 70000u}) {
            std::vector<study::Point> points;
            for (std::size_t i = 0; i < count; ++i) {
                const double x = rising ? static_cast<double>(i) * 0.05 : any(random);
                // When rising, the noise of up to 1 either way is as large as the sine, so
                // neighbouring rows jump and the extremes are single rows. Otherwise both values
                // are random and the curve has no order in x at all.
                points.push_back({x, rising ? std::sin(x / 50.0) + any(random) * 1e-3 : any(random)});
            }
            const std::vector<study::KeptRow> kept = kept_of(points, 800);
            // With 10 rows this bound and the next are both 10, so a short curve has to be kept
            // whole. For the longer ones the lower bound of 100 catches a thinner that keeps the
            // bound only by throwing nearly everything away.
            EXPECT_LE(kept.size(), std::min<std::size_t>(count, 800)) << rising << " " << count;
            EXPECT_GE(kept.size(), std::min<std::size_t>(count, 100)) << rising << " " << count;
            // Row numbers that rise strictly show two things at once: the order of the table is
            // kept and no row is kept twice, even if it is an extreme and an end of its cell.
            for (std::size_t i = 1; i < kept.size(); ++i) ASSERT_LT(kept[i - 1].row, kept[i].row);
            EXPECT_EQ(kept.front().row, 1u) << "the first row is the first of its cell";
            EXPECT_EQ(kept.back().row, count) << "the last row is the last of its cell";
            const auto [lowest, highest] = std::minmax_element(
                points.begin(), points.end(), [](const study::Point& a, const study::Point& b) { return a.y < b.y; });
            const auto has = [&kept](double y) {
                // Exact equality is right here: a kept row carries the value it was given, not an
                // average.
                return std::any_of(kept.begin(), kept.end(), [y](const study::KeptRow& row) { return row.y == y; });
            };
            EXPECT_TRUE(has(lowest->y) && has(highest->y)) << "the curve's extremes are kept";
        }
    }
}

TEST(RowThinning, ARisingCurveKeepsTheExtremesOfEveryColumnOfItsRange) {
    // 20000 rows over 200 columns of the kept grid at most, each wiggling.
    std::vector<study::Point> points;
    // The fast sine swings by 3 either way within a few rows, while the slope adds only 20 over
    // the whole curve.
    for (int row = 0; row < 20000; ++row) points.push_back({row * 1.0, 3.0 * std::sin(row * 1.7) + row * 0.001});
    const std::vector<study::KeptRow> kept = kept_of(points, 1200);
    // A column of 1200 / 4 = 300 or more across the range holds every extreme of its rows.
    std::map<long, std::pair<double, double>> columns;
    for (const study::KeptRow& row : kept) {
        // 20000 / 128 = 156.25, so each of these columns covers about 156 rows. The last x, 19999,
        // falls in column 127.
        auto [entry, fresh] = columns.try_emplace(static_cast<long>(row.x / (20000.0 / 128)), row.y, row.y);
        entry->second = {std::min(entry->second.first, row.y), std::max(entry->second.second, row.y)};
        (void)fresh;
    }
    // The columns run from 0 to 127, so 128 of them means that none is empty.
    EXPECT_GE(columns.size(), 128u) << "the kept rows cover the range";
    // Within one column the sine spans nearly 6 and the slope adds about 0.16. A spread above 4 is
    // reached only if rows from both the top and the bottom of the wiggle were kept.
    for (const auto& [column, range] : columns) EXPECT_GT(range.second - range.first, 4.0) << column;
}

TEST(RowThinning, TheTextsOfAKeptRowAreTheTablesOwn) {
    // The numbers and the texts are given side by side: 0.1 serves for drawing, while 0.100D+00
    // has to come back just as the table spells it, not as a number written anew.
    const study::KeptRow row(0.1, 25.0, 17, "0.100D+00", "2.5E+01");
    EXPECT_EQ(row.first(), "0.100D+00");
    EXPECT_EQ(row.second(), "2.5E+01");
    EXPECT_EQ(row.row, 17u);
}

// --- Path data ------------------------------------------------------------

TEST(PathData, StepsInAColumnAreVerticalAndInTenthsOfAPixel) {
    // Four points in column 10, two in 11 and one in 12, the shape that thinning leaves behind.
    const std::vector<study::Point> pixels = {{10.0, 5}, {10.2, 9}, {10.5, 1}, {10.9, 6},
                                              {11.0, 3}, {11.5, 8}, {12.2, 2}};
    const study::PathData path = study::path_data(pixels);
    // Within a column x stays at the column's first point, so 10.2, 10.5 and 10.9 are drawn at 10
    // by the vertical steps 4, -8 and 5. The next step is l1-3, from 10,6 to 11,3, and the last is
    // 1.2, from 11 to 12.2 and not from 11.5. A minus sign parts two numbers by itself, so a comma
    // stands only before a positive one.
    EXPECT_EQ(path.text, "M10,5v4v-8v5l1-3v5l1.2-6");
    // Points are counted as drawn: seven in, seven out. A point that falls on the one before it is
    // not counted, as the pair 1.0 and 1.01 below shows.
    EXPECT_EQ(path.points, 7u);
    EXPECT_EQ(study::path_data({{-0.5, -0.26}}).text, "M-0.5,-0.3");
    // The same tenth of a pixel twice is one point.
    EXPECT_EQ(study::path_data({{1.0, 1.0}, {1.01, 1.01}}).points, 1u);
    // What is not a finite number never reaches the page; far away is held to far away.
    EXPECT_EQ(study::path_data({{NAN, 1.0}, {2.0, INFINITY}, {3.0, 4.0}}).text, "M3,4");
    // A coordinate standing alone has to be some number, so a huge one is cut to 100000 and one
    // that is no number becomes 0. In a path such a point can be left out instead.
    EXPECT_EQ(study::pixel_text(1e300), "100000");
    EXPECT_EQ(study::pixel_text(NAN), "0");
}

// The steps of a path, added up, lead to every point to the tenth of a pixel.
TEST(PathData, StepsAddUpToThePoints) {
    std::vector<study::Point> pixels;
    // Neither 0.0426 nor 0.0371 is a whole number of tenths. If each step were rounded by itself,
    // the errors of many steps would add up; the sum stays right only if each step starts from the
    // rounded point before it.
    for (int row = 0; row < 20000; ++row) pixels.push_back({84.0 + row * 0.0426, 300.0 - 0.0371 * row});
    const std::string text = study::path_data(pixels).text;
    long long x = 0, y = 0;
    std::size_t steps = 0;
    // A small reader of the three commands a path may hold here: M to a point, v down or up, l by
    // both coordinates. The lambda below moves the position on, so the loop header does not.
    for (std::size_t at = 0; at < text.size();) {
        const char command = text[at++];
        const auto number = [&] {
            // The first character is taken unseen because it may be a minus sign. After it the
            // number runs on over digits and points, so in l1-3v5 the 1 ends at the minus and the
            // -3 ends at the v.
            std::size_t end = at + 1;
            while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.')) ++end;
            const double value = std::stod(text.substr(at, end - at));
            at = end < text.size() && text[end] == ',' ? end + 1 : end;
            // Whole tenths of a pixel, so that adding thousands of steps brings in no rounding of
            // its own.
            return std::llround(value * 10.0);
        };
        if (command == 'M') {
            // The two reads are separate statements because each moves the position on; x has to
            // be read before y.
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
    // Ten tenths, one pixel: vertical steps leave x at the first point of the column, so the end
    // of the path may lie short of the last point by up to a column. y has no such slack and is
    // compared exactly above.
    EXPECT_LE(std::abs(x - std::llround(pixels.back().x * 10.0)), 10) << "within the last point's pixel column";
    // The curve covers about 852 pixel columns, so fewer steps than 800 would mean that columns
    // were skipped.
    EXPECT_GT(steps, 800u);
}

// --- Styles ---------------------------------------------------------------

TEST(CurveStyles, NinetyNineCurvesAreAllDrawnDifferently) {
    // Equal styles fall together in a set, so a size of 99 shows that no two curves share colour,
    // dash and marker at once. Two curves may still share one or two of them.
    std::set<std::tuple<std::string, std::string, int>> styles;
    for (std::size_t i = 0; i < 99; ++i) {
        const study::CurveStyle style = study::curve_style(i);
        styles.emplace(style.colour, style.dash, style.marker);
    }
    EXPECT_EQ(styles.size(), 99u);
}

TEST(ValueColours, LightnessRisesWithTheValueAndEndsAreDistinct) {
    // Rising at every step of a hundredth of the range (in whole sRGB
    // levels, finer steps may waver by a tenth of a unit of lightness).
    double before = -1.0;
    // The comparison starts from -1, below any lightness, so the first colour passes whatever it
    // is.
    for (int i = 0; i <= 100; ++i) {
        const double now = study::lightness(study::value_colour(i / 100.0));
        EXPECT_GT(now, before) << i;
        before = now;
    }
    EXPECT_EQ(study::colour_text(study::value_colour(0.0)), "#440154") << "viridis's dark end";
    EXPECT_LT(study::lightness(study::value_colour(1.0)), 85.0) << "its palest yellows left out: lines stay visible on white";
    // Values outside 0 to 1 are held to the nearer end, and one that is no number takes the low
    // end's colour rather than an undefined one.
    EXPECT_EQ(study::value_colour(-5.0), study::value_colour(0.0));
    EXPECT_EQ(study::value_colour(NAN), study::value_colour(0.0));
}

TEST(Sha256, KnownDigests) {
    const auto hex = [](std::string_view bytes) {
        std::string out;
        // Read as unsigned char, so that bytes of 0x80 and above print as two digits and not as a
        // negative number's eight.
        for (const unsigned char c : study::sha256(bytes)) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", c);
            out += two;
        }
        return out;
    };
    EXPECT_EQ(hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // 56 bytes fill a block of 64 too far for the padding bit and the 8-byte length to follow, so
    // the padding runs into a second block.
    EXPECT_EQ(hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // A million bytes are exactly 15625 blocks of 64, so here the padding takes a whole block of
    // its own, after a long run of full ones.
    EXPECT_EQ(hex(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    // The three ways an input can end: 3 bytes make four letters without padding, 2 bytes leave
    // one equals sign and 1 byte leaves two.
    EXPECT_EQ(study::base64("abc"), "YWJj");
    EXPECT_EQ(study::base64("ab"), "YWI=");
    EXPECT_EQ(study::base64("a"), "YQ==");
}

// --- Escaping and names ---------------------------------------------------

struct EscapeCase {
    std::string text;
    std::string html;
};

class EscapeTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeTest, TextShowsAsTyped) { EXPECT_EQ(study::escape_html(GetParam().text), GetParam().html); }

// Each character is escaped once: the ampersand of R&D becomes an entity, but those of the
// entities just written are not escaped again. Both kinds of quote are replaced, so one function
// serves for text and for attribute values.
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
    // The slashes between folders stay and the dots of the parent folder pass unchanged; only the
    // blank inside a name is encoded.
    EXPECT_EQ(study::url_path(std::filesystem::path("..") / "my study" / "25" / "study_case.log"),
              "../my%20study/25/study_case.log");
    // Left alone, # would start a fragment and ? a query, and the link would lead to a file named
    // a. The last character becomes the three bytes of its UTF-8 form.
    EXPECT_EQ(study::url_path(std::filesystem::path(u8"a#b?c&d\"<\u8868")), "a%23b%3Fc%26d%22%3C%E8%A1%A8");
#ifndef _WIN32
    // A POSIX name is bytes: Shift_JIS stays Shift_JIS.
    EXPECT_EQ(study::url_path("\x83\x52\x83\x73\x81\x5b"), "%83R%83s%81%5B");
#endif
}

// --- Value fields -----------------------------------------------------------

struct NumberCase {
    std::string field;
    // Empty when the field is not to be read as a number.
    std::optional<double> value;
};

class ReadNumberTest : public ::testing::TestWithParam<NumberCase> {};

// Both sides are optionals, so a refused field equals only a refusal: reading it as 0 would fail.
// The numbers are compared exactly.
TEST_P(ReadNumberTest, OnlyNumbersRead) { EXPECT_EQ(study::read_number(GetParam().field), GetParam().value); }

// Blanks around the number are allowed, blanks inside it are not. Several of these fields are
// where from_chars alone would decide otherwise: it reads nan and inf, which are refused here, and
// it knows neither a leading plus nor a D exponent, which are taken. 1e999 is refused too, as it
// does not fit a double.
INSTANTIATE_TEST_SUITE_P(
    Fields, ReadNumberTest,
    ::testing::Values(NumberCase{"    0.1250", 0.125}, NumberCase{"   -3.7500", -3.75}, NumberCase{"+1.5e3    ", 1500.0},
                      NumberCase{"  1.5E-02 ", 0.015}, NumberCase{"        .5", 0.5}, NumberCase{"        5.", 5.0},
                      NumberCase{"        12", 12.0}, NumberCase{"          ", std::nullopt},
                      NumberCase{"**********", std::nullopt}, NumberCase{"    1.2.3 ", std::nullopt},
                      NumberCase{"     1,5  ", std::nullopt}, NumberCase{"     1 5  ", std::nullopt},
                      NumberCase{"       nan", std::nullopt}, NumberCase{"      -inf", std::nullopt},
                      NumberCase{"    +-1.0 ", std::nullopt}, NumberCase{"     1e999", std::nullopt},
                      // Fortran's D exponent, as a solver writes it.
                      NumberCase{"    1.0D+3", 1000.0}, NumberCase{" 0.100D+00", 0.1}, NumberCase{"  -2.5d-01", -0.25},
                      NumberCase{"      1.0D", std::nullopt}, NumberCase{"     1.0E+", std::nullopt},
                      NumberCase{"    9e307 ", 9e307}, NumberCase{"  -1e308  ", -1e308}, NumberCase{"   .      ", std::nullopt},
                      NumberCase{" 12345678901234567890", 12345678901234567890.0}));

// The fast way of reading agrees with from_chars, the slow one, to the last bit.
TEST(ReadNumber, AgreesWithFromCharsOnManyTexts) {
    std::mt19937_64 random(42);
    for (int i = 0; i < 200000; ++i) {
        // One to twelve digits, with leading zeros possible, since each digit is drawn by itself.
        const int digits = static_cast<int>(random() % 12) + 1;
        std::string text = random() % 2 == 0 ? "-" : "";
        for (int d = 0; d < digits; ++d) text += static_cast<char>('0' + random() % 10);
        const auto point = static_cast<std::size_t>(random() % (text.size() + 1));
        // The point goes in only after at least one digit: past place 1 if there is a minus sign,
        // past place 0 if not. So with -123 the draw 1 leaves the text without a point, 2 gives
        // -1.23 and 4 gives -123. with the point at the end.
        if (point > (text[0] == '-' ? 1u : 0u)) text.insert(point, ".");
        // One text in three gets an exponent from -30 to 29. With twelve digits at most, the value
        // stays far inside the range of a double, so from_chars has no cause to report an overflow
        // below.
        if (random() % 3 == 0) text += "E" + std::to_string(static_cast<int>(random() % 60) - 30);
        double expected = 0.0;
        const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), expected);
        ASSERT_EQ(fault, std::errc{}) << text;
        // The whole text has to be used up, or the expected value would be that of its first part
        // only.
        ASSERT_EQ(end, text.data() + text.size()) << text;
        // Equality without tolerance, which is the point of the test: a result one bit off fails.
        ASSERT_EQ(study::read_number(text), expected) << text;
    }
}

// A comma or a quote calls for quotes around the field, and each quote inside is doubled. Plain
// fields stay bare, so numbers keep the look they have in the table.
TEST(CsvField, QuotesOnlyWhatNeedsIt) {
    EXPECT_EQ(study::csv_field("-0.0056"), "-0.0056");
    EXPECT_EQ(study::csv_field("1,5"), "\"1,5\"");
    EXPECT_EQ(study::csv_field("say \"x\""), "\"say \"\"x\"\"\"");
}

// --- One case's part of the report ------------------------------------------

class CaseReportTest : public ReportStudyTest {};

study::Case case_of(int number, const std::string& label) {
    study::Case entry;
    entry.number = number;
    entry.label = label;
    entry.value = std::stof(label);
    // The stem is the label without its first two characters: 0.25 gives the stem 25, the folder
    // 25 and the result file 25/ff25.32. Labels therefore have to start with a digit and a point;
    // a label shorter than two characters makes substr throw.
    entry.stem = label.substr(2);
    entry.folder = entry.stem;
    entry.result_file = entry.folder / ("ff" + entry.stem + ".32");
    entry.log_file = entry.folder / "study_case.log";
    return entry;
}

// The case's part of the report, its table read from `folder`.
study::CaseReport read_case_of(const std::filesystem::path& folder, const study::Case& entry,
                               const study::ResponseChoice& response = {}, std::string* long_rows = nullptr) {
    // The thinner is local and goes when this function returns, so the report has to hold the kept
    // rows itself. 1200 is the bound on rows per curve, far above what the small tables of these
    // tests hold.
    study::CurveThinner thinner(1200);
    const study::CaseReading reading{response, &thinner, long_rows};
    return study::read_case(entry, {}, folder / study::converted_table_file(entry), reading);
}

TEST_F(CaseReportTest, ValuesThatAreNotNumbersAreLeftOutAndCounted) {
    write_case_list("Counting", {"0.25"});
    // Row 2 has a bad first value, row 3 an empty second one and row 4 two bad ones: four values
    // in all that are no numbers. A row is drawn only if both its values read, which leaves rows 1
    // and 5.
    write_file("ff25_32.csv", converted_table("title", {{"1", "0.1000", "2.0000"},
                                                        {"2", "**********", "3.0000"},
                                                        {"3", "0.3000", ""},
                                                        {"4", "abc", "x"},
                                                        {"5", "0.5000", "6.0000"}}));
    const study::Case entry = case_of(1, "0.25");
    EXPECT_EQ(study::converted_table_file(entry), "ff25_32.csv");
    const study::CaseReport report = read_case_of(folder(), entry);
    EXPECT_TRUE(report.has_table);
    // Rows are counted as they stand in the table, whether or not their values read. The number
    // the table itself declares is kept apart from that count.
    EXPECT_EQ(report.rows, 5u);
    EXPECT_EQ(report.declared_rows, 5);
    EXPECT_EQ(report.title, "title");
    EXPECT_EQ(report.not_numbers, 4u);
    ASSERT_EQ(report.curve.size(), 2u);
    EXPECT_EQ(report.curve[0].row, 1u);
    // Kept rows carry their number in the table, not their place in the curve, so the second point
    // is row 5.
    EXPECT_EQ(report.curve[1].row, 5u);
    EXPECT_EQ(report.curve[1].first(), "0.5000");
    // With no choice given, the response is the second value of the last row.
    ASSERT_TRUE(report.response);
    EXPECT_EQ(report.response->value, 6.0);
    EXPECT_EQ(report.response->where, "row 5");
    ASSERT_TRUE(report.first_row && report.last_row);
    EXPECT_EQ(report.last_row->second, "6.0000");
}

struct ResponseCase {
    const char* what;
    study::ResponseChoice choice;
    // Empty when the table has no such response; text and where are then not looked at.
    std::optional<double> value;
    std::string text;
    std::string where;
};

class ResponseTest : public ReportStudyTest, public ::testing::WithParamInterface<ResponseCase> {};

// A table whose first values rise, then fall back through 2.5 once more.
TEST_P(ResponseTest, TheValueAsked) {
    const ResponseCase& c = GetParam();
    write_case_list("Responses", {"0.25"});
    write_file("ff25_32.csv", converted_table("t", {{"1", "1.0", "10.0"},
                                                    {"2", "2.0", "20.0"},
                                                    {"3", "3.0", "40.0"},
                                                    {"4", "2.0", "1,5"},
                                                    {"5", "1.0D+00", "0.100D+00"}}));
    const study::CaseReport report = read_case_of(folder(), case_of(1, "0.25"), c.choice);
    // Both have to be there or both missing. The test ends here if not, because the lines below
    // read through the response.
    ASSERT_EQ(report.response.has_value(), c.value.has_value()) << c.what;
    if (!c.value) return;
    EXPECT_DOUBLE_EQ(report.response->value, *c.value) << c.what;
    EXPECT_EQ(report.response->text, c.text) << c.what;
    EXPECT_EQ(report.response->where, c.where) << c.what;
}

// The last row needs no helper, as it is what a default choice means. In these two the number that
// the kind does not use is left at zero. Rows count from 1.
study::ResponseChoice row_choice(std::size_t row) { return {study::ResponseChoice::Kind::row, row, 0.0, ""}; }
study::ResponseChoice at_choice(double at) { return {study::ResponseChoice::Kind::at, 0, at, ""}; }

// At 2.5 the curve lies halfway between row 2 (2.0, 20.0) and row 3 (3.0, 40.0), so the value is
// 20 + 0.5 * 20 = 30. It crosses 2.5 again from row 3 to row 4, but the first crossing counts. A
// value from a row keeps the table's text, 40.0, while a computed one is written anew, 30.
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
    // The third line is added by hand with one value only and no line end. It still counts as a
    // row, and its second value is empty.
    write_file("ff25_32.csv", converted_table("t", {{"1", "1.0", "1,5"}, {"2", "", "say \"x\""}}) + "    3,   abc");
    std::string rows;
    const study::CaseReport report = read_case_of(folder(), case_of(7, "0.25"), {}, &rows);
    EXPECT_EQ(report.rows, 3u) << "the last line has no line end";
    // Each line has the case's number, its label and value, the row number and the two fields
    // without their padding. Fields that are no numbers go in as they stand, quoted where CSV
    // needs it, and lines end in CR LF.
    EXPECT_EQ(rows, "7,0.25,0.25,1,1.0,\"1,5\"\r\n7,0.25,0.25,2,,\"say \"\"x\"\"\"\r\n7,0.25,0.25,3,abc,\r\n");
}

TEST_F(CaseReportTest, ALongLineCostsNoMoreThanItsColumns) {
    write_case_list("Long", {"0.25"});
    // The second value is cut at the width of its column, so the three million characters after
    // 4.0 neither spoil the number nor swallow row 3.
    write_file("ff25_32.csv", converted_table("t", {{"1", "1.0", "2.0"}}) + "    2,       3.0,       4.0" +
                                  std::string(3'000'000, 'x') + "\r\n    3,       5.0,       6.0\r\n");
    const study::CaseReport report = read_case_of(folder(), case_of(1, "0.25"));
    EXPECT_EQ(report.rows, 3u);
    ASSERT_EQ(report.curve.size(), 3u);
    EXPECT_EQ(report.curve[1].y, 4.0);
}

// --- The page and the long table of a study -------------------------------

class ReportTest : public ReportStudyTest {};

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // The search goes on behind each find, so overlapping finds count once. The part must not be
    // empty, or the position would never move on.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

TEST_F(ReportTest, WritesThePageInTheStudyFolderAndNothingElse) {
    write_small_study();
    // Every file before the run with its content. With the page added it has to equal the folder
    // afterwards, which shows that no other file was made, changed or removed.
    auto expected = all_files();
    const RunResult result = study({"report"});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.error_output, "");
    // The program prints the resolved path, so the expected one is resolved too: the test folder
    // may be reached through a symbolic link.
    EXPECT_EQ(result.output, (std::filesystem::canonical(folder()) / "study.html").string() + "\n");
    const std::string page = read_file("study.html");
    expected["study.html"] = page;
    EXPECT_EQ(all_files(), expected);

    // rfind from position 0 can find only at the start, so this asks whether the page begins with
    // these bytes.
    EXPECT_EQ(page.rfind("<!DOCTYPE html>\n<html><head><meta charset=\"Shift_JIS\">", 0), 0u);
    // Cases 0.10 and 0.50 have tables and 0.25 has none. The last row of 0.50 ends in asterisks,
    // so that case has a curve but no point in the response chart.
    EXPECT_EQ(count_of(page, "class=\"curve\""), 2u) << "one curve per case with a table";
    EXPECT_EQ(count_of(page, "<tr class=\"case\" "), 3u);
    EXPECT_EQ(count_of(page, "class=\"point\""), 1u) << "only 0.10 has a last row of numbers";
    EXPECT_EQ(count_of(page, "no converted table"), 1u);
    // The page's own script alone, allowed by its hash.
    EXPECT_EQ(count_of(page, "<script"), 1u);
    EXPECT_NE(page.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
                        "'unsafe-inline'; script-src 'sha256-"),
              std::string::npos);
    // 8 is the length of the tag, so this is where the script's own text begins.
    const std::size_t script = page.find("<script>") + 8;
    EXPECT_LT(page.find("</script>") - script, 10'500u) << "a script of about 10 KB at most";
    // A browser hashes exactly the bytes between the tags and runs the script only if the policy
    // names that hash. One byte of difference, a line end for instance, would leave the page
    // without its script.
    EXPECT_NE(page.find(study::base64([&] {
                  const auto digest = study::sha256(page.substr(script, page.find("</script>") - script));
                  return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
              }())),
              std::string::npos)
        << "the hash is the script's";
    // The study's title holds a script tag of its own; it has to appear as text, and the count of
    // script tags above would be 2 if it did not.
    EXPECT_NE(page.find("<h1>&lt;script&gt;document.body.id=&#39;ran&#39;&lt;/script&gt; &amp; &quot;R&amp;D&quot;</h1>"),
              std::string::npos);
    EXPECT_NE(page.find(japanese_title), std::string::npos) << "Shift_JIS copied as its bytes";
    EXPECT_NE(page.find("<a href=\"ff10_32.csv\">"), std::string::npos);
    // Nothing from anywhere else: no URL with a scheme (but the SVG name
    // space's, in the charts and the script), no style sheet or font.
    EXPECT_EQ(count_of(page, "http:") + count_of(page, "https:"), count_of(page, "http://www.w3.org/2000/svg"));
    EXPECT_EQ(count_of(page, "<link") + count_of(page, "@import") + count_of(page, "url("), 0u);
}

TEST_F(ReportTest, LongTableReadBackLineByLine) {
    write_small_study();
    const RunResult result = study({"report", "--table", "study.csv"});
    EXPECT_EQ(result.exit_status, 0);
    const std::filesystem::path study_folder = std::filesystem::canonical(folder());
    // The page's path is printed first, then the table's, each on its own line.
    EXPECT_EQ(result.output, (study_folder / "study.html").string() + "\n" + (study_folder / "study.csv").string() + "\n");
    std::istringstream table(read_file("study.csv"));
    std::vector<std::string> read;
    for (std::string line; std::getline(table, line);) {
        // back() may not be called on an empty string, so the test stops here at an empty line.
        ASSERT_FALSE(line.empty());
        // getline takes off only the LF, so the CR still stands at the end and is checked before
        // it is removed.
        EXPECT_EQ(line.back(), '\r') << line;
        line.pop_back();
        read.push_back(line);
    }
    // Case 2 has no converted table and gives no lines, yet 0.50 keeps its number 3. The label
    // stays as typed, 0.10, while the value is written as a number, 0.1.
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
    // The page lies one folder below the study, so its links have to start from the page's own
    // folder and climb with two dots.
    EXPECT_EQ(study({"report", "-o", "pages/report.html"}).exit_status, 0);
    EXPECT_FALSE(exists("study.html"));
    const std::string page = read_file("pages/report.html");
    EXPECT_NE(page.find("<a href=\"../ff10_32.csv\">"), std::string::npos);
    EXPECT_NE(page.find("<a href=\"../10/study_case.log\">log</a>"), std::string::npos);
}

TEST_F(ReportTest, NeverWritesOverAFileOfTheStudy) {
    write_small_study();
    write_file("10/study_case.log", "log\r\n");
    // Refusals of the command itself end with status 2, in contrast to the 1 of a report that
    // fails while writing. The folder is compared after each refusal, so a file made and then
    // removed from the wrong place would at least have to leave everything as it was.
    const auto before = all_files();
    // Every file the programs or study write or read, there or not yet.
    for (const std::string file :
         {"re-re.d", "ff.d", "ff.bat", "ff_filelist.d", "ff_GROUP.bat", "work.txt",
          "\x83\x74\x83\x48\x83\x8b\x83\x5f\x8d\xec\x90\xac.bat", "\x83\x52\x83\x73\x81\x5b_32.bat",
          "study_jobs.tsv", "study_job.sh", "study_slurm_job.txt", "study.lock", "ff10_32.csv", "ff25_32.csv",
          "ff10.32", "10/ff10.d", "10/ff.bat", "10/ff_filelist.d", "10/ff10.32", "10/study_case.log",
          "25/study_task.txt", "./pages/../ff50_32.csv"}) {
        for (const char* option : {"-o", "--table"}) {
            const RunResult result = study({"report", option, file});
            EXPECT_EQ(result.exit_status, 2) << option << " " << file;
            EXPECT_EQ(result.error_output, "study report: " + file + " is a file of the study; give the report another name\n");
            EXPECT_EQ(all_files(), before);
        }
    }
    // The two names are free by themselves, but the second file written would replace the first.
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
    // Replacing a file by a rename would put a regular file in the place of the device or the
    // FIFO, so the kind of target has to be looked at before anything is written.
    for (const std::string& target : {std::string("/dev/null"), std::string("fifo"), std::string("pages")}) {
        const RunResult result = study({"report", "-o", target});
        EXPECT_EQ(result.exit_status, 2) << target;
        EXPECT_EQ(result.error_output, "study report: " + target + " is not a regular file; the report writes regular files only\n");
    }
    // The message alone does not show that the targets were left alone, so their kinds are asked
    // for again afterwards.
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
    EXPECT_TRUE(std::filesystem::is_fifo(folder() / "fifo"));
}
#endif

TEST_F(ReportTest, AFileThatCannotBeWrittenSaysWhyAndWritesNothing) {
    write_small_study();
    const auto before = all_files();
    RunResult result = study({"report", "-o", "no/such/folder/page.html"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.error_output, "study report: cannot write no/such/folder/page.html: No such file or directory\n");
    // The page could be written here and only the table cannot. Neither may appear, and no path
    // may be printed, so both files have to be found writable before the first takes its final
    // name.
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
    // A short output may sit in a buffer until it is flushed, so the failure shows only if the
    // flush is checked too. The page itself can still have been written.
    options.output = StandardOutputUse::full_device;
    const RunResult result = study({"report"}, options);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.error_output, "study report: cannot write to standard output: No space left on device\n");
}

// A reader that has the page open sees the old page whole; the next open finds the new one.
TEST_F(ReportTest, ThePageIsReplacedWholeNeverRewrittenInPlace) {
    write_small_study();
    write_file("study.html", "the old page");
    // Opened before the report runs but read only after it. On POSIX systems an open file stays
    // the old one when another is renamed onto its name; rewriting in place would show the new
    // bytes here.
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
    // A file system of 64 KB that runs full during the write. Its size has to lie below that of
    // the page for the largest study, or the report would succeed.
    if (::system(("mount -t tmpfs -o size=64k tmpfs '" + small.string() + "' 2>/dev/null").c_str()) != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here";
    }
    write_largest_study();
    write_file("small/page.html", "the old page");
    // From here on the checks are expectations and not assertions, so a failed one still lets the
    // test reach the umount at the end.
    const RunResult result = study({"report", "-o", "small/page.html"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.error_output, "study report: cannot write small/page.html: No space left on device\n");
    EXPECT_EQ(read_file("small/page.html"), "the old page");
    // The one entry is the old page: the half-written temporary file was removed as well.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(small), std::filesystem::directory_iterator()), 1);
    EXPECT_EQ(::system(("umount '" + small.string() + "'").c_str()), 0);
}
#endif

TEST_F(ReportTest, NoCaseListIsAProblem) {
    const RunResult result = study({"report"});
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.error_output, "study: no case list re-re.d in this folder\n");
    // The test folder starts empty and has to stay so: without a case list not even an empty page
    // is written.
    EXPECT_TRUE(all_files().empty());
}

TEST_F(ReportTest, AConvertedTableOlderThanItsResultTableIsMarked) {
    write_small_study();
    write_file("10/ff10.32", "    0 solved again\r\n");
    const auto later = std::filesystem::last_write_time(folder() / "10" / "ff10.32");
    // The table's time is set ten seconds back by hand. Files written one after the other may get
    // the same time where the clock of the file system is coarse.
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
        // The base class sets up the test folder first; the example study is copied into it, and
        // then the five cases are prepared by their stems.
        ReportStudyTest::SetUp();
        copy_example_study();
        prepare_study({"10", "25", "50", "75", "90"});
    }
};

TEST_F(RunReportTest, RunWritesThePageAtTheEnd) {
    const std::string page_line = (std::filesystem::canonical(folder()) / "study.html").string() + "\n";
    // Every case fails, so run ends with 1, but the page is still written and its path is still
    // the last line of the output.
    RunResult result = study({"run", "--report", "--quiet", "--command", "exit 3"});
    EXPECT_EQ(result.exit_status, 1);
    ASSERT_GE(result.output.size(), page_line.size());
    EXPECT_EQ(result.output.substr(result.output.size() - page_line.size()), page_line);
    EXPECT_NE(read_file("study.html").find("5 failed (0.10, 0.25, 0.50, 0.75, 0.90)"), std::string::npos);

    // Failed cases run again without being asked for, so the job log then holds 5 failed and 5
    // good attempts, the 10 the page speaks of. The program's path is quoted because it may hold
    // blanks.
    result = study({"run", "--report", "--quiet", "--command", "\"" + stand_in_solver_program + "\" ff_filelist.d"});
    EXPECT_EQ(result.exit_status, 0);
    const std::string page = read_file("study.html");
    EXPECT_NE(page.find("5 done"), std::string::npos);
    EXPECT_NE(page.find("(from the job log study_jobs.tsv, 10 attempts, and the case files)"), std::string::npos);
    EXPECT_EQ(count_of(page, "no converted table"), 0u) << "run --report converts first";
}

TEST_F(RunReportTest, SubmitWritesThePageOnlyWhenItWaits) {
    // Without --wait, submit would return while the cases still run and the page would show an
    // unfinished study, so the pair of options is refused.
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
    // The parameter is true for first values that jump about and false for those that rise row by
    // row.
    write_largest_study(GetParam());
    EXPECT_EQ(study({"report"}).exit_status, 0);
    const std::string page = read_file("study.html");
    EXPECT_EQ(count_of(page, "class=\"curve\""), 99u);
    EXPECT_EQ(count_of(page, "<tr class=\"case\" "), 99u);
    // About 25 KB for each of the 99 cases, with curve, legend, point and table row together.
    EXPECT_LT(page.size(), 2'500'000u);
    std::cout << (GetParam() ? "random" : "rising") << " first values: page of the largest study " << page.size()
              << " bytes\n";
}

// Names in place of the default numbers, so that a failure says which kind of table it was.
INSTANTIATE_TEST_SUITE_P(FirstValues, LargestStudyTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& first) { return first.param ? "Random" : "Rising"; });

// --- What the page says of each case, for a reader and for scripts ---------

// Every coordinate of the page's charts: numbers only.
void expect_only_numbers_in_coordinates(const std::string& page) {
    // The blank in front matters: it keeps data-y and the like out, whose values are meant for
    // scripts and not for drawing.
    static const std::regex coordinate(R"re( (x|y|x1|y1|x2|y2|cx|cy|width|height)="([^"]*)")re");
    std::size_t seen = 0;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), coordinate); it != std::sregex_iterator(); ++it) {
        const std::string value = (*it)[2];
        double number = 0.0;
        const auto [end, fault] = std::from_chars(value.data(), value.data() + value.size(), number);
        // from_chars also reads nan and inf, so a clean parse is not enough and the value has to
        // be finite too. The whole attribute has to be used up, so a number followed by a unit
        // fails as well.
        EXPECT_TRUE(fault == std::errc{} && end == value.data() + value.size() && std::isfinite(number))
            << (*it)[0];
        ++seen;
    }
    // Without this the function would pass on a page where the pattern finds nothing.
    EXPECT_GT(seen, 20u);
    static const std::regex path(R"re( d="([^"]*)")re");
    // Path commands, digits and separators only. The letters of nan and inf are not all among
    // them, and neither is the e of an exponent, so such a number in a path fails the match.
    static const std::regex path_text(R"re(^[MmLlVvHhZz0-9.,\- a]*$)re");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), path); it != std::sregex_iterator(); ++it) {
        // Only the first 80 characters go into the message, as a path may be very long.
        EXPECT_TRUE(std::regex_match(std::string((*it)[1]), path_text)) << std::string((*it)[0]).substr(0, 80);
    }
}

// Values at the ends of the doubles: drawn, and never a coordinate that is no number.
TEST_F(ReportTest, ValuesAtTheEndsOfTheDoublesDraw) {
    // Texts and not doubles, because they are written into the tables as they stand, one of them
    // with a D exponent. The last pair is at the other end, numbers so small that dividing by
    // their range may overflow.
    for (const auto& [low, high] : {std::pair{"-9e307", "9e307"}, std::pair{"-1e308", "1e308"},
                                    std::pair{"-1.7E308", "1.79D+308"}, std::pair{"4.9e-324", "1e-320"}}) {
        write_case_list("Huge", {"0.10", "0.20"});
        // Both columns run from one end to the other, so both axes of the chart get the full
        // width. The files are written over in each round.
        write_file("ff10_32.csv", converted_table("t", {{"1", low, high}, {"2", high, low}, {"3", "0", "0"}}));
        write_file("ff20_32.csv", converted_table("t", {{"1", "1", low}, {"2", "2", high}}));
        const RunResult result = study({"report"});
        ASSERT_EQ(result.exit_status, 0) << low << " " << result.error_output;
        const std::string page = read_file("study.html");
        EXPECT_EQ(count_of(page, "class=\"curve\""), 2u) << low;
        // Numbers at the very ends still count as numbers: none of them may be reported as a value
        // that does not read.
        EXPECT_EQ(page.find("values do not read"), std::string::npos) << low;
        expect_only_numbers_in_coordinates(page);
    }
}

TEST_F(ReportTest, NoRowOfNumbersSaysYetOnlyWithoutTables) {
    write_case_list("Nothing", {"0.10"});
    // With no table at all the sentence ends in yet, since converting may still bring one. Once a
    // table is there without a row of numbers, the word goes; the full stop in the second search
    // tells the two apart.
    ASSERT_EQ(study({"report"}).exit_status, 0);
    EXPECT_NE(read_file("study.html").find("No converted table has a row of numbers yet."), std::string::npos);
    write_file("ff10_32.csv", converted_table("t", {{"1", "abc", "**********"}}));
    ASSERT_EQ(study({"report"}).exit_status, 0);
    EXPECT_NE(read_file("study.html").find("No converted table has a row of numbers."), std::string::npos);
}

// The attributes a script or a test finds each case by, in both charts, the legend and the table.
TEST_F(ReportTest, EveryCaseCarriesItsLabelAndStateForScripts) {
    // The blanks after 0.25 are on purpose: the attributes below have to carry the label without
    // them.
    write_case_list("Marked", {"0.10", "0.25  ", "0.50"});
    write_file("ff10_32.csv", converted_table("t", {{"1", "1.0", "2.0"}, {"2", "2.0", "3.0"}}));
    write_file("ff25_32.csv", converted_table("t", {{"1", "1.0", "4.0"}, {"2", "2.0", "5.0"}}));
    ASSERT_EQ(study({"report"}).exit_status, 0);
    const std::string page = read_file("study.html");
    for (const char* role : {"curves", "response", "colour-bar", "legend", "tooltip"}) {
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
    // The first three labels differ as text but are all the value 0.1, so colouring by value gives
    // them one colour. Markers 1 and 2, found once each, tell them apart.
    write_case_list("Equal", {"0.10", "0.1", "0.100", "0.20"});
    for (const char* stem : {"10", "1", "100", "20"}) {
        write_file(std::string("ff") + stem + "_32.csv", converted_table("t", {{"1", "1.0", "2.0"}, {"2", "2.0", "3.0"}}));
    }
    ASSERT_EQ(study({"report"}).exit_status, 0);
    std::string page = read_file("study.html");
    EXPECT_EQ(count_of(page, "data-marker=\"1\""), 1u);
    EXPECT_EQ(count_of(page, "data-marker=\"2\""), 1u);
    EXPECT_EQ(count_of(page, "data-role=\"colour-bar\""), 1u);
    // Colours from the table say nothing of the value, so the colour bar goes with them.
    ASSERT_EQ(study({"report", "--colours", "table"}).exit_status, 0);
    page = read_file("study.html");
    EXPECT_EQ(count_of(page, "data-role=\"colour-bar\""), 0u);
    EXPECT_NE(page.find("stroke=\"#0072B2\""), std::string::npos) << "the style table's first colour";
    EXPECT_NE(page.find("stroke=\"#D55E00\""), std::string::npos);
}

TEST_F(ReportTest, ALogAxisOnlyWhereEveryValueIsPositive) {
    write_case_list("Log", {"0.10", "0.20"});
    // The -3.0 among the second values rules out a log scale for y, while all first values are
    // positive. One bad value in one case decides for the whole chart.
    write_file("ff10_32.csv", converted_table("t", {{"1", "1.0", "2.0"}, {"2", "100.0", "-3.0"}}));
    write_file("ff20_32.csv", converted_table("t", {{"1", "1.0", "5.0"}, {"2", "1000.0", "7.0"}}));
    RunResult result = study({"report", "--log", "xy"});
    ASSERT_EQ(result.exit_status, 0) << result.error_output;
    const std::string page = read_file("study.html");
    EXPECT_NE(page.find("data-role=\"curves\""), std::string::npos);
    // The closing bracket right after the attribute makes sure that x is its whole value and the
    // end of the tag.
    EXPECT_NE(page.find("data-log=\"x\">"), std::string::npos) << "log x; y holds -3";
    EXPECT_NE(page.find("A log scale was asked for the second values, but not every one is positive"),
              std::string::npos);
    EXPECT_NE(page.find(">1000</text>"), std::string::npos);
    EXPECT_EQ(page.find("data-log=\"xy\""), std::string::npos);
    // An unknown letter, a letter given twice, and a good letter next to a bad one are refused,
    // not partly obeyed.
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
    write_file("ff20_32.csv", converted_table("t", {{"1", "1.0", "5.0"}}));
    ASSERT_EQ(study({"report"}).exit_status, 0);
    EXPECT_NE(read_file("study.html").find("The second value of the last row of each case"), std::string::npos);
    ASSERT_EQ(study({"report", "--response-row", "2"}).exit_status, 0);
    std::string page = read_file("study.html");
    EXPECT_NE(page.find("The second value of row 2 of each case"), std::string::npos);
    // A case without the row asked for has no point, and no other row of its table takes its
    // place.
    EXPECT_EQ(count_of(page, "class=\"point\""), 1u) << "0.20 has no row 2";
    ASSERT_EQ(study({"report", "--response-at", "2"}).exit_status, 0);
    page = read_file("study.html");
    EXPECT_NE(page.find("The second value at first value 2 (linear between the two rows around it"), std::string::npos);
    // For 0.10 the first value 2 lies halfway between the rows (1.0, 2.0) and (3.0, 4.0), which
    // gives 3. The page names the two rows so that the reader can see the value was computed.
    EXPECT_NE(page.find("data-y=\"3\" data-where=\"between rows 1 and 2\""), std::string::npos);
}

}  // namespace
}  // namespace study_testing
