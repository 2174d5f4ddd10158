// Line charts as inline SVG: axes with round tick values, curves told apart
// by colour, dash and marker, and curves of many rows thinned to the
// chart's pixel columns without changing how they look.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace study {

struct Point {
    double x = 0.0;
    double y = 0.0;
};

// An axis from `low` to `high` in steps of `step`, each a round number: 1,
// 2 or 5 times a power of ten. `decimals` is the number of decimals a tick
// label needs.
struct Axis {
    double low = 0.0;
    double high = 1.0;
    double step = 1.0;
    int decimals = 0;
    std::vector<double> ticks;  // low, low + step, ..., high
};

// The round axis that holds every value from `low` to `high` in about
// `intervals` steps (never fewer than half of them). An empty range is
// widened around its value.
Axis round_axis(double low, double high, int intervals);

// A tick value as its label: the axis's decimals, and "0" for zero.
std::string tick_label(double value, const Axis& axis);

// Points in pixel coordinates, reduced to what one pixel column can show:
// of every run of consecutive points in the same column it keeps the
// first, the lowest, the highest and the last, in their order. The drawn
// line covers the same pixels as the line through every point.
std::vector<Point> thin_to_pixel_columns(const std::vector<Point>& pixels);

// The path data (the d attribute of an SVG path) through points in pixel
// coordinates: the first point, then each step from the one before, in
// tenths of a pixel (the finest a screen shows), counted in whole tenths so
// that no rounding adds up. A point in the pixel column of the one before
// stays straight above or below it: the steps inside a column are vertical,
// and a thinned curve is about four short steps per column.
struct PathData {
    std::string text;
    std::size_t points = 0;  // the points it goes through, repeats left out
};
PathData path_data(const std::vector<Point>& pixels);

// How curve `index` is drawn: a colour-blind-safe palette of eight colours
// (Okabe and Ito), then the same colours dashed, dotted and dash-dotted,
// then all of those with markers of four shapes: 128 different curves.
struct CurveStyle {
    const char* colour;
    const char* dash;    // stroke-dasharray, empty for a solid line
    int marker;          // 0 none, 1 circle, 2 square, 3 triangle, 4 diamond
};
CurveStyle curve_style(std::size_t index);

struct Series {
    std::string label;                    // the legend's text and the curve's tooltip, bytes as they are
    std::vector<Point> points;            // in data coordinates, in the order they are joined
    std::vector<std::string> point_names; // a tooltip per point, or empty
};

struct LineChart {
    std::string caption;     // above the chart
    std::string x_name;      // under the x axis
    std::string y_name;      // beside the y axis
    std::vector<Series> series;
    const char* series_class = "curve";  // the class of each series' <g>
    int plot_height = 400;       // pixels
    bool legend = true;
    bool point_markers = false;  // a marker on every point (for curves of few points)
};

// The chart as one <svg> element. Every series is a <g> of the chart's
// series class, holding its path and markers; texts are escaped.
std::string line_chart_svg(const LineChart& chart);

}  // namespace study
