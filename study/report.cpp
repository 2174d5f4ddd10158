// study report: the whole study on one HTML page, and on request as one
// long comma-separated table.
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "study/base/exit_status.h"
#include "study/base/string_helpers.h"
#include "study/commands.h"
#include "study/model/own_file_names.h"
#include "study/model/study_cases.h"
#include "study/report/converted_table.h"
#include "study/report/report_files.h"
#include "study/road/study_problems.h"

namespace study {

namespace {

// Declares the options of the report command and turns their parsed values into the request that
// write_report carries out. define_report binds the options to the fields of one shared
// ReportOptions and returns an action, which must run after parsing has filled those fields. The
// action calls run_report, which checks the texts the parser accepted as they came, fills the
// request and only then reads the cases. A row of 0 or an empty string stands for an option that
// was not given.
struct ReportOptions {
    std::string page = report_page_name;
    std::string long_table;
    std::size_t response_row = 0;
    std::string response_at;
    std::string log;
    std::string colours = "value";
};

int usage_error(const std::string& what) {
    std::cerr << "study report: " << what << '\n';
    return exit_problem;
}

int run_report(const ReportOptions& options) {
    ReportRequest request;
    request.page = options.page;
    request.page_name = options.page;
    if (!options.long_table.empty()) {
        request.long_table = options.long_table;
        request.long_table_name = options.long_table;
    }
    // A reference into the request, so the assignments below change what write_report receives.
    ResponseChoice& response = request.options.response;
    // The parser accepts only positive rows, so 0 cannot come from the user.
    if (options.response_row != 0) {
        response.kind = ResponseChoice::Kind::row;
        response.row = options.response_row;
    }
    // Kept as text until here, so that an empty field can mean "not given" and any number, 0
    // included, stays a valid X.
    if (!options.response_at.empty()) {
        const std::optional<double> at = read_number(options.response_at);
        if (!at) return usage_error("--response-at needs a number, not \"" + options.response_at + "\"");
        response.kind = ResponseChoice::Kind::at;
        response.at = *at;
        response.at_text = std::string(trimmed(options.response_at));
    }
    if (!options.log.empty()) {
        // Whole values are compared, so "xx" is refused; "yx" passes and sets both axes, as "xy"
        // does.
        if (options.log != "x" && options.log != "y" && options.log != "xy" && options.log != "yx") {
            return usage_error("--log takes x, y or xy, not \"" + options.log + "\"");
        }
        request.options.log_x = options.log.find('x') != std::string::npos;
        request.options.log_y = options.log.find('y') != std::string::npos;
    }
    if (options.colours != "value" && options.colours != "table") {
        return usage_error("--colours takes value or table, not \"" + options.colours + "\"");
    }
    request.options.style_table = options.colours == "table";

    // Read after the option checks, so a mistyped option ends the command before any case is
    // looked at.
    const std::optional<CaseList> case_list = read_case_list();
    if (!usable(case_list)) return exit_problem;
    return write_report(*case_list, request);
}

}  // namespace

CommandAction define_report(CLI::App& command) {
    // The parser writes into these fields after this function has returned; the copy of the
    // pointer in the returned action keeps them alive until then.
    auto options = std::make_shared<ReportOptions>();
    command.add_option("-o,--output", options->page, "The page to write (default: study.html in the study folder)");
    command.add_option("--table", options->long_table,
                       "Also write the whole study as one long comma-separated table to this file");
    CLI::Option* row = command.add_option("--response-row", options->response_row,
                                          "The response is the second value of row N of each table (default: the last row)")
                           ->check(CLI::PositiveNumber);
    command.add_option("--response-at", options->response_at,
                       "The response is the second value where the first value is X, linear between the two rows around it")
        ->excludes(row);
    command.add_option("--log", options->log, "Open the charts with log axes: x, y or xy");
    command.add_option("--colours", options->colours,
                       "value: colour the curves by the case value (the default); table: tell them apart by order");
    return [options] { return run_report(*options); };
}

}  // namespace study
