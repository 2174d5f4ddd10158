/*
 * Turns a finished StudyReport into one HTML string, without reading or writing a file. The report
 * is only read: report_page asks for one look per case, hands the same looks to both charts and to
 * the table so that a case is drawn alike in all three, and joins the parts in page order. The
 * small helpers return HTML that is already escaped, so plain text has to pass through text()
 * exactly once, at the point where it enters markup. Class names and data- attributes written here
 * must agree with the selectors in page_style.
 */
#include "study/report/report_page.h"

#include <algorithm>
#include <map>

#include "study/model/own_file_names.h"
#include "study/report/html.h"
#include "study/report/page_script.h"
#include "study/report/report_charts.h"

namespace study {

namespace {

// Kept short: the page holds it once, and it must not need anything from elsewhere.
constexpr const char* page_style = R"(
body{font-family:sans-serif;margin:1.5em auto;max-width:980px;color:#111;padding:0 1em}
h1{font-size:1.5em;margin-bottom:.3em}h2{font-size:1.15em;margin-top:1.6em}
.summary{list-style:none;padding:0;margin:.5em 0}.summary li{margin:.15em 0}
.chart{display:block;max-width:100%;height:auto;font-size:12px;user-select:none}
.chart .grid{stroke:#ddd;stroke-width:1}.chart .frame{fill:none;stroke:#555;stroke-width:1}.chart .tick{stroke:#555}
.chart text{fill:#222}.chart .axis-name{font-size:13px}.chart .end{stroke-width:2}.chart .line{stroke:#999;stroke-width:1}
.chart .hot path{stroke-width:3.5}.chart .hot circle{r:6}.dim{opacity:.12}tr.dim{opacity:.45}
[data-role=response] [data-state=partial]{display:none}.zoom{fill:rgba(0,90,200,.12);stroke:#05a}
[data-case]{cursor:pointer}.swatch{vertical-align:middle;margin-right:4px}
.controls{font-size:13px;margin:.3em 0}.controls label{margin-right:1em}.controls .why{color:#8a5a00;margin-right:1em}
.caption,.note{font-size:13px;color:#444;margin:.2em 0}.note{color:#8a5a00}
.tooltip{position:absolute;background:#fff;border:1px solid #888;padding:3px 6px;font-size:12px;white-space:pre;pointer-events:none;box-shadow:1px 1px 3px #aaa}
table.cases{border-collapse:collapse;font-size:13px;width:100%}
.cases th,.cases td{border-bottom:1px solid #ddd;padding:3px 6px;text-align:left;vertical-align:top}
.cases th{background:#f3f3f3;cursor:pointer}.cases td.row,.cases td.state{white-space:nowrap}.cases td.n{text-align:right;font-variant-numeric:tabular-nums}
.cases th[aria-sort=ascending]::after{content:" \25B2"}.cases th[aria-sort=descending]::after{content:" \25BC"}
.state-done{color:#006b3c}.state-failed,.state-interrupted,.state-timeout{color:#b00020;font-weight:bold}.state-partial{color:#b35900;font-weight:bold}
.state-not-run,.state-no-folder{color:#8a5a00}.state-pending,.state-running{color:#0055aa}.warn{color:#b00020}.none{color:#888}
.written{color:#666;font-size:12px;margin-top:2em}
)";

// Escaping byte by byte suits Shift_JIS: the second byte of a two-byte character is 0x40 or above,
// while the ampersand, the angle brackets and both quotes lie below that, so no half of a
// character is mistaken for one of them.
std::string text(const std::string& bytes) { return escape_html(bytes); }

// Takes finished HTML and does not escape it, since callers pass swatches, links and spans; plain
// text must go through text() first.
std::string cell(const std::string& html, const char* css_class = nullptr) {
    if (css_class == nullptr) return "<td>" + html + "</td>";
    return "<td class=\"" + std::string(css_class) + "\">" + html + "</td>";
}

// With the page in a subfolder, study_from_page is ".." and the file a/x.log becomes ../a/x.log;
// with the page in the study folder it is empty and the file's path stays as it is. An absolute
// file replaces the prefix, as the path operator / does.
std::string link(const std::filesystem::path& study_from_page, const std::filesystem::path& file,
                 const std::string& shown) {
    return "<a href=\"" + url_path((study_from_page / file).lexically_normal()) + "\">" + text(shown) + "</a>";
}

std::string row_text(const std::optional<TableRow>& row) {
    if (!row) return "<span class=\"none\">-</span>";
    return text(row->number + ": " + row->first + ", " + row->second);
}

// Blanks would split the name into several classes, so "not run" becomes state-not-run, the form
// the style sheet selects. The result goes into the attribute unescaped, which suits only the
// fixed state names.
std::string state_class(std::string_view state) {
    std::string name = "state-" + std::string(state);
    std::replace(name.begin(), name.end(), ' ', '-');
    return name;
}

// Zero takes the plural, as in "0 cases". The two forms may be whole phrases, so that the verb
// changes with the noun.
std::string plural(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Expects a median of whole row counts, which is either whole or halfway between two: 40 and 43
// give 41.5, whose whole part 41 differs from it, so ".5" is appended. Any other fraction would be
// shown as .5 too.
std::string median_text(double median) {
    const auto whole = static_cast<long long>(median);
    return static_cast<double>(whole) == median ? std::to_string(whole) : std::to_string(whole) + ".5";
}

// --- Summary ------------------------------------------------------------

// The labels of a few cases; the table below names them all.
std::string labels_of(const std::vector<const CaseReport*>& cases) {
    constexpr std::size_t most_named = 10;
    std::string out;
    // The opening bracket comes with the first label, so an empty list yields an empty string and
    // no stray brackets. Twelve cases give ten labels, then " and 2 more)".
    for (std::size_t i = 0; i < cases.size() && i < most_named; ++i) {
        out += i == 0 ? " (" : ", ";
        out += text(cases[i]->entry->label_text());
    }
    if (cases.size() > most_named) out += " and " + std::to_string(cases.size() - most_named) + " more";
    return out.empty() ? out : out + ")";
}

std::string summary(const StudyReport& report) {
    std::vector<const CaseReport*> without_table;
    std::vector<const CaseReport*> partial;
    std::vector<const CaseReport*> unreadable;
    // Grouped by the status's own state and not by state_text(), so a partial case still counts
    // under its underlying state here and is named again in the line on partial cases. The
    // pointers lead into report.cases, which must not change while they are in use.
    std::map<CaseState, std::vector<const CaseReport*>> by_state;
    std::size_t not_numbers = 0;
    for (const CaseReport& entry : report.cases) {
        if (!entry.has_table) without_table.push_back(&entry);
        if (entry.partial) partial.push_back(&entry);
        if (entry.unreadable) unreadable.push_back(&entry);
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
        // Indexing the map adds an empty list for a state no case is in, which is how a zero count
        // gets shown.
        const auto& cases = by_state[state];
        if (!always_counted(state) && cases.empty()) continue;
        // The separator is left out before done alone, so the sentence reads properly only if done
        // is the first of every_state.
        if (state != CaseState::done) out += ", ";
        const std::string counted = std::to_string(cases.size()) + " " + std::string(state_name(state));
        if (cases.empty()) {
            out += counted;
        } else {
            // Labels are listed for the states other than done, as those are the cases a reader
            // has to look up.
            out += "<span class=\"" + state_class(state_name(state)) + "\">" + counted +
                   (state == CaseState::done ? "" : labels_of(cases)) + "</span>";
        }
    }
    out += report.has_attempt_log ? " (from the job log " + std::string(attempt_log_name) + ", " +
                                    plural(report.attempts, "attempt", "attempts") + ", and the case files)"
                              : " (from the case files: there is no job log " + std::string(attempt_log_name) + ")";
    out += "</li>";
    if (!partial.empty() && report.median_rows) {
        out += "<li class=\"state-partial\">" + plural(partial.size(), "done case is", "done cases are") +
               " partial" + labels_of(partial) + ": fewer rows than the median of the done cases' tables (" +
               median_text(*report.median_rows) + "); the response chart leaves them out until shown</li>";
    }
    if (!unreadable.empty()) {
        out += "<li class=\"warn\">" + plural(unreadable.size(), "converted table", "converted tables") +
               " could not be read to the end" + labels_of(unreadable) + "</li>";
    }
    if (not_numbers != 0) {
        out += "<li class=\"warn\">" + plural(not_numbers, "value does", "values do") +
               " not read as a number and " + (not_numbers == 1 ? "is" : "are") + " left out of the charts</li>";
    }
    out += "</ul>";
    return out;
}

// --- The table of cases -------------------------------------------------

std::string rows_cell(const CaseReport& entry) {
    if (!entry.has_table) return cell("no converted table", "none");
    std::string rows = std::to_string(entry.rows);
    if (entry.older_than_result) {
        rows += " <span class=\"warn\">(older than its result table " + text(entry.entry->result_file.string()) +
                ")</span>";
    }
    // Both counts are compared as signed numbers; against an unsigned row count, a negative
    // declared one would turn into a huge value. A title line without a count gives no warning.
    if (entry.declared_rows && *entry.declared_rows != static_cast<long long>(entry.rows)) {
        return cell(rows + " <span class=\"warn\">(its title line says " + std::to_string(*entry.declared_rows) +
                        ")</span>",
                    "n");
    }
    return cell(rows, "n");
}

// The class comes from the bare state, before the exit status or row counts are appended, so that
// it still matches the style sheet. The whole text is escaped once at the end.
std::string state_cell(const CaseReport& entry, const std::optional<double>& median_rows) {
    const std::string state = entry.state_text();
    std::string shown = state;
    if (entry.status.exit && entry.failed()) shown += " (exit " + std::to_string(*entry.status.exit) + ")";
    if (entry.partial && median_rows) {
        shown += " (" + std::to_string(entry.rows) + " rows, the median is " + median_text(*median_rows) + ")";
    }
    return "<td class=\"state " + state_class(state) + "\">" + text(shown) + "</td>";
}

// The cells must follow the order of the eleven headings in cases_overview. The row of a partial
// case stays visible although it carries data-state, because the style hides partial cases only
// inside the response chart.
std::string case_row(const CaseReport& entry, const CaseLook& look, const std::filesystem::path& study_from_page,
                     const std::optional<double>& median_rows) {
    const Case& c = *entry.entry;
    std::string out = "<tr class=\"case\" data-case=\"" + text(std::string(trimmed_right(c.label.view()))) +
                      "\" data-state=\"" + text(entry.state_text()) + "\"" +
                      (entry.failed() ? " data-failed=\"\"" : "") + ">";
    out += cell(std::to_string(c.number), "n");
    // A case with neither a curve nor a response gets no swatch, since there is nothing in the
    // charts for it to point to.
    out += cell((entry.curve.empty() && !entry.response ? std::string() : line_swatch(look)) + text(c.label_text()));
    out += cell(text(c.value_text()), "n");
    out += state_cell(entry, median_rows);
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

std::string cases_overview(const StudyReport& report, const std::vector<CaseLook>& looks,
                           const std::filesystem::path& study_from_page) {
    std::string out =
        "<table class=\"cases\"><thead><tr><th>case</th><th>label</th><th>value</th><th>state</th>"
        "<th>title of the converted table</th><th>rows</th><th>first row</th><th>last row</th>"
        "<th>not numbers</th><th>converted table</th><th>log</th></tr></thead><tbody>";
    // Looks are matched to cases by position, so there must be at least one for each case; the
    // index is not checked.
    for (std::size_t i = 0; i < report.cases.size(); ++i) {
        out += case_row(report.cases[i], looks[i], study_from_page, report.median_rows);
    }
    out += "</tbody></table>";
    return out;
}

}  // namespace

// The default of 'none' also covers kinds of content not named here, such as images, fonts and
// connections. The hash admits one exact script text, so any change to the bytes between the
// script tags makes the browser refuse it.
std::string content_security_policy() {
    return "default-src 'none'; style-src 'unsafe-inline'; script-src '" + page_script_hash() + "'";
}

std::string report_page(const StudyReport& report, const std::filesystem::path& study_from_page) {
    const std::string title = report.title.empty() ? std::string("(header line 1 is blank)") : report.title;
    const std::vector<CaseLook> looks = case_looks(report);
    // Built before the page, so that its length is known for the reservation below.
    std::string curves = curves_chart(report, looks);
    std::string page;
    // An estimate that spares repeated copying as the string grows, not a limit: 100 cases reserve
    // the curves' length plus 65536 + 102400 bytes.
    page.reserve(curves.size() + 65536 + report.cases.size() * 1024);
    // The study's texts are Shift_JIS bytes, copied as they are. No script,
    // style or font may come from anywhere, and no script runs but the
    // page's own: the page says so itself.
    page += "<!DOCTYPE html>\n<html><head><meta charset=\"Shift_JIS\">\n";
    // A policy in a meta element governs only what follows it, so it has to stand ahead of the
    // style and the script.
    page += "<meta http-equiv=\"Content-Security-Policy\" content=\"" + content_security_policy() + "\">\n";
    page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    page += "<title>" + text(title) + "</title>\n<style>" + std::string(page_style) + "</style></head>\n<body>\n";
    page += "<h1>" + text(title) + "</h1>\n";
    page += summary(report) + "\n";
    page += "<h2>Curves of the cases</h2>\n";
    page += curves;
    page += "\n";
    page += "<h2>Response of the study</h2>\n" + response_chart(report, looks) + "\n";
    page += "<h2>Cases</h2>\n" + cases_overview(report, looks, study_from_page) + "\n";
    page += "<p class=\"written\">Written by study report, " + text(report.written_at) + ".</p>\n";
    page += "<div class=\"tooltip\" data-role=\"tooltip\" hidden></div>\n";
    // Nothing may be added between the tags, not even a line break, or the text no longer matches
    // the hash in the policy. Placed last, the script runs when the charts, the table and the
    // tooltip already exist.
    page += "<script>" + page_script() + "</script>\n";
    page += "</body></html>\n";
    return page;
}

}  // namespace study
