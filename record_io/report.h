// Run-time error reports: the codes and message texts of every failure the
// record I/O layer can raise, and the one path that ends a run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace record_io {

// One entry per report the layer can give. `none` marks success wherever a
// conversion or a compilation returns its error as a value.
enum class Report : std::uint8_t {
    none,
    // IO group: input and output
    bad_character,           // IO-07
    system_file_error,       // IO-09, takes a cause text
    internal_file_full,      // IO-12
    past_end_of_file,        // IO-16
    unit_does_not_exist,     // IO-24
    unit_invalid,            // IO-26
    record_too_large,        // IO-27
    not_consistent,          // IO-30
    integer_overflow,        // IO-37
    real_range_exceeded,     // IO-38
    too_many_lines,          // IO-41, takes a cause text: a file longer than a program's table
    // FM group: format texts and their execution
    missing_open_paren,      // FM-01
    missing_constant,        // FM-02
    unmatched_parens,        // FM-03
    missing_decimal_point,   // FM-04
    invalid_modifier,        // FM-05
    unrecognizable_edit,     // FM-06
    invalid_repeat,          // FM-07
    missing_edit,            // FM-08
    repeat_not_allowed,      // FM-09
    field_count_too_large,   // FM-10
    missing_repeatable,      // FM-11
    type_mismatch,           // FM-12
    format_too_large,        // FM-13
    invalid_width,           // FM-15
    // KO group: keyboard
    interrupted,             // KO-05
    // MO group: memory
    out_of_memory,           // MO-02
};

// "IO-09", "FM-15", ...
std::string_view report_code(Report report);
// The message text, with "%s1" where the cause text goes.
std::string_view report_message(Report report);
// A report line, built in place: the path that reports "out of memory"
// needs no memory of its own. A cause longer than the line has room for
// is cut.
class ReportLine {
public:
    explicit ReportLine(Report report, std::string_view cause = {});

    // "*ERR* IO-09 system file error - end of file"
    std::string_view text() const { return {bytes_.data(), size_}; }
    // The text and CR LF.
    std::string_view with_line_end() const { return {bytes_.data(), size_ + 2}; }

private:
    void append(std::string_view part);

    static constexpr std::size_t longest_text = 254;
    std::array<char, longest_text + 2> bytes_{};
    std::size_t size_ = 0;
};

// The whole report line without its CR LF: "*ERR* IO-09 system file error - end of file".
std::string report_line(Report report, std::string_view cause = {});

// Writes the report line to standard output after all pending console output,
// then ends the run through program_end. Never returns.
[[noreturn]] void run_time_error(Report report, std::string_view cause = {});

// The common end of every run: closes every connected unit (a failure while
// closing is reported as one more line) and exits with status 0.
[[noreturn]] void program_end();

// The exit status of a run that a report ended. The three programs keep 0,
// so that batches look for the report line; a tool that runs them may ask
// for a status of its own. Set before the first transfer.
void set_report_exit_status(int status);

}  // namespace record_io
