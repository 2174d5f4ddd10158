// What the report's charts are made of: axes with round tick values, on a
// linear or a log scale, that hold any finite values without overflow;
// the position of a value on them; path data in tenths of a pixel; the
// colour map for a case's value and the style table for cases told apart
// by their order.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace study {

struct Point {
    double x = 0.0;
    double y = 0.0;
};

enum class Scale { linear, log };

// An axis from `low` to `high` with ticks at round values: on a linear
// axis in steps of `step`, 1, 2 or 5 times a power of ten (`decimals` is
// the number of decimals a tick label needs); on a log axis at powers of
// ten, `step` decades apart (with 2 and 5 between them when the axis
// spans few decades).
struct Axis {
    Scale scale = Scale::linear;
    double low = 0.0;
    double high = 1.0;
    double step = 1.0;
    int decimals = 0;
    std::vector<double> ticks;  // from low to high
};

// The round linear axis that holds every value from `low` to `high` in
// about `intervals` steps (never fewer than half of them). An empty range
// is widened around its value. Any finite values: where a round end would
// lie past the largest double, the axis ends at the value itself.
Axis round_axis(double low, double high, int intervals);

// The log axis that holds every value from `low` to `high`, both positive.
Axis log_axis(double low, double high);

// A tick value as its label: the axis's decimals, and "0" for zero.
std::string tick_label(double value, const Axis& axis);

// Where `value` lies on `axis`: 0 at its low end, 1 at its high end,
// beyond them outside. Finite for every finite value (positive on a log axis).
double axis_share(const Axis& axis, double value);

// Where `value` lies from `low` (0) to `high` (1), without overflow for
// any finite values; 0 when the range is empty.
double share_between(double value, double low, double high);

// The indices of the points (in pixel coordinates) that draw the same line
// as all of them: of every run of consecutive points in the same pixel
// column, the first, the lowest, the highest and the last, in their order.
std::vector<std::size_t> pixel_column_points(const std::vector<Point>& pixels);

// The points at those indices.
std::vector<Point> thin_to_pixel_columns(const std::vector<Point>& pixels);

// The path data (the d attribute of an SVG path) through points in pixel
// coordinates: the first point, then each step from the one before, in
// tenths of a pixel (the finest a screen shows), counted in whole tenths so
// that no rounding adds up. A point in the pixel column of the one before
// stays straight above or below it: the steps inside a column are vertical.
// Points that are not finite are left out.
struct PathData {
    std::string text;
    std::size_t points = 0;  // the points it goes through, repeats left out
};
PathData path_data(const std::vector<Point>& pixels);

// A pixel coordinate as the page writes it: in tenths, "12.3", "-0.5",
// "12"; held to a few screens around the chart, never a text that is not
// a number.
std::string pixel_text(double pixel);

// The colour of a case from where its value lies in the study's range (0
// the lowest, 1 the highest): viridis, a perceptually uniform map whose
// lightness rises with the value, from dark violet through blue and green
// to yellow-green (its palest end, hard to see on white, left out).
using Rgb = std::array<unsigned char, 3>;
Rgb value_colour(double share);
std::string colour_text(const Rgb& colour);  // "#rrggbb"

// CIE lightness L* (0 black to 100 white) of an sRGB colour.
double lightness(const Rgb& colour);

// How curve `index` is drawn where the values do not tell the cases apart:
// a colour-blind-safe palette of eight colours (Okabe and Ito), then the
// same colours dashed, dotted and dash-dotted, then all of those with
// markers of four shapes: 128 different curves.
struct CurveStyle {
    const char* colour;
    const char* dash;    // stroke-dasharray, empty for a solid line
    int marker;          // 0 none, 1 circle, 2 square, 3 triangle, 4 diamond
};
CurveStyle curve_style(std::size_t index);

// A marker of kind 1-4 (as CurveStyle) centred on `at`, as an SVG element.
std::string marker_svg(const Point& at, int kind);

}  // namespace study
