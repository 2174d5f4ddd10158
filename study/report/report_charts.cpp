/*
 * Draws the two charts of a study as inline SVG text: whole curves of the cases, and one response
 * value per case. Both go the same way: the cases are scanned into Range objects, axis_for turns
 * each range into an Axis, and a Plot maps data to pixels while the helpers write markup.
 * case_looks has to run first, because both charts index its list by a case's position in the
 * report. chart_start and plot_start leave their elements open, and the chart functions close
 * them.
 */
#include "study/report/report_charts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

#include "study/report/html.h"

namespace study {

namespace {

// Layout of a chart, in pixels; the page's script reads the plot's place
// from the chart's data-plot.
constexpr int chart_width = 960;
constexpr int plot_left = 84;
constexpr int plot_top = 16;
constexpr int full_plot_width = chart_width - plot_left - 24;
// Has to hold what colour_bar_svg puts right of the plot. The plot narrows from 960 - 84 - 24 =
// 852 to 756 pixels, so the bar starts at 860 and its labels at 881, which leaves them 79 pixels
// to the chart's edge.
constexpr int colour_bar_room = 96;
constexpr int colour_bar_width = 14;
constexpr int colour_bar_stripes = 48;
constexpr int legend_entry_width = 124;
constexpr int legend_entry_height = 18;
// Whole columns only: 852 / 124 gives 6. legend_entry_svg and the row count in curves_chart both
// divide by it, so the legend's height follows a change here.
constexpr int legend_columns = full_plot_width / legend_entry_width;
// Up to this many cases the legend names each; beyond, the colour bar says it all.
constexpr std::size_t most_labels = 12;
// Markers along a long curve: few enough to leave it readable.
constexpr std::size_t markers_per_curve = 7;
constexpr const char* failed_dash = "6 3";

struct Plot {
    int left = plot_left;
    int top = plot_top;
    int width = full_plot_width;
    int height = 400;
    int bottom() const { return top + height; }
    // Data grows upwards but SVG's y grows downwards, so the share is taken off the bottom edge:
    // at height 400 a y share of 0.25 gives 416 - 100 = 316.
    Point pixel(const Axis& x, const Axis& y, const Point& data) const {
        return {left + axis_share(x, data.x) * width, bottom() - axis_share(y, data.y) * height};
    }
};

std::string attribute(const char* name, std::string_view value) {
    return std::string(" ") + name + "=\"" + escape_html(value) + "\"";
}

std::string number(int value) { return std::to_string(value); }

// The values an axis must hold.
struct Range {
    // The limits start the wrong way round, so the first number added replaces both, and empty()
    // can tell an untouched range without a flag.
    double low = HUGE_VAL;
    double high = -HUGE_VAL;
    bool all_positive = true;
    // A NaN fails each comparison, so it leaves low and high alone but clears all_positive. Zero
    // and negative values clear it too, as a log axis has no place for them.
    void add(double value) {
        low = std::min(low, value);
        high = std::max(high, value);
        all_positive = all_positive && value > 0.0;
    }
    bool empty() const { return low > high; }
};

// The axis for `range`: log where asked for and every value is positive.
Axis axis_for(const Range& range, bool log, int intervals) {
    if (range.empty()) return round_axis(0.0, 0.0, intervals);
    if (log && range.all_positive) return log_axis(range.low, range.high);
    return round_axis(range.low, range.high, intervals);
}

// What the page says under a chart when a log axis was asked for and cannot be.
std::string log_refusals(bool log_x, const Range& x, const char* x_name, bool log_y, const Range& y,
                         const char* y_name) {
    // Tests all_positive just as axis_for does, so a note appears where a value kept the axis
    // linear. The ranges passed must be those the axes were made from. An empty range has
    // all_positive still true and gets no note.
    std::string out;
    for (const auto& [asked, range, name] : {std::tuple{log_x, &x, x_name}, std::tuple{log_y, &y, y_name}}) {
        if (asked && !range->all_positive) {
            out += std::string("<p class=\"note\">A log scale was asked for the ") + name +
                   ", but not every one is positive: the axis is linear.</p>";
        }
    }
    return out;
}

std::string log_attribute(const Axis& x, const Axis& y) {
    const std::string log = std::string(x.scale == Scale::log ? "x" : "") + (y.scale == Scale::log ? "y" : "");
    return attribute("data-log", log);
}

// The width and height repeat the viewBox, so one SVG unit is one pixel until the page's style
// shrinks the chart. data-plot holds left, top, width and height, for example 84 16 852 400.
std::string chart_start(const char* role, const Plot& plot, int height, const Axis& x, const Axis& y,
                        const std::string& caption) {
    std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\"" + attribute("data-role", role) +
                      " width=\"" + number(chart_width) + "\" height=\"" + number(height) + "\" viewBox=\"0 0 " +
                      number(chart_width) + " " + number(height) + "\" role=\"img\"" +
                      attribute("data-plot", number(plot.left) + " " + number(plot.top) + " " + number(plot.width) +
                                                 " " + number(plot.height)) +
                      log_attribute(x, y) + ">";
    out += "<title>" + escape_html(caption) + "</title>";
    return out;
}

// The grid and the tick labels: the part of the axes the script redraws.
std::string ticks_svg(const Plot& plot, const Axis& x, const Axis& y) {
    std::string out = "<g class=\"ticks\">";
    for (const double tick : x.ticks) {
        const std::string at = pixel_text(plot.left + axis_share(x, tick) * plot.width);
        out += "<line class=\"grid\" x1=\"" + at + "\" y1=\"" + number(plot.top) + "\" x2=\"" + at + "\" y2=\"" +
               number(plot.bottom()) + "\"/>";
        out += "<text x=\"" + at + "\" y=\"" + number(plot.bottom() + 18) + "\" text-anchor=\"middle\">" +
               tick_label(tick, x) + "</text>";
    }
    for (const double tick : y.ticks) {
        const std::string at = pixel_text(plot.bottom() - axis_share(y, tick) * plot.height);
        out += "<line class=\"grid\" x1=\"" + number(plot.left) + "\" y1=\"" + at + "\" x2=\"" +
               number(plot.left + plot.width) + "\" y2=\"" + at + "\"/>";
        out += "<text x=\"" + number(plot.left - 6) + "\" y=\"" + at +
               "\" text-anchor=\"end\" dominant-baseline=\"middle\">" + tick_label(tick, y) + "</text>";
    }
    return out + "</g>";
}

std::string axes_svg(const Plot& plot, const Axis& x, const Axis& y, const char* x_name, const char* y_name) {
    // The grid comes before the frame because SVG paints in document order: the frame then covers
    // the ends of the grid lines.
    std::string out = "<g class=\"axes\">" + ticks_svg(plot, x, y);
    out += "<rect class=\"frame\" x=\"" + number(plot.left) + "\" y=\"" + number(plot.top) + "\" width=\"" +
           number(plot.width) + "\" height=\"" + number(plot.height) + "\"/>";
    out += "<text class=\"axis-name\" x=\"" + number(plot.left + plot.width / 2) + "\" y=\"" +
           number(plot.bottom() + 40) + "\" text-anchor=\"middle\">" + escape_html(x_name) + "</text>";
    const std::string middle = number(plot.top + plot.height / 2);
    out += "<text class=\"axis-name\" x=\"18\" y=\"" + middle + "\" text-anchor=\"middle\" transform=\"rotate(-90 18 " +
           middle + ")\">" + escape_html(y_name) + "</text>";
    return out + "</g>";
}

// The plot's own viewport: whatever lies outside it (a zoomed curve, a
// hidden case's point) is cut off there.
std::string plot_start(const Plot& plot) {
    // The viewBox repeats the viewport's own place and size, so content inside keeps the chart's
    // coordinates and Plot::pixel needs no shift.
    return "<svg class=\"plot\" x=\"" + number(plot.left) + "\" y=\"" + number(plot.top) + "\" width=\"" +
           number(plot.width) + "\" height=\"" + number(plot.height) + "\" viewBox=\"" + number(plot.left) + " " +
           number(plot.top) + " " + number(plot.width) + " " + number(plot.height) + "\">";
}

std::string stroke_attributes(const CaseLook& look) {
    std::string out = attribute("stroke", look.colour);
    if (!look.dash.empty()) out += attribute("stroke-dasharray", look.dash);
    return out;
}

// Marks a case's curve, legend entry and response point. case_row in report_page.cpp writes the
// same attributes on the table's rows, and the page's style hides partial response points by
// data-state, so a change here has to be made there too.
std::string case_attributes(const CaseReport& entry) {
    // The label as the case list has it, without its trailing blanks.
    std::string out = attribute("data-case", trimmed_right(entry.entry->label.view())) +
                      attribute("data-state", entry.state_text());
    if (entry.failed()) out += " data-failed=\"\"";
    return out;
}

void add_unsigned(std::string& out, std::size_t value) {
    // 24 characters hold the 20 digits of the largest 64-bit number, so to_chars cannot run out of
    // room and its error code is not looked at.
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, written.ptr);
}

// The rows the script shows on hover: for each, its row less the one
// before, its first and its second value as the table has them.
void add_hover_rows(std::string& out, const std::vector<const KeptRow*>& rows) {
    // Rows 1, 5 and 12 are written with the steps 1, 4 and 7. Row numbers must start above 0 and
    // ascend: a zero here means that nothing has been written yet, and the difference is unsigned.
    std::uint32_t before = 0;
    for (const KeptRow* row : rows) {
        if (before != 0) out += ' ';
        add_unsigned(out, row->row - before);
        out += ' ';
        out += row->first();
        out += ' ';
        out += row->second();
        before = row->row;
    }
}

// A cross of 8 by 8 pixels centred on the point: one stroke down to the right, a move 8 back to
// the left, and one stroke up to the right.
std::string end_mark(const Point& at) {
    return "<path class=\"end\" d=\"M" + pixel_text(at.x - 4) + "," + pixel_text(at.y - 4) + "l8,8m-8,0l8,-8\"/>";
}

// Appends to the page's text directly, which spares a copy of each long curve. The case's curve
// must not be empty, since the markers and the end mark read the last drawn point. index counts
// the curves drawn before this one and only shifts the markers.
void add_curve_svg(std::string& page, const CaseReport& entry, const CaseLook& look, std::size_t index,
                   const Plot& plot, const Axis& x, const Axis& y) {
    std::vector<Point> pixels;
    pixels.reserve(entry.curve.size());
    for (const KeptRow& row : entry.curve) pixels.push_back(plot.pixel(x, y, {row.x, row.y}));
    // Of the rows kept for the curve, those that draw it at this size.
    std::vector<const KeptRow*> rows;
    std::vector<Point> drawn;
    // The positions returned refer to pixels, which has one element per row of entry.curve, so one
    // position finds both the row and its point. The hover rows thus describe the same points that
    // are handed to the path.
    for (const std::size_t at : pixel_column_points(pixels)) {
        rows.push_back(&entry.curve[at]);
        drawn.push_back(pixels[at]);
    }
    std::string& out = page;
    out += "<g class=\"curve\"" + case_attributes(entry) + attribute("data-value", entry.entry->value_text()) +
           stroke_attributes(look);
    if (look.marker != 0) out += attribute("data-marker", std::to_string(look.marker));
    // The texts of numbers alone (digits, signs, points, E or D, blanks): nothing to escape.
    out += " data-rows=\"";
    add_hover_rows(out, rows);
    out += "\">";
    out += "<title>" + escape_html(entry.entry->label_text() + " (value " + entry.entry->value_text() + "): " +
                                   entry.state_text()) +
           "</title>";
    const PathData path = path_data(drawn);
    out += "<path fill=\"none\" d=\"" + path.text;
    // A single point draws no line: give it a mark of its own.
    out += path.points == 1 ? "\" stroke-linecap=\"round\" stroke-width=\"4\"/>" : "\"/>";
    if (look.marker != 0) {
        out += "<g class=\"marks\" fill=\"white\">";
        // Spread along the curve and shifted per curve, so that the markers of
        // neighbouring curves do not sit on each other.
        for (std::size_t m = 0; m < markers_per_curve; ++m) {
            const double share = (static_cast<double>(m) + 0.5 + 0.37 * static_cast<double>(index % 3)) /
                                 static_cast<double>(markers_per_curve + 1);
            // The largest share is (6 + 0.5 + 0.74) / 8 = 0.905, so the position stays inside
            // drawn. With 101 points the first marker falls on point 6, 10 or 15 for index 0, 1 or
            // 2; on a curve of one point they all fall on point 0.
            const auto at = static_cast<std::size_t>(share * static_cast<double>(drawn.size() - 1));
            out += marker_svg(drawn[at], look.marker);
        }
        out += "</g>";
    }
    if (entry.partial) out += end_mark(drawn.back());
    out += "</g>";
}

std::string colour_bar_svg(const Plot& plot, double low, double high) {
    const int left = plot.left + plot.width + 20;
    std::string out = "<g data-role=\"colour-bar\">";
    out += "<text x=\"" + number(left) + "\" y=\"" + number(plot.top - 4) + "\">case value</text>";
    const double stripe = static_cast<double>(plot.height) / colour_bar_stripes;
    for (int i = 0; i < colour_bar_stripes; ++i) {
        // From the highest value at the top to the lowest at the bottom.
        const double share = 1.0 - (i + 0.5) / colour_bar_stripes;
        out += "<rect x=\"" + number(left) + "\" y=\"" + pixel_text(plot.top + i * stripe) + "\" width=\"" +
               number(colour_bar_width) + "\" height=\"" + pixel_text(stripe + 0.6) + "\"" +
               attribute("fill", colour_text(value_colour(share))) + "/>";
    }
    const Axis ticks = round_axis(low, high, 5);
    for (const double tick : ticks.ticks) {
        // Ticks at round numbers can lie beyond the values themselves and would stand above or
        // below the bar. The rest are placed by their share between low and high, not by the
        // ticks' axis, because the bar spans exactly that range.
        if (tick < low || tick > high) continue;
        const std::string at = pixel_text(plot.bottom() - share_between(tick, low, high) * plot.height);
        out += "<line class=\"tick\" x1=\"" + number(left + colour_bar_width) + "\" y1=\"" + at + "\" x2=\"" +
               number(left + colour_bar_width + 4) + "\" y2=\"" + at + "\"/>";
        out += "<text x=\"" + number(left + colour_bar_width + 7) + "\" y=\"" + at +
               "\" dominant-baseline=\"middle\">" + tick_label(tick, ticks) + "</text>";
    }
    return out + "</g>";
}

std::string legend_entry_svg(const CaseReport& entry, const CaseLook& look, std::size_t place, int legend_top) {
    // The legend fills row by row: place 7 goes to the second column of the second row, at x = 84
    // + 124 = 208 and y = legend_top + 18.
    const int x = plot_left + static_cast<int>(place % legend_columns) * legend_entry_width;
    const int y = legend_top + static_cast<int>(place / legend_columns) * legend_entry_height;
    const std::string middle = number(y + legend_entry_height / 2);
    // The white fill is inherited by the click area and the marker. The text has to set its own
    // fill and drop the stroke, or it would come out white with a coloured outline.
    std::string out = "<g class=\"entry\"" + case_attributes(entry) + stroke_attributes(look) + " fill=\"white\">";
    // The whole entry takes a click, not only its thin line and its letters.
    out += "<rect x=\"" + number(x) + "\" y=\"" + number(y) + "\" width=\"" + number(legend_entry_width - 6) +
           "\" height=\"" + number(legend_entry_height) + "\" stroke=\"none\"/>";
    out += "<line x1=\"" + number(x) + "\" y1=\"" + middle + "\" x2=\"" + number(x + 34) + "\" y2=\"" + middle + "\"/>";
    out += marker_svg({static_cast<double>(x + 17), static_cast<double>(y) + legend_entry_height / 2.0}, look.marker);
    out += "<text x=\"" + number(x + 40) + "\" y=\"" + middle +
           "\" dominant-baseline=\"middle\" stroke=\"none\" fill=\"black\">" + escape_html(entry.entry->label_text()) +
           "</text>";
    return out + "</g>";
}

const char* response_caption(const ResponseChoice& choice) {
    switch (choice.kind) {
        case ResponseChoice::Kind::row:
            return "second value of row ";
        case ResponseChoice::Kind::at:
            return "second value at first value ";
        case ResponseChoice::Kind::last_row:
            break;
    }
    return "second value of the last row";
}

std::string response_name(const ResponseChoice& choice) {
    std::string name = response_caption(choice);
    if (choice.kind == ResponseChoice::Kind::row) name += std::to_string(choice.row);
    if (choice.kind == ResponseChoice::Kind::at) name += choice.at_text;
    return name;
}

}  // namespace

