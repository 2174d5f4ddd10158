// The rows of a curve the report keeps: a bounded number, in row order,
// the extremes among them, whatever the order of the first values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "study/report/chart.h"
#include "study/report/thinning.h"

namespace study_testing {
namespace {

// The rows a curve keeps: at most the bound, in row order, whatever the
// order of the first values, and the extremes of the curve among them.
std::vector<study::KeptRow> kept_of(const std::vector<study::Point>& points, std::size_t most) {
    study::CurveThinner thinner(most);
    for (std::size_t i = 0; i < points.size(); ++i) thinner.add(points[i].x, points[i].y, i + 1, "x", "y");
    return thinner.finish();
}

TEST(RowThinning, RisingAndRandomFirstValuesKeepABoundedNumberInRowOrder) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> any(-1000.0, 1000.0);
    for (const bool rising : {true, false}) {
        for (const std::size_t count : {10u, 5000u, 20000u, 70000u}) {
            std::vector<study::Point> points;
            for (std::size_t i = 0; i < count; ++i) {
                const double x = rising ? static_cast<double>(i) * 0.05 : any(random);
                points.push_back({x, rising ? std::sin(x / 50.0) + any(random) * 1e-3 : any(random)});
            }
            const std::vector<study::KeptRow> kept = kept_of(points, 800);
            EXPECT_LE(kept.size(), std::min<std::size_t>(count, 800)) << rising << " " << count;
            EXPECT_GE(kept.size(), std::min<std::size_t>(count, 100)) << rising << " " << count;
            for (std::size_t i = 1; i < kept.size(); ++i) ASSERT_LT(kept[i - 1].row, kept[i].row);
            EXPECT_EQ(kept.front().row, 1u) << "the first row is the first of its cell";
            EXPECT_EQ(kept.back().row, count) << "the last row is the last of its cell";
            const auto [lowest, highest] = std::minmax_element(
                points.begin(), points.end(), [](const study::Point& a, const study::Point& b) { return a.y < b.y; });
            const auto has = [&kept](double y) {
                return std::any_of(kept.begin(), kept.end(), [y](const study::KeptRow& row) { return row.y == y; });
            };
            EXPECT_TRUE(has(lowest->y) && has(highest->y)) << "the curve's extremes are kept";
        }
    }
}

TEST(RowThinning, ARisingCurveKeepsTheExtremesOfEveryColumnOfItsRange) {
    // 20000 rows over 200 columns of the kept grid at most, each wiggling.
    std::vector<study::Point> points;
    for (int row = 0; row < 20000; ++row) points.push_back({row * 1.0, 3.0 * std::sin(row * 1.7) + row * 0.001});
    const std::vector<study::KeptRow> kept = kept_of(points, 1200);
    // A column of 1200 / 4 = 300 or more across the range holds every extreme of its rows.
    std::map<long, std::pair<double, double>> columns;
    for (const study::KeptRow& row : kept) {
        auto [entry, fresh] = columns.try_emplace(static_cast<long>(row.x / (20000.0 / 128)), row.y, row.y);
        entry->second = {std::min(entry->second.first, row.y), std::max(entry->second.second, row.y)};
        (void)fresh;
    }
    EXPECT_GE(columns.size(), 128u) << "the kept rows cover the range";
    for (const auto& [column, range] : columns) EXPECT_GT(range.second - range.first, 4.0) << column;
}

TEST(RowThinning, TheTextsOfAKeptRowAreTheTablesOwn) {
    const study::KeptRow row(0.1, 25.0, 17, "0.100D+00", "2.5E+01");
    EXPECT_EQ(row.first(), "0.100D+00");
    EXPECT_EQ(row.second(), "2.5E+01");
    EXPECT_EQ(row.row, 17u);
}

}  // namespace
}  // namespace study_testing
