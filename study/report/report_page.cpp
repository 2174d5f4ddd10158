#include "study/report/report_page.h"

#include <algorithm>
#include <map>

#include "study/report/html.h"
#include "study/study_files.h"

namespace study {

namespace {

// True when both files exist and `file` was written before `other`.
bool older_than(const std::filesystem::path& file, const std::filesystem::path& other) {
    std::error_code error;
    const auto time = std::filesystem::last_write_time(file, error);
    if (error) return false;
    const auto other_time = std::filesystem::last_write_time(other, error);
    return !error && time < other_time;
}

}  // namespace

CaseReport case_report(const Case& entry, const CaseStatus& status, const std::optional<ConvertedTable>& table) {
    CaseReport report;
    report.entry = &entry;
    report.status = status;
    report.table_file = converted_table_file(entry);
    std::error_code error;
    report.has_log = std::filesystem::is_regular_file(entry.log_file, error);
    if (!table) return report;
    report.has_table = true;
    report.older_than_result = older_than(report.table_file, entry.result_file);
    report.title = table->title();
    report.rows = table->rows.size();
    report.declared_rows = table->declared_rows;
    if (table->rows.empty()) return report;
    report.first_row = table->rows.front();
    report.last_row = table->rows.back();
    report.curve.reserve(table->rows.size());
    for (const TableRow& row : table->rows) {
        const std::optional<double> first = read_number(row.first);
        const std::optional<double> second = read_number(row.second);
        if (!first) ++report.not_numbers;
        if (!second) ++report.not_numbers;
        if (first && second) report.curve.push_back({*first, *second});
    }
    report.last_second = read_number(table->rows.back().second);
    return report;
}

namespace {

// Kept short: the page holds it once, and it must not need anything from elsewhere.
constexpr const char* page_style = R"(
body{font-family:sans-serif;margin:1.5em auto;max-width:980px;color:#111;padding:0 1em}
h1{font-size:1.5em;margin-bottom:.3em}h2{font-size:1.15em;margin-top:1.6em}
.summary{list-style:none;padding:0;margin:.5em 0}.summary li{margin:.15em 0}
.chart{display:block;max-width:100%;height:auto;font-size:12px}
.chart .grid{stroke:#ddd;stroke-width:1}.chart .frame{fill:none;stroke:#555;stroke-width:1}
.chart text{fill:#222}.chart .axis-name{font-size:13px}
table.cases{border-collapse:collapse;font-size:13px;width:100%}
.cases th,.cases td{border-bottom:1px solid #ddd;padding:3px 6px;text-align:left;vertical-align:top}
.cases th{background:#f3f3f3}.cases td.row,.cases td.state{white-space:nowrap}.cases td.n{text-align:right;font-variant-numeric:tabular-nums}
.state-done{color:#006b3c}.state-failed,.state-interrupted{color:#b00020;font-weight:bold}
.state-not-run,.state-no-folder{color:#8a5a00}.state-pending,.state-running{color:#0055aa}.warn{color:#b00020}.none{color:#888}
.written{color:#666;font-size:12px;margin-top:2em}
)";

std::string text(const std::string& bytes) { return escape_html(bytes); }

std::string cell(const std::string& html, const char* css_class = nullptr) {
    if (css_class == nullptr) return "<td>" + html + "</td>";
    return "<td class=\"" + std::string(css_class) + "\">" + html + "</td>";
}

std::string link(const std::filesystem::path& study_from_page, const std::filesystem::path& file,
                 const std::string& shown) {
    return "<a href=\"" + url_path((study_from_page / file).lexically_normal()) + "\">" + text(shown) + "</a>";
}

std::string row_text(const std::optional<TableRow>& row) {
    if (!row) return "<span class=\"none\">-</span>";
    return text(std::string(trimmed(row->number)) + ": " + std::string(trimmed(row->first)) + ", " +
                std::string(trimmed(row->second)));
}

std::string state_class(CaseState state) {
    std::string name = "state-" + std::string(state_name(state));
    std::replace(name.begin(), name.end(), ' ', '-');
    return name;
}

std::string plural(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// --- Summary ------------------------------------------------------------

// The labels of a few cases; the table below names them all.
std::string labels_of(const std::vector<const CaseReport*>& cases) {
    constexpr std::size_t most_named = 10;
    std::string out;
    for (std::size_t i = 0; i < cases.size() && i < most_named; ++i) {
        out += i == 0 ? " (" : ", ";
        out += text(cases[i]->entry->label_text());
    }
    if (cases.size() > most_named) out += " and " + std::to_string(cases.size() - most_named) + " more";
    return out.empty() ? out : out + ")";
}

std::string summary(const StudyReport& report) {
    std::vector<const CaseReport*> without_table;
    std::map<CaseState, std::vector<const CaseReport*>> by_state;
    std::size_t not_numbers = 0;
    for (const CaseReport& entry : report.cases) {
        if (!entry.has_table) without_table.push_back(&entry);
        by_state[entry.status.state].push_back(&entry);
        not_numbers += entry.not_numbers;
    }
    const std::size_t with_table = report.cases.size() - without_table.size();
    std::string out = "<ul class=\"summary\">";
    out += "<li><b>" + plural(report.cases.size(), "case", "cases") + "</b>, " + std::to_string(with_table) +
           " with a converted table" + (without_table.empty() ? "" : ", " + std::to_string(without_table.size()) +
                                                                        " without" + labels_of(without_table)) +
           "</li>";
    out += "<li>";
    // The states of a run always; those of a job array on a cluster when a case is in one.
    for (const CaseState state : every_state) {
        const auto& cases = by_state[state];
        if (!always_counted(state) && cases.empty()) continue;
        if (state != CaseState::done) out += ", ";
        const std::string counted = std::to_string(cases.size()) + " " + std::string(state_name(state));
        if (cases.empty()) {
            out += counted;
        } else {
            out += "<span class=\"" + state_class(state) + "\">" + counted +
                   (state == CaseState::done ? "" : labels_of(cases)) + "</span>";
        }
    }
    out += report.has_attempt_log ? " (from the job log " + std::string(attempt_log_name) + ", " +
                                    plural(report.attempts, "attempt", "attempts") + ", and the case files)"
                              : " (from the case files: there is no job log " + std::string(attempt_log_name) + ")";
    out += "</li>";
    if (not_numbers != 0) {
        out += "<li class=\"warn\">" + plural(not_numbers, "value does", "values do") +
               " not read as a number and " + (not_numbers == 1 ? "is" : "are") + " left out of the charts</li>";
    }
    out += "</ul>";
    return out;
}

// --- Charts -------------------------------------------------------------

std::string curves_chart(const StudyReport& report) {
    LineChart chart;
    chart.caption = "The curve of every case: second value against first value";
    chart.x_name = "first value";
    chart.y_name = "second value";
    for (const CaseReport& entry : report.cases) {
        if (entry.curve.empty()) continue;
        chart.series.push_back({entry.entry->label_text(), entry.curve, {}});
    }
    if (chart.series.empty()) return "<p class=\"none\">No converted table has a row of numbers yet.</p>";
    return line_chart_svg(chart);
}

std::string response_chart(const StudyReport& report) {
    std::vector<const CaseReport*> points;
    for (const CaseReport& entry : report.cases) {
        if (entry.last_second) points.push_back(&entry);
    }
    if (points.empty()) return "<p class=\"none\">No converted table has a last row of numbers yet.</p>";
    std::stable_sort(points.begin(), points.end(), [](const CaseReport* a, const CaseReport* b) {
        return a->entry->value < b->entry->value;
    });
    LineChart chart;
    chart.caption = "The response of the study: second value of the last row against the case value";
    chart.x_name = "case value";
    chart.y_name = "second value of the last row";
    chart.series_class = "response";
    chart.legend = false;
    chart.plot_height = 300;
    chart.point_markers = true;
    Series series;
    series.label = "response";
    for (const CaseReport* entry : points) {
        series.points.push_back({static_cast<double>(entry->entry->value), *entry->last_second});
        series.point_names.push_back("case " + std::to_string(entry->entry->number) + ", label " +
                                     entry->entry->label_text() + ": " +
                                     std::string(trimmed(entry->last_row->second)));
    }
    chart.series.push_back(std::move(series));
    return line_chart_svg(chart);
}

// --- The table of cases -------------------------------------------------

std::string rows_cell(const CaseReport& entry) {
    if (!entry.has_table) return cell("no converted table", "none");
    std::string rows = std::to_string(entry.rows);
    if (entry.older_than_result) {
        rows += " <span class=\"warn\">(older than its result table " + text(entry.entry->result_file.string()) +
                ")</span>";
    }
    if (entry.declared_rows && *entry.declared_rows != static_cast<long long>(entry.rows)) {
        return cell(rows + " <span class=\"warn\">(its title line says " + std::to_string(*entry.declared_rows) +
                        ")</span>",
                    "n");
    }
    return cell(rows, "n");
}

std::string state_cell(const CaseReport& entry) {
    std::string shown = std::string(state_name(entry.status.state));
    if (entry.status.state == CaseState::failed && entry.status.exit) {
        shown += " (exit " + std::to_string(*entry.status.exit) + ")";
    }
    return "<td class=\"state " + state_class(entry.status.state) + "\">" + text(shown) + "</td>";
}

std::string case_row(const CaseReport& entry, const std::filesystem::path& study_from_page) {
    const Case& c = *entry.entry;
    std::string out = "<tr class=\"case\">";
    out += cell(std::to_string(c.number), "n");
    out += cell(text(c.label_text()));
    out += cell(text(c.value_text()), "n");
    out += state_cell(entry);
    out += cell(entry.has_table ? text(entry.title) : "");
    out += rows_cell(entry);
    out += cell(row_text(entry.first_row), "row");
    out += cell(row_text(entry.last_row), "row");
    out += entry.not_numbers == 0 ? cell("", "n") : cell(std::to_string(entry.not_numbers), "n warn");
    out += cell(entry.has_table ? link(study_from_page, entry.table_file, entry.table_file.string())
                                : "<span class=\"none\">-</span>");
    out += cell(entry.has_log ? link(study_from_page, c.log_file, "log") : "<span class=\"none\">-</span>");
    out += "</tr>";
    return out;
}

std::string cases_overview(const StudyReport& report, const std::filesystem::path& study_from_page) {
    std::string out =
        "<table class=\"cases\"><thead><tr><th>case</th><th>label</th><th>value</th><th>state</th>"
        "<th>title of the converted table</th><th>rows</th><th>first row</th><th>last row</th>"
        "<th>not numbers</th><th>converted table</th><th>log</th></tr></thead><tbody>";
    for (const CaseReport& entry : report.cases) out += case_row(entry, study_from_page);
    out += "</tbody></table>";
    return out;
}

}  // namespace

std::string report_page(const StudyReport& report, const std::filesystem::path& study_from_page) {
    const std::string title = report.title.empty() ? std::string("(header line 1 is blank)") : report.title;
    std::string page;
    // The study's texts are Shift_JIS bytes, copied as they are. No script,
    // style or font may come from anywhere: the page says so itself.
    page += "<!DOCTYPE html>\n<html><head><meta charset=\"Shift_JIS\">\n";
    page += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">\n";
    page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    page += "<title>" + text(title) + "</title>\n<style>" + std::string(page_style) + "</style></head>\n<body>\n";
    page += "<h1>" + text(title) + "</h1>\n";
    page += summary(report) + "\n";
    page += "<h2>Curves of the cases</h2>\n" + curves_chart(report) + "\n";
    page += "<h2>Response of the study</h2>\n" + response_chart(report) + "\n";
    page += "<h2>Cases</h2>\n" + cases_overview(report, study_from_page) + "\n";
    page += "<p class=\"written\">Written by study report, " + text(report.written_at) + ".</p>\n";
    page += "</body></html>\n";
    return page;
}

}  // namespace study
