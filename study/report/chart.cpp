#include "study/report/chart.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "study/report/html.h"

namespace study {

// --- Axes ---------------------------------------------------------------

namespace {

// 1, 2 or 5 times ten to the power `exponent`.
struct RoundStep {
    int mantissa = 1;
    int exponent = 0;
    double value() const { return mantissa * std::pow(10.0, exponent); }
};

// The smallest round step not below `raw`.
RoundStep round_step_above(double raw) {
    RoundStep step;
    step.exponent = static_cast<int>(std::floor(std::log10(raw)));
    const double scaled = raw / std::pow(10.0, step.exponent);
    if (scaled <= 1.0 + 1e-9) {
        step.mantissa = 1;
    } else if (scaled <= 2.0 + 1e-9) {
        step.mantissa = 2;
    } else if (scaled <= 5.0 + 1e-9) {
        step.mantissa = 5;
    } else {
        step.mantissa = 1;
        ++step.exponent;
    }
    return step;
}

// n steps as a value, dividing by a power of ten rather than multiplying by
// its inverse, so that 3 steps of 0.1 are 0.3 and not 0.30000000000000004.
double steps_value(long long n, const RoundStep& step) {
    const double count = static_cast<double>(n) * step.mantissa;
    return step.exponent >= 0 ? count * std::pow(10.0, step.exponent) : count / std::pow(10.0, -step.exponent);
}

}  // namespace

Axis round_axis(double low, double high, int intervals) {
    if (!(high > low)) {
        const double widening = low == 0.0 ? 1.0 : std::fabs(low) * 0.1;
        low -= widening;
        high += widening;
    }
    const RoundStep step = round_step_above((high - low) / std::max(intervals, 1));
    const double step_value = step.value();
    // A value a hair off a tick, from the arithmetic that made it, counts as on it.
    const auto first = static_cast<long long>(std::floor(low / step_value + 1e-9));
    const auto last = static_cast<long long>(std::ceil(high / step_value - 1e-9));
    Axis axis;
    axis.step = step_value;
    axis.decimals = std::max(0, -step.exponent);
    for (long long n = first; n <= last; ++n) axis.ticks.push_back(steps_value(n, step));
    axis.low = axis.ticks.front();
    axis.high = axis.ticks.back();
    return axis;
}

std::string tick_label(double value, const Axis& axis) {
    char text[64];
    if (axis.decimals > 9 || std::fabs(value) >= 1e9) {
        // A 64-byte buffer holds any double in these forms: the results need no check.
        (void)std::snprintf(text, sizeof text, "%g", value);
    } else {
        (void)std::snprintf(text, sizeof text, "%.*f", axis.decimals, value);
    }
    std::string label = text;
    // Zero is "0", never "-0.00" nor "0.00".
    if (std::fabs(value) < axis.step * 1e-6) label = "0";
    return label;
}

// --- Thinning -----------------------------------------------------------

std::vector<Point> thin_to_pixel_columns(const std::vector<Point>& pixels) {
    std::vector<Point> kept;
    std::size_t run_start = 0;
    while (run_start < pixels.size()) {
        const double column = std::floor(pixels[run_start].x);
        std::size_t run_end = run_start + 1;
        std::size_t lowest = run_start;
        std::size_t highest = run_start;
        while (run_end < pixels.size() && std::floor(pixels[run_end].x) == column) {
            if (pixels[run_end].y < pixels[lowest].y) lowest = run_end;
            if (pixels[run_end].y > pixels[highest].y) highest = run_end;
            ++run_end;
        }
        std::size_t chosen[] = {run_start, lowest, highest, run_end - 1};
        std::sort(std::begin(chosen), std::end(chosen));
        const std::size_t* end = std::unique(std::begin(chosen), std::end(chosen));
        for (const std::size_t* index = std::begin(chosen); index != end; ++index) kept.push_back(pixels[*index]);
        run_start = run_end;
    }
    return kept;
}

// --- Styles -------------------------------------------------------------

CurveStyle curve_style(std::size_t index) {
    // Okabe and Ito's palette for colour-blind readers; its yellow, the
    // faintest on white, last.
    static const char* const colours[] = {"#0072B2", "#D55E00", "#009E73", "#CC79A7",
                                          "#E69F00", "#56B4E9", "#000000", "#F0E442"};
    static const char* const dashes[] = {"", "7 4", "2 3", "8 3 2 3"};
    constexpr std::size_t colour_count = std::size(colours);
    constexpr std::size_t dash_count = std::size(dashes);
    constexpr std::size_t marker_kinds = 5;
    return {colours[index % colour_count], dashes[(index / colour_count) % dash_count],
            static_cast<int>((index / (colour_count * dash_count)) % marker_kinds)};
}

// --- SVG ----------------------------------------------------------------

namespace {

// A pixel coordinate in tenths of a pixel, the finest a screen shows.
long long tenths_of(double pixel) { return std::llround(pixel * 10.0); }

// Tenths of a pixel as a number: "12.3", "-0.5", "12".
void add_tenths(std::string& out, long long tenths) {
    if (tenths < 0) out += '-';
    const long long size = tenths < 0 ? -tenths : tenths;
    char digits[32];
    const auto written = std::to_chars(digits, digits + sizeof digits, size / 10);
    out.append(digits, written.ptr);
    if (size % 10 != 0) {
        out += '.';
        out += static_cast<char>('0' + size % 10);
    }
}

}  // namespace

PathData path_data(const std::vector<Point>& pixels) {
    PathData path;
    long long x = 0;
    long long y = 0;
    double column = 0.0;
    for (const Point& pixel : pixels) {
        long long next_x = tenths_of(pixel.x);
        const long long next_y = tenths_of(pixel.y);
        const bool same_column = path.points != 0 && std::floor(pixel.x) == column;
        if (same_column) {
            next_x = x;
        } else {
            column = std::floor(pixel.x);
        }
        if (path.points == 0) {
            path.text += 'M';
            add_tenths(path.text, next_x);
            path.text += ',';
            add_tenths(path.text, next_y);
        } else if (next_x == x && next_y == y) {
            continue;
        } else if (next_x == x) {
            path.text += 'v';
            add_tenths(path.text, next_y - y);
        } else {
            path.text += 'l';
            add_tenths(path.text, next_x - x);
            if (next_y >= y) path.text += ',';
            add_tenths(path.text, next_y - y);
        }
        x = next_x;
        y = next_y;
        ++path.points;
    }
    return path;
}

namespace {

// Layout of a chart, in pixels.
constexpr int chart_width = 960;
constexpr int plot_left = 84;
constexpr int plot_top = 16;
constexpr int plot_width = chart_width - plot_left - 24;
constexpr int legend_entry_width = 124;
constexpr int legend_entry_height = 18;
constexpr int legend_columns = plot_width / legend_entry_width;
// Markers along a long curve: few enough to leave it readable.
constexpr std::size_t markers_per_curve = 7;

std::string number_text(double pixel) {
    std::string out;
    add_tenths(out, tenths_of(pixel));
    return out;
}


// Where the axes and the legend of one chart lie.
struct Frame {
    Axis x;
    Axis y;
    int plot_height = 0;
    int plot_bottom() const { return plot_top + plot_height; }
    int legend_top() const { return plot_bottom() + 58; }
    Point pixel(const Point& data) const {
        return {plot_left + (data.x - x.low) / (x.high - x.low) * plot_width,
                plot_bottom() - (data.y - y.low) / (y.high - y.low) * plot_height};
    }
};

Frame frame_of(const std::vector<Series>& series, int plot_height) {
    double x_low = HUGE_VAL, x_high = -HUGE_VAL, y_low = HUGE_VAL, y_high = -HUGE_VAL;
    for (const Series& one : series) {
        for (const Point& point : one.points) {
            x_low = std::min(x_low, point.x);
            x_high = std::max(x_high, point.x);
            y_low = std::min(y_low, point.y);
            y_high = std::max(y_high, point.y);
        }
    }
    if (x_low > x_high) x_low = x_high = y_low = y_high = 0.0;  // no points
    return {round_axis(x_low, x_high, 10), round_axis(y_low, y_high, plot_height / 50), plot_height};
}

void add_marker(std::string& out, const Point& at, int kind) {
    const std::string x = number_text(at.x);
    const std::string y = number_text(at.y);
    switch (kind) {
        case 1:
            out += "<circle cx=\"" + x + "\" cy=\"" + y + "\" r=\"3.5\"/>";
            break;
        case 2:
            out += "<rect x=\"" + number_text(at.x - 3.2) + "\" y=\"" + number_text(at.y - 3.2) +
                   "\" width=\"6.4\" height=\"6.4\"/>";
            break;
        case 3:
            out += "<path d=\"M" + x + "," + number_text(at.y - 4.2) + "l3.8,6.6h-7.6z\"/>";
            break;
        case 4:
            out += "<path d=\"M" + x + "," + number_text(at.y - 4.5) + "l4.5,4.5l-4.5,4.5l-4.5,-4.5z\"/>";
            break;
        default:
            break;
    }
}

void add_axes(std::string& out, const Frame& frame, const LineChart& chart) {
    out += "<g class=\"axes\">";
    const int plot_bottom = frame.plot_bottom();
    const int plot_height = frame.plot_height;
    for (const double tick : frame.x.ticks) {
        const std::string x = number_text(frame.pixel({tick, frame.y.low}).x);
        out += "<line class=\"grid\" x1=\"" + x + "\" y1=\"" + std::to_string(plot_top) + "\" x2=\"" + x +
               "\" y2=\"" + std::to_string(plot_bottom) + "\"/>";
        out += "<text x=\"" + x + "\" y=\"" + std::to_string(plot_bottom + 18) + "\" text-anchor=\"middle\">" +
               tick_label(tick, frame.x) + "</text>";
    }
    for (const double tick : frame.y.ticks) {
        const std::string y = number_text(frame.pixel({frame.x.low, tick}).y);
        out += "<line class=\"grid\" x1=\"" + std::to_string(plot_left) + "\" y1=\"" + y + "\" x2=\"" +
               std::to_string(plot_left + plot_width) + "\" y2=\"" + y + "\"/>";
        out += "<text x=\"" + std::to_string(plot_left - 6) + "\" y=\"" + y +
               "\" text-anchor=\"end\" dominant-baseline=\"middle\">" + tick_label(tick, frame.y) + "</text>";
    }
    out += "<rect class=\"frame\" x=\"" + std::to_string(plot_left) + "\" y=\"" + std::to_string(plot_top) +
           "\" width=\"" + std::to_string(plot_width) + "\" height=\"" + std::to_string(plot_height) + "\"/>";
    out += "<text class=\"axis-name\" x=\"" + std::to_string(plot_left + plot_width / 2) + "\" y=\"" +
           std::to_string(plot_bottom + 40) + "\" text-anchor=\"middle\">" + escape_html(chart.x_name) + "</text>";
    const std::string middle = std::to_string(plot_top + plot_height / 2);
    out += "<text class=\"axis-name\" x=\"18\" y=\"" + middle + "\" text-anchor=\"middle\" transform=\"rotate(-90 18 " +
           middle + ")\">" + escape_html(chart.y_name) + "</text>";
    out += "</g>";
}

std::string stroke_attributes(const CurveStyle& style) {
    std::string out = " stroke=\"" + std::string(style.colour) + "\"";
    if (*style.dash != '\0') out += " stroke-dasharray=\"" + std::string(style.dash) + "\"";
    return out;
}

void add_curve(std::string& out, const Series& series, std::size_t index, const Frame& frame,
               const LineChart& chart) {
    const CurveStyle style = curve_style(index);
    std::vector<Point> pixels;
    pixels.reserve(series.points.size());
    for (const Point& point : series.points) pixels.push_back(frame.pixel(point));
    const std::vector<Point> kept = thin_to_pixel_columns(pixels);

    out += "<g class=\"" + std::string(chart.series_class) + "\"" + stroke_attributes(style) + " fill=\"" + style.colour + "\">";
    out += "<title>" + escape_html(series.label) + "</title>";
    const PathData path = path_data(kept);
    out += "<path fill=\"none\" d=\"" + path.text;
    // A single point draws no line: give it a mark of its own.
    out += path.points == 1 ? "\" stroke-linecap=\"round\" stroke-width=\"4\"/>" : "\"/>";

    if (chart.point_markers) {
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            out += "<g>";
            if (i < series.point_names.size()) out += "<title>" + escape_html(series.point_names[i]) + "</title>";
            add_marker(out, pixels[i], 1);
            out += "</g>";
        }
    } else if (style.marker != 0 && !kept.empty()) {
        out += "<g class=\"markers\" fill=\"white\">";
        // Spread along the curve and shifted per curve, so that the markers of
        // neighbouring curves do not sit on each other.
        for (std::size_t m = 0; m < markers_per_curve; ++m) {
            const double share = (static_cast<double>(m) + 0.5 + 0.37 * static_cast<double>(index % 3)) /
                                 static_cast<double>(markers_per_curve + 1);
            const auto at = static_cast<std::size_t>(share * static_cast<double>(kept.size() - 1));
            add_marker(out, kept[at], style.marker);
        }
        out += "</g>";
    }
    out += "</g>";
}

int legend_rows(std::size_t entries) {
    return static_cast<int>((entries + legend_columns - 1) / legend_columns);
}

void add_legend(std::string& out, const std::vector<Series>& series, int legend_top) {
    out += "<g class=\"legend\" stroke-width=\"1.5\">";
    for (std::size_t i = 0; i < series.size(); ++i) {
        const CurveStyle style = curve_style(i);
        const int x = plot_left + static_cast<int>(i % legend_columns) * legend_entry_width;
        const int y = legend_top + static_cast<int>(i / legend_columns) * legend_entry_height;
        const std::string middle = std::to_string(y + legend_entry_height / 2);
        out += "<g class=\"entry\"" + stroke_attributes(style) + " fill=\"white\">";
        out += "<line x1=\"" + std::to_string(x) + "\" y1=\"" + middle + "\" x2=\"" + std::to_string(x + 34) +
               "\" y2=\"" + middle + "\"/>";
        add_marker(out, {static_cast<double>(x + 17), static_cast<double>(y) + legend_entry_height / 2.0},
                   style.marker);
        out += "<text x=\"" + std::to_string(x + 40) + "\" y=\"" + middle +
               "\" dominant-baseline=\"middle\" stroke=\"none\" fill=\"black\">" + escape_html(series[i].label) +
               "</text>";
        out += "</g>";
    }
    out += "</g>";
}

}  // namespace

std::string line_chart_svg(const LineChart& chart) {
    const Frame frame = frame_of(chart.series, chart.plot_height);
    const int height = chart.legend ? frame.legend_top() + legend_rows(chart.series.size()) * legend_entry_height + 8
                                    : frame.plot_bottom() + 50;
    std::string out;
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" width=\"" + std::to_string(chart_width) +
           "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(chart_width) + " " +
           std::to_string(height) + "\" role=\"img\">";
    out += "<title>" + escape_html(chart.caption) + "</title>";
    add_axes(out, frame, chart);
    out += "<g class=\"curves\" stroke-width=\"1.5\" stroke-linejoin=\"round\">";
    for (std::size_t i = 0; i < chart.series.size(); ++i) {
        add_curve(out, chart.series[i], i, frame, chart);
    }
    out += "</g>";
    if (chart.legend) add_legend(out, chart.series, frame.legend_top());
    out += "</svg>";
    return out;
}

}  // namespace study
