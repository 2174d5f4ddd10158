#include "study/report/chart.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace study {

// --- Axes ---------------------------------------------------------------

namespace {

// 1, 2 or 5 times ten to the power `exponent`.
struct RoundStep {
    int mantissa = 1;
    int exponent = 0;
};

// The smallest round step not below `raw`, a positive normal double.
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
// its inverse, so that 3 steps of 0.1 are 0.3 and not 0.30000000000000004
// (the powers up to 10^22 are exact). Past the largest double: infinite.
double steps_value(long long n, const RoundStep& step) {
    const double count = static_cast<double>(n) * step.mantissa;
    if (step.exponent >= 0) return count * std::pow(10.0, step.exponent);
    if (step.exponent >= -22) return count / std::pow(10.0, -step.exponent);
    return count * std::pow(10.0, step.exponent);
}

}  // namespace

Axis round_axis(double low, double high, int intervals) {
    if (!(high > low)) {
        const double widening = low == 0.0 ? 1.0 : std::fabs(low) * 0.1;
        low = std::max(low - widening, -DBL_MAX);
        high = std::min(high + widening, DBL_MAX);
    }
    intervals = std::max(intervals, 2);
    // Halves first: the range of two doubles of opposite signs may be
    // past the largest double, its half never is.
    double raw = (high / 2 - low / 2) / intervals * 2;
    raw = std::clamp(raw, DBL_MIN, DBL_MAX / 10);
    const RoundStep step = round_step_above(raw);
    const double step_value = steps_value(1, step);
    // A value a hair off a tick, from the arithmetic that made it, counts as on it.
    auto first = static_cast<long long>(std::floor(low / step_value + 1e-9));
    auto last = static_cast<long long>(std::ceil(high / step_value - 1e-9));
    // Only a hair: a value a whole tick's worth of tiny ones past it is outside.
    if (steps_value(first, step) > low) --first;
    if (steps_value(last, step) < high) ++last;
    Axis axis;
    axis.step = step_value;
    axis.decimals = std::max(0, -step.exponent);
    for (long long n = first; n <= last; ++n) {
        const double tick = steps_value(n, step);
        if (std::isfinite(tick)) axis.ticks.push_back(tick);
    }
    // A round end past the largest double: the axis ends at the value.
    axis.low = steps_value(first, step);
    axis.high = steps_value(last, step);
    if (!std::isfinite(axis.low)) axis.low = low;
    if (!std::isfinite(axis.high)) axis.high = high;
    return axis;
}

Axis log_axis(double low, double high) {
    // The decades the values lie in, held to those of positive doubles.
    const double low_decade = std::clamp(std::floor(std::log10(low) + 1e-9), -323.0, 307.0);
    double high_decade = std::clamp(std::ceil(std::log10(high) - 1e-9), -323.0, 308.0);
    if (high_decade <= low_decade) high_decade = low_decade + 1;
    const auto decades = static_cast<int>(high_decade - low_decade);
    Axis axis;
    axis.scale = Scale::log;
    // About ten ticks: a power of ten every 1, 2, 5, 10, ... decades.
    const RoundStep step = decades <= 10 ? RoundStep{} : round_step_above(decades / 10.0);
    const auto every = static_cast<long long>(steps_value(1, step));
    axis.step = static_cast<double>(every);
    auto first = static_cast<long long>(low_decade);
    auto last = static_cast<long long>(high_decade);
    first -= ((first % every) + every) % every;
    last += (every - ((last % every) + every) % every) % every;
    first = std::max(first, -323LL);
    last = std::min(last, 308LL);
    for (long long decade = first; decade <= last; decade += every) {
        const double power = std::pow(10.0, static_cast<double>(decade));
        axis.ticks.push_back(power);
        if (decades > 3) continue;
        for (const double between : {2.0, 5.0}) {
            if (decade < last) axis.ticks.push_back(between * power);
        }
    }
    axis.low = std::pow(10.0, static_cast<double>(first));
    axis.high = std::pow(10.0, static_cast<double>(last));
    axis.ticks.erase(std::remove_if(axis.ticks.begin(), axis.ticks.end(),
                                    [&axis](double tick) { return tick < axis.low || tick > axis.high; }),
                     axis.ticks.end());
    return axis;
}

std::string tick_label(double value, const Axis& axis) {
    char text[64];
    if (axis.scale == Scale::log || axis.decimals > 9 || std::fabs(value) >= 1e9) {
        // A 64-byte buffer holds any double in these forms: the results need no check.
        (void)std::snprintf(text, sizeof text, "%g", value);
    } else {
        (void)std::snprintf(text, sizeof text, "%.*f", axis.decimals, value);
    }
    std::string label = text;
    // Zero is "0", never "-0.00" nor "0.00".
    if (axis.scale == Scale::linear && std::fabs(value) < axis.step * 1e-6) label = "0";
    return label;
}