// A case with neither a curve nor a response does not count here. case_looks and curves_chart both
// ask this function, so the looks and the choice of colour bar or names rest on one answer.
bool coloured_by_value(const StudyReport& report) {
    if (report.options.style_table) return false;
    Range values;
    for (const CaseReport& entry : report.cases) {
        if (!entry.curve.empty() || entry.response) values.add(entry.entry->value);
    }
    return !values.empty() && values.high > values.low;
}

std::vector<CaseLook> case_looks(const StudyReport& report) {
    std::vector<CaseLook> looks(report.cases.size());
    const bool by_value = coloured_by_value(report);
    Range values;
    for (const CaseReport& entry : report.cases) values.add(entry.entry->value);
    std::map<float, int> seen;  // cases of each value so far
    std::size_t drawn = 0;
    for (std::size_t i = 0; i < report.cases.size(); ++i) {
        const CaseReport& entry = report.cases[i];
        CaseLook& look = looks[i];
        if (by_value) {
            look.colour = colour_text(value_colour(share_between(entry.entry->value, values.low, values.high)));
            // The count before this case picks the marker: the first case of a value has none, the
            // next four get 1 to 4, and the sixth gets (5 - 1) % 4 + 1 = 1 again. The key is the
            // exact float, so values that differ in the last bit are counted apart.
            const int before = seen[entry.entry->value]++;
            look.marker = before == 0 ? 0 : (before - 1) % 4 + 1;
        } else {
            // A case without a curve gets style 0 and leaves the counter alone, so the curves that
            // are drawn take consecutive styles with no gaps.
            const CurveStyle style = curve_style(entry.curve.empty() ? 0 : drawn++);
            look.colour = style.colour;
            look.dash = style.dash;
            look.marker = style.marker;
        }
        // Comes after both branches, so that it also replaces a dash from the style table.
        if (entry.failed()) look.dash = failed_dash;
    }
    return looks;
}

