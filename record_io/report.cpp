// Run-time error reports and the end of a run.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

#include "record_io/layer.h"
#include "record_io/record_io.h"

namespace record_io {

namespace {

// One row of the catalogue. The two views point at string literals, so a row owns no memory and
// stays valid for the whole run.
struct ReportEntry {
    Report report;
    std::string_view code;
    std::string_view message;
};

// The rows are found by their `report` value, so their order is free except for the first: `entry`
// falls back to it, and its code and message must stay empty. The array length has to follow the
// number of rows, since a row too few would leave an empty one at the end without a compile error.
constexpr std::array<ReportEntry, 28> catalogue{{
    {Report::none, "", ""},
    {Report::bad_character, "IO-07", "bad character in input field"},
    {Report::system_file_error, "IO-09", "system file error - %s1"},
    {Report::internal_file_full, "IO-12", "internal file is full"},
    {Report::past_end_of_file, "IO-16", "attempt to perform data transfer past end of file"},
    {Report::unit_does_not_exist, "IO-24", "unit specified does not exist"},
    {Report::unit_invalid, "IO-26", "UNIT specifier is invalid"},
    {Report::record_too_large, "IO-27",
     "formatted record or format edit descriptor is too large for record size"},
    {Report::not_consistent, "IO-30", "i/o operation not consistent with file attributes"},
    {Report::integer_overflow, "IO-37", "integer overflow converting character data to integer"},
    {Report::real_range_exceeded, "IO-38",
     "range exceeded converting character data to floating-point"},
    {Report::too_many_lines, "IO-41", "too many lines for the line store - %s1"},
    {Report::missing_open_paren, "FM-01", "missing or misplaced opening parenthesis"},
    {Report::missing_constant, "FM-02", "missing or invalid constant"},
    {Report::unmatched_parens, "FM-03", "unmatched parentheses"},
    {Report::missing_decimal_point, "FM-04", "missing decimal point"},
    {Report::invalid_modifier, "FM-05", "invalid field modifier"},
    {Report::unrecognizable_edit, "FM-06", "unrecognizable edit descriptor in format string"},
    {Report::invalid_repeat, "FM-07", "invalid repeat specification"},
    {Report::missing_edit, "FM-08", "missing or invalid edit descriptor in format string"},
    {Report::repeat_not_allowed, "FM-09", "repeat specification not allowed for this format code"},
    {Report::field_count_too_large, "FM-10", "field count greater than 256 is invalid"},
    {Report::missing_repeatable, "FM-11", "FORMAT missing repeatable edit descriptor"},
    {Report::type_mismatch, "FM-12", "format specification does not match data type"},
    {Report::format_too_large, "FM-13", "FORMAT statement exceeds allotted storage size"},
    {Report::invalid_width, "FM-15", "invalid field width specification"},
    {Report::interrupted, "KO-05", "program interrupted from keyboard"},
    {Report::out_of_memory, "MO-02", "out of memory"},
}};

// A linear search is enough here, as a lookup happens only when a report is written or asked for.
// A value without a row yields empty texts, not a failure.
const ReportEntry& entry(Report report) {
    for (const ReportEntry& e : catalogue) {
        if (e.report == report) return e;
    }
    return catalogue[0];
}

constexpr std::string_view cause_placeholder = "%s1";

// Closes what is open and exits with `status`.
[[noreturn]] void end_run(int status) {
    if (bool& ending = detail::report_state.ending; !ending) {
        ending = true;
        close_all_units();
        // The console's last bytes are closed like a unit's: a failure is one more line.
        if (const os::Cause failure = detail::console_flush(); failure != os::Cause::none) {
            detail::write_report(Report::system_file_error, os::cause_text(failure));
        }
    }
    os::system().exit_process(status);
    std::abort();  // exit_process does not return
}

}  // namespace

std::string_view report_code(Report report) { return entry(report).code; }

std::string_view report_message(Report report) { return entry(report).message; }

// Only the first placeholder is replaced, and a message without one drops the cause. For example,
// system_file_error with the cause "disk full" gives "*ERR* IO-09 system file error - disk full".
ReportLine::ReportLine(Report report, std::string_view cause) {
    const std::string_view message = report_message(report);
    const auto at = message.find(cause_placeholder);
    append("*ERR* ");
    append(report_code(report));
    append(" ");
    if (at == std::string_view::npos) {
        append(message);
    } else {
        append(message.substr(0, at));
        append(cause);
        append(message.substr(at + cause_placeholder.size()));
    }
    // The line end is stored behind the text without being counted in `size_`, so `bytes_` needs
    // room for two bytes beyond `longest_text`.
    bytes_[size_] = '\r';
    bytes_[size_ + 1] = '\n';
}

// Text that does not fit is cut off silently, and once the line is full further parts add nothing.
// `size_` thus never passes `longest_text`, which also keeps the unsigned subtraction from
// wrapping.
void ReportLine::append(std::string_view part) {
    const std::size_t taken = std::min(part.size(), longest_text - size_);
    std::copy_n(part.data(), taken, bytes_.data() + size_);
    size_ += taken;
}

std::string report_line(Report report, std::string_view cause) {
    return std::string(ReportLine(report, cause).text());
}

namespace detail {

void write_report(Report report, std::string_view cause) {
    console_flush();  // the report follows every console record already produced
    const ReportLine line(report, cause);
    bool& reports_displayed = report_state.reports_displayed;
    if (!reports_displayed) {
        const std::string_view bytes = line.with_line_end();
        const os::IoResult put = os::system().write_standard_output(bytes.data(), bytes.size());
        if (put.error != os::Cause::invalid_handle) return;  // any other failure loses the line
        reports_displayed = true;
    }
    os::system().show_report(line.text());
}

}  // namespace detail

void start_program() {
    detail::reset_layer(os::system().prepare_standard_output());
    os::system().install_interrupt_handler(&detail::on_interrupt);
}

void set_report_exit_status(int status) { detail::report_state.exit_status = status; }

void run_time_error(Report report, std::string_view cause) {
    detail::abandon_transfer();
    detail::write_report(report, cause);
    end_run(detail::report_state.exit_status);
}

void program_end() {
    // A second end would find the units closing or closed, and skip them.
    if (detail::report_state.ending) detail::programming_error("program_end entered twice");
    end_run(0);
}

}  // namespace record_io
