// The report of a study: one self-contained HTML page with the state of
// every case, its converted table and its curve, and on request the whole
// study as one long comma-separated table. It reads the study's files and
// writes only the files it is asked for, each whole (a temporary file
// renamed over the old one).
#pragma once

#include <filesystem>
#include <optional>

#include "study/model/own_file_names.h"
#include "study/model/study_cases.h"
#include "study/report/report_page.h"

namespace study {

struct ReportRequest {
    std::filesystem::path page = report_page_name;     // relative to the study folder
    std::optional<std::filesystem::path> long_table;   // --table FILE
    // The two names as given, for messages: a path gives its bytes back
    // converted on Windows, and Shift_JIS names must be said as they stand.
    std::string page_name = report_page_name;
    std::string long_table_name;
    PageOptions options;
};

// Writes the report of the study in the current folder and prints the path
// of each file written, one per line. Returns exit_success; exit_problem
// (2, with the reason on standard error) when a file would replace one of
// the study's own files; 1, with the system's reason, when a file or
// standard output cannot be written; exit_interrupted when an interrupt
// came before the files were complete (neither is written, and no
// temporary file is left).
int write_report(const CaseList& case_list, const ReportRequest& request);

// For `run --report` and `submit --wait --report`: writes the page once the
// cases have ended, unless they were interrupted. Returns the run's exit
// status, or the report's for a good run whose page cannot be written, and
// exit_interrupted for an interrupt while the page is written.
int report_after_run(const CaseList& case_list, int run_status);

}  // namespace study