std::string line_swatch(const CaseLook& look) {
    std::string out = "<svg class=\"swatch\" width=\"26\" height=\"10\" viewBox=\"0 0 26 10\"><line x1=\"1\" y1=\"5\" "
                      "x2=\"25\" y2=\"5\" stroke-width=\"2\"" +
                      stroke_attributes(look) + "/>";
    return out + "</svg>";
}

std::string curves_chart(const StudyReport& report, const std::vector<CaseLook>& looks) {
    Range x, y, values;
    std::size_t curves = 0;
    for (const CaseReport& entry : report.cases) {
        if (entry.curve.empty()) continue;
        ++curves;
        values.add(entry.entry->value);
        for (const KeptRow& row : entry.curve) {
            x.add(row.x);
            y.add(row.y);
        }
    }
    if (curves == 0) {
        const bool any_table = std::any_of(report.cases.begin(), report.cases.end(),
                                           [](const CaseReport& entry) { return entry.has_table; });
        return std::string("<p class=\"none\">No converted table has a row of numbers") + (any_table ? "" : " yet") +
               ".</p>";
    }
    const bool by_value = coloured_by_value(report);
    // By value, up to 12 curves get both the colour bar and their names. The style table has no
    // bar to explain it, so there the names are given however many curves there are.
    const bool labels = !by_value || curves <= most_labels;
    Plot plot;
    if (by_value) plot.width -= colour_bar_room;
    const Axis x_axis = axis_for(x, report.options.log_x, 10);
    const Axis y_axis = axis_for(y, report.options.log_y, plot.height / 50);
    const int legend_top = plot.bottom() + 58;
    // Rounds up: 13 curves in 6 columns need (13 + 5) / 6 = 3 rows, and the height becomes 474 + 3
    // * 18 + 8 = 536. Without names the chart ends 50 below the plot, at 466, just under the axis
    // name.
    const int legend_rows = labels ? static_cast<int>((curves + legend_columns - 1) / legend_columns) : 0;
    const int height = labels ? legend_top + legend_rows * legend_entry_height + 8 : plot.bottom() + 50;

    std::string out;
    // About 30 bytes a kept row: made once, not grown curve by curve.
    std::size_t rows = 0;
    for (const CaseReport& entry : report.cases) rows += entry.curve.size();
    out.reserve(rows * 32 + 65536);
    out += chart_start("curves", plot, height, x_axis, y_axis,
                       "The curve of every case: second value against first value");
    out += axes_svg(plot, x_axis, y_axis, "first value", "second value");
    out += plot_start(plot) + "<g class=\"curves\" stroke-width=\"1.5\" stroke-linejoin=\"round\">";
    std::size_t index = 0;
    for (std::size_t i = 0; i < report.cases.size(); ++i) {
        if (report.cases[i].curve.empty()) continue;
        add_curve_svg(out, report.cases[i], looks[i], index++, plot, x_axis, y_axis);
    }
    // Ends the curves and the plot's viewport before the legend, which lies outside that viewport
    // and would be cut off by it.
    out += "</g></svg>";
    out += "<g data-role=\"legend\" stroke-width=\"1.5\">";
    if (by_value) out += colour_bar_svg(plot, values.low, values.high);
    if (labels) {
        std::size_t place = 0;
        for (std::size_t i = 0; i < report.cases.size(); ++i) {
            if (!report.cases[i].curve.empty()) out += legend_entry_svg(report.cases[i], looks[i], place++, legend_top);
        }
    }
    out += "</g></svg>";
    return out + log_refusals(report.options.log_x, x, "first values", report.options.log_y, y, "second values");
}