double share_between(double value, double low, double high) {
    if (!(high > low)) return 0.0;
    // Each divided by four first, so that no difference of two doubles of
    // opposite signs, up to twice the largest, overflows.
    return (value / 4 - low / 4) / (high / 4 - low / 4);
}

double axis_share(const Axis& axis, double value) {
    if (axis.scale == Scale::log) {
        return share_between(std::log10(value), std::log10(axis.low), std::log10(axis.high));
    }
    return share_between(value, axis.low, axis.high);
}

// --- Thinning -----------------------------------------------------------

std::vector<std::size_t> pixel_column_points(const std::vector<Point>& pixels) {
    std::vector<std::size_t> kept;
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
        std::size_t* end = std::unique(std::begin(chosen), std::end(chosen));
        kept.insert(kept.end(), std::begin(chosen), end);
        run_start = run_end;
    }
    return kept;
}

std::vector<Point> thin_to_pixel_columns(const std::vector<Point>& pixels) {
    std::vector<Point> kept;
    for (const std::size_t index : pixel_column_points(pixels)) kept.push_back(pixels[index]);
    return kept;
}

// --- Path data ----------------------------------------------------------

namespace {

// A pixel coordinate in tenths of a pixel, the finest a screen shows, held
// to a hundred thousand pixels either way: far outside any chart, and far
// inside a long long.
long long tenths_of(double pixel) { return std::llround(std::clamp(pixel, -1e5, 1e5) * 10.0); }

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

std::string pixel_text(double pixel) {
    std::string out;
    add_tenths(out, std::isfinite(pixel) ? tenths_of(pixel) : 0);
    return out;
}

PathData path_data(const std::vector<Point>& pixels) {
    PathData path;
    long long x = 0;
    long long y = 0;
    double column = 0.0;
    for (const Point& pixel : pixels) {
        if (!std::isfinite(pixel.x) || !std::isfinite(pixel.y)) continue;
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

// --- Colours ------------------------------------------------------------

namespace {

// viridis (van der Walt and Smith, matplotlib) at ten even steps; between
// them the colours are mixed linearly.
constexpr Rgb viridis[] = {{68, 1, 84},    {72, 40, 120},  {62, 73, 137},  {49, 104, 142}, {38, 130, 142},
                           {31, 158, 137}, {53, 183, 121}, {110, 206, 88}, {181, 222, 43}, {253, 231, 37}};
// Of the map, the part from its dark end up to here: its last yellows are
// too pale for thin lines on white.
constexpr double used_part = 0.85;

double linear_light(unsigned char channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

Rgb value_colour(double share) {
    const double at = std::clamp(std::isfinite(share) ? share : 0.0, 0.0, 1.0) * used_part * (std::size(viridis) - 1);
    const auto below = static_cast<std::size_t>(std::floor(at));
    const std::size_t above = std::min(below + 1, std::size(viridis) - 1);
    const double part = at - static_cast<double>(below);
    Rgb colour{};
    for (std::size_t c = 0; c < 3; ++c) {
        const double mixed = viridis[below][c] + part * (viridis[above][c] - viridis[below][c]);
        colour[c] = static_cast<unsigned char>(std::lround(mixed));
    }
    return colour;
}

std::string colour_text(const Rgb& colour) {
    constexpr char hex[] = "0123456789abcdef";
    std::string text = "#";
    for (const unsigned char c : colour) {
        text += hex[c >> 4];
        text += hex[c & 0x0f];
    }
    return text;
}

double lightness(const Rgb& colour) {
    const double luminance =
        0.2126 * linear_light(colour[0]) + 0.7152 * linear_light(colour[1]) + 0.0722 * linear_light(colour[2]);
    return luminance > 216.0 / 24389.0 ? 116.0 * std::cbrt(luminance) - 16.0 : luminance * 24389.0 / 27.0;
}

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

std::string marker_svg(const Point& at, int kind) {
    const std::string x = pixel_text(at.x);
    const std::string y = pixel_text(at.y);
    switch (kind) {
        case 1:
            return "<circle cx=\"" + x + "\" cy=\"" + y + "\" r=\"3.5\"/>";
        case 2:
            return "<rect x=\"" + pixel_text(at.x - 3.2) + "\" y=\"" + pixel_text(at.y - 3.2) +
                   "\" width=\"6.4\" height=\"6.4\"/>";
        case 3:
            return "<path d=\"M" + x + "," + pixel_text(at.y - 4.2) + "l3.8,6.6h-7.6z\"/>";
        case 4:
            return "<path d=\"M" + x + "," + pixel_text(at.y - 4.5) + "l4.5,4.5l-4.5,4.5l-4.5,-4.5z\"/>";
        default:
            return {};
    }
}

}  // namespace study
