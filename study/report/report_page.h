// The report page: what it shows of a study and of each case, how a case's
// converted table is read for it, and the page itself as HTML with its
// charts inline.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "study/model/case_state.h"
#include "study/model/study_cases.h"
#include "study/report/chart.h"
#include "study/report/converted_table.h"
#include "study/report/long_table.h"
#include "study/report/thinning.h"

namespace study {

// Which value of each case the response chart shows.
struct ResponseChoice {
    enum class Kind { last_row, row, at };
    Kind kind = Kind::last_row;
    std::size_t row = 0;   // --response-row N: row N of each table, from 1
    double at = 0.0;       // --response-at X: the second value where the first is X
    std::string at_text;   // X as given
};

struct PageOptions {
    ResponseChoice response;
    bool log_x = false;       // --log: the axes the page opens with
    bool log_y = false;
    bool style_table = false; // --colours table: the cases told apart by order, not by value
};

// A row's fields without their blanks, as the page shows them.
struct TableRow {
    std::string number;
    std::string first;
    std::string second;
};

// A case's value in the response chart.
struct CaseResponse {
    double value = 0.0;
    std::string text;   // as its table has it, or the interpolated value
    std::string where;  // "row 40", "between rows 16 and 17"
};

// What the report shows of one case.
struct CaseReport {
    const Case* entry = nullptr;
    CaseStatus status;
    // A done case whose table has fewer rows than the median of the done
    // cases' tables: its solver stopped early.
    bool partial = false;
    std::filesystem::path table_file;   // its converted table, relative to the study folder
    bool has_table = false;
    bool unreadable = false;            // there, but it could not be read to its end
    bool older_than_result = false;     // the solver ran again after tabconv converted its table
    std::string title;                  // of its converted table
    std::size_t rows = 0;
    std::optional<int> declared_rows;   // the count on the title line
    std::optional<TableRow> first_row;
    std::optional<TableRow> last_row;
    std::size_t not_numbers = 0;        // value fields that do not read as numbers
    std::vector<KeptRow> curve;         // the rows the page keeps of those where both values read
    std::optional<CaseResponse> response;
    bool has_log = false;

    // The state as the page names it: partial, or as status names it.
    std::string state_text() const;
    // Its last attempt did not succeed (failed, timeout, interrupted, ...): drawn dashed.
    bool failed() const;
};

// How a case's table is read: the response asked for, the thinner that
// keeps the rows of its curve (one for many cases, so that its room is
// made once), and where its lines of the long table go, if anywhere.
struct CaseReading {
    ResponseChoice response;
    CurveThinner* thinner = nullptr;
    std::string* long_table_rows = nullptr;
};

// The case's part of the report, its converted table `table_file` (as
// converted_table_file names it, empty for a case that cannot be named)
// read once. Safe to call for several cases at once: it touches none of
// the record layer's state.
CaseReport read_case(const Case& entry, const CaseStatus& status, const std::filesystem::path& table_file,
                     const CaseReading& reading);

// Marks the done cases whose tables are shorter than the median of the
// done cases' tables as partial; returns that median (none without a done
// case with a table).
std::optional<double> mark_partial_cases(std::vector<CaseReport>& cases);

// The most rows the page keeps of a curve in a study of `cases` cases: a
// thousand or so, fewer where many curves share the page, so that the
// page stays within a few megabytes.
std::size_t most_curve_rows(std::size_t cases);

struct StudyReport {
    std::string title;          // header line 1
    std::vector<CaseReport> cases;
    bool has_attempt_log = false;
    std::size_t attempts = 0;   // lines of the job log
    std::string written_at;     // ISO 8601
    std::optional<double> median_rows;  // of the done cases' tables
    PageOptions options;
};

// The whole page. Links to the study's files are relative to the page:
// `study_from_page` is the study folder seen from the page's folder.
std::string report_page(const StudyReport& report, const std::filesystem::path& study_from_page);

// The page's Content-Security-Policy: nothing from anywhere, inline styles,
// and the page's own script alone, by its hash.
std::string content_security_policy();

}  // namespace study
