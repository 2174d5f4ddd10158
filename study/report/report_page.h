// The report page: what it shows of a study and of each case, and the page
// itself as HTML with its charts inline.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "study/case_state.h"
#include "study/case_list.h"
#include "study/report/chart.h"
#include "study/report/converted_table.h"

namespace study {

// What the report shows of one case.
struct CaseReport {
    const Case* entry = nullptr;
    CaseStatus status;
    std::filesystem::path table_file;   // its converted table, relative to the study folder
    bool has_table = false;
    bool older_than_result = false;     // the solver ran again after tabconv converted its table
    std::string title;                  // of its converted table
    std::size_t rows = 0;
    std::optional<int> declared_rows;   // the count on the title line
    std::optional<TableRow> first_row;
    std::optional<TableRow> last_row;
    std::size_t not_numbers = 0;        // value fields that do not read as numbers
    std::vector<Point> curve;           // first and second value of every row where both read
    std::optional<double> last_second;  // the last row's second value, when it reads
    bool has_log = false;
};

// The case's part of the report; `table` is its converted table, if there is one.
CaseReport case_report(const Case& entry, const CaseStatus& status, const std::optional<ConvertedTable>& table);

struct StudyReport {
    std::string title;          // header line 1
    std::vector<CaseReport> cases;
    bool has_attempt_log = false;
    std::size_t attempts = 0;   // lines of the job log
    std::string written_at;     // ISO 8601
};

// The whole page. Links to the study's files are relative to the page:
// `study_from_page` is the study folder seen from the page's folder.
std::string report_page(const StudyReport& report, const std::filesystem::path& study_from_page);

}  // namespace study