std::string response_chart(const StudyReport& report, const std::vector<CaseLook>& looks) {
    const ResponseChoice& choice = report.options.response;
    std::vector<std::size_t> points;
    // x and y cover the complete cases, x_all and y_all the partial ones too. The page hides
    // partial points at first, so the axes are fitted to the others, and a partial point that lies
    // beyond them is cut off by the viewport when shown.
    Range x, y, x_all, y_all;
    for (std::size_t i = 0; i < report.cases.size(); ++i) {
        const CaseReport& entry = report.cases[i];
        if (!entry.response) continue;
        points.push_back(i);
        x_all.add(entry.entry->value);
        y_all.add(entry.response->value);
        if (entry.partial) continue;
        x.add(entry.entry->value);
        y.add(entry.response->value);
    }
    const bool any_partial =
        std::any_of(points.begin(), points.end(), [&report](std::size_t i) { return report.cases[i].partial; });
    // Built before the check for an empty list, because both ways out of the function begin with
    // it.
    const std::string caption =
        "<p class=\"caption\">The " + escape_html(response_name(choice)) +
        (choice.kind == ResponseChoice::Kind::at
             ? " (linear between the two rows around it, where the first value first reaches it)"
             : "") +
        " of each case against its value" +
        (any_partial ? "; partial cases are left out until shown" : "") + ".</p>";
    if (points.empty()) {
        return caption + "<p class=\"none\">No converted table has a " + escape_html(response_name(choice)) +
               " that reads as a number.</p>";
    }
    if (x.empty()) {  // only partial cases: the chart is laid out for them
        x = x_all;
        y = y_all;
    }
    // The line joins the points in this order, so it has to run by value and not by place in the
    // report. The sort is stable: cases of equal value keep the report's order.
    std::stable_sort(points.begin(), points.end(), [&report](std::size_t a, std::size_t b) {
        return report.cases[a].entry->value < report.cases[b].entry->value;
    });
    Plot plot;
    plot.height = 300;
    const Axis x_axis = axis_for(x, report.options.log_x, 10);
    const Axis y_axis = axis_for(y, report.options.log_y, plot.height / 50);
    std::string out = chart_start("response", plot, plot.bottom() + 50, x_axis, y_axis,
                                  "The response of the study: " + response_name(choice) + " against the case value");
    // The temporary string behind c_str() lives until the end of this statement, and axes_svg
    // copies the name into its result.
    out += axes_svg(plot, x_axis, y_axis, "case value", response_name(choice).c_str());
    out += plot_start(plot);
    std::vector<Point> line;
    // Collected apart and added after the line, so that the points are painted over it.
    std::string marks;
    for (const std::size_t i : points) {
        const CaseReport& entry = report.cases[i];
        const Point at = plot.pixel(x_axis, y_axis, {static_cast<double>(entry.entry->value), entry.response->value});
        if (!entry.partial) line.push_back(at);
        marks += "<g class=\"point\"" + case_attributes(entry) + attribute("data-x", entry.entry->value_text()) +
                 attribute("data-y", entry.response->text) + attribute("data-where", entry.response->where) + ">";
        marks += "<title>" + escape_html("case " + std::to_string(entry.entry->number) + ", label " +
                                         entry.entry->label_text() + " (value " + entry.entry->value_text() +
                                         "): " + entry.response->text + ", " + entry.response->where + ", " +
                                         entry.state_text()) +
                 "</title>";
        // A partial or failed case keeps its colour in the outline alone, which tells it from a
        // complete one without losing its place on the colour scale.
        const bool hollow = entry.partial || entry.failed();
        marks += "<circle cx=\"" + pixel_text(at.x) + "\" cy=\"" + pixel_text(at.y) + "\" r=\"4\"" +
                 attribute("fill", hollow ? "white" : looks[i].colour) + stroke_attributes(looks[i]) + "/>";
        marks += "</g>";
    }
    out += "<path class=\"line\" fill=\"none\" d=\"" + path_data(line).text + "\"/>";
    out += "<g class=\"points\" stroke-width=\"1.5\">" + marks + "</g></svg></svg>";
    return caption + out +
           log_refusals(report.options.log_x, x, "case values", report.options.log_y, y, "responses");
}

}  // namespace study
