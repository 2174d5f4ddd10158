// What the report's charts are made of: axes with round ticks, on a linear
// or a log scale; the points thinned to the pixel columns; path data in
// tenths of a pixel; the curves' styles and the colours of the values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "study/report/chart.h"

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

// Ranges whose width is past the largest double: ±9e307 crashed the axis
// ticks (a signed overflow), ±1e308 gave coordinates that were no numbers.
TEST(RoundAxis, RangesPastTheLargestDoubleGiveFiniteTicksInOrder) {
    for (const auto& [low, high] : {std::pair{-9e307, 9e307}, std::pair{-1e308, 1e308}, std::pair{-DBL_MAX, DBL_MAX},
                                    std::pair{DBL_MAX, DBL_MAX}, std::pair{-DBL_MAX, -DBL_MAX}, std::pair{0.0, 5e-324},
                                    std::pair{1e300, 1e300 * (1 + 1e-15)}}) {
        const study::Axis axis = study::round_axis(low, high, 8);
        ASSERT_TRUE(std::isfinite(axis.low) && std::isfinite(axis.high)) << low << " " << high;
        EXPECT_LE(axis.low, low);
        EXPECT_GE(axis.high, high);
        ASSERT_GE(axis.ticks.size(), 2u) << low << " " << high;
        EXPECT_LE(axis.ticks.size(), 40u);
        for (std::size_t i = 0; i < axis.ticks.size(); ++i) {
            EXPECT_TRUE(std::isfinite(axis.ticks[i]));
            if (i > 0) {
                EXPECT_LT(axis.ticks[i - 1], axis.ticks[i]);
            }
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
    EXPECT_EQ(labels(study::log_axis(0.003, 420.0)), "0.001 0.01 0.1 1 10 100 1000");
    EXPECT_EQ(labels(study::log_axis(2.0, 40.0)), "1 2 5 10 20 50 100");
    const study::Axis wide = study::log_axis(1e-300, 1e300);
    EXPECT_LE(wide.ticks.size(), 12u);
    EXPECT_DOUBLE_EQ(study::axis_share(wide, 1.0), 0.5);
    EXPECT_DOUBLE_EQ(study::axis_share(wide, wide.low), 0.0);
    const study::Axis tiny = study::log_axis(5e-324, DBL_MAX);
    EXPECT_TRUE(std::isfinite(study::axis_share(tiny, 5e-324)));
    EXPECT_TRUE(std::isfinite(study::axis_share(tiny, DBL_MAX)));
}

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
    // What is not a finite number never reaches the page; far away is held to far away.
    EXPECT_EQ(study::path_data({{NAN, 1.0}, {2.0, INFINITY}, {3.0, 4.0}}).text, "M3,4");
    EXPECT_EQ(study::pixel_text(1e300), "100000");
    EXPECT_EQ(study::pixel_text(NAN), "0");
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

TEST(ValueColours, LightnessRisesWithTheValueAndEndsAreDistinct) {
    // Rising at every step of a hundredth of the range (in whole sRGB
    // levels, finer steps may waver by a tenth of a unit of lightness).
    double before = -1.0;
    for (int i = 0; i <= 100; ++i) {
        const double now = study::lightness(study::value_colour(i / 100.0));
        EXPECT_GT(now, before) << i;
        before = now;
    }
    EXPECT_EQ(study::colour_text(study::value_colour(0.0)), "#440154") << "viridis's dark end";
    EXPECT_LT(study::lightness(study::value_colour(1.0)), 85.0) << "its palest yellows left out: lines stay visible on white";
    EXPECT_EQ(study::value_colour(-5.0), study::value_colour(0.0));
    EXPECT_EQ(study::value_colour(NAN), study::value_colour(0.0));
}

}  // namespace
}  // namespace study_testing
