// Fuzz harness of the record reader: any bytes as a text file.
//
// The file is read record by record as the programs read their inputs, and
// every record must be the one the line rules give (tests/support: LF or
// CR LF ends a line, a lone CR is a byte of the record, Ctrl-Z ends the
// file, a last line without LF is a record, a line longer than the record
// limit is cut); reading on after the end gives the right report. The same
// file read in small pieces gives the same records. Records copied trimmed
// to another file come out as whole records; numeric fields read from the
// records end in a value or one of the reports a numeric field may give.
//
// One execution is kept cheap, so that the fuzzer gets through many: under
// the fuzzer an input gets one of the checks (see the end of this file), the
// reference records are worked out once as views into it, the checks run on
// one in-memory System, and none allocates per record.
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "fuzz/session.h"
#include "record_io/record_io.h"
#include "tests/support/line_rules.h"

namespace {

using record_io::Report;
using study_fuzz::check;
using study_fuzz::shown;
using study_support::records_of;

constexpr std::size_t limit = record_io::record_limit;
static_assert(limit == study_support::record_limit, "the layer and the line rules agree");

const record_io::Format whole_record = record_io::compile_fixed_format("(A1024)");
const record_io::Format line_of_80 = record_io::compile_fixed_format("(A80)");
const record_io::Format row_in = record_io::compile_fixed_format("(I5,2A10)");
const record_io::Format row_out = record_io::compile_fixed_format("(I5,A1,A10,A1,A10)");
const record_io::Format case_value = record_io::compile_fixed_format("(F10.0)");

const std::array<char, limit> blanks = [] {
    std::array<char, limit> bytes{};
    bytes.fill(' ');
    return bytes;
}();

using Records = std::vector<std::string_view>;

// The layer on `session`'s System, started afresh for one check, with the
// input as the file "in". Every check leaves all its units closed, by
// closing them or by a program end.
study_fuzz::MemorySystem& fresh_run(study_fuzz::Session& session, std::string_view file,
                                    std::size_t read_limit = std::numeric_limits<std::size_t>::max()) {
    study_fuzz::MemorySystem& system = session.system();
    system.files.clear();
    system.files.emplace("in", file);
    system.standard_output.clear();
    system.read_limit = read_limit;
    record_io::start_program();
    return system;
}

// `record` is `line` padded with blanks to its whole length.
bool holds_line(std::string_view record, std::string_view line) {
    return record.size() >= line.size() && std::memcmp(record.data(), line.data(), line.size()) == 0 &&
           std::memcmp(record.data() + line.size(), blanks.data(), record.size() - line.size()) == 0;
}

// Reads every record as 1024 columns and checks it against the line rules,
// then one more read, which must be refused.
void check_records(study_fuzz::Session& session, std::string_view file, const Records& expected,
                   std::size_t read_limit) {
    study_fuzz::MemorySystem& system = fresh_run(session, file, read_limit);
    std::array<char, limit> record{};
    std::size_t count = 0;
    try {
        record_io::open_unit(7, "in");
        for (;;) {
            record_io::start_read(7, whole_record, true);
            record_io::item_text(record.data(), record.size());
            if (record_io::finish_transfer() == record_io::TransferEnd::end_of_file) break;
            check(count < expected.size(), "a record after the last line",
                  [&] { return shown(file); });
            check(holds_line({record.data(), record.size()}, expected[count]),
                  "a record differs from its line",
                  [&] { return "record " + std::to_string(count + 1) + " of " + shown(file); });
            ++count;
        }
        check(count == expected.size(), "the end of the file came early",
              [&] { return shown(file); });
        record_io::start_read(7, whole_record, true);
        study_fuzz::broken("a read after the end was not refused", shown(file));
    } catch (const study_fuzz::ProgramExit&) {
    }
    check(system.report() == record_io::report_line(Report::past_end_of_file),
          "reading on after the end", [&] { return system.report(); });
    check(system.files.find("in")->second == file, "reading changed the file");
}

// Copies every record, cut to 80 columns and without its trailing blanks,
// through a run-time format text, as the programs copy their templates.
void check_trimmed_copy(study_fuzz::Session& session, std::string_view file,
                        const Records& records) {
    // Each line's width, at least 1, as the programs work it out from the
    // line they read; the width is taken from the reference, and a line
    // read wrongly shows in the copy.
    std::string expected;
    expected.reserve(file.size() + 2 * records.size() + 2);
    std::vector<std::size_t> widths;
    widths.reserve(records.size());
    for (const std::string_view record : records) {
        std::string_view line = record.substr(0, 80);
        while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
        expected.append(line.empty() ? " " : line);
        expected.append("\r\n");
        widths.push_back(line.empty() ? 1 : line.size());
    }
    study_fuzz::MemorySystem& system = fresh_run(session, file);
    try {
        record_io::open_unit(7, "in");
        record_io::open_unit(8, "out");
        record_io::Text<80> line;
        record_io::Text<20> format_text;
        for (std::size_t count = 0;; ++count) {
            record_io::start_read(7, line_of_80, true);
            record_io::item_text(line);
            if (record_io::finish_transfer() == record_io::TransferEnd::end_of_file) break;
            check(count < widths.size(), "a record after the last line", [&] { return shown(file); });
            // "(a" n ")", as the programs build it.
            std::array<char, 8> text{'(', 'a'};
            char* const end = std::to_chars(text.data() + 2, text.data() + 6, widths[count]).ptr;
            *end = ')';
            format_text = std::string_view(text.data(), static_cast<std::size_t>(end + 1 - text.data()));
            record_io::start_write(8, record_io::FormatText{format_text});
            record_io::item_text(line);
            record_io::finish_transfer();
        }
        record_io::close_unit(7);
        record_io::close_unit(8);
    } catch (const study_fuzz::ProgramExit&) {
        study_fuzz::broken("copying failed", system.report());
    }
    check(system.files["out"] == expected, "the trimmed copy differs",
          [&] { return shown(file) + " gave " + shown(system.files["out"]); });
}

// Reads the records as result table rows and writes them as converted rows;
// the run ends at the end of the file or with a numeric field's report, and
// every row written is 27 columns.
void check_rows(study_fuzz::Session& session, std::string_view file) {
    study_fuzz::MemorySystem& system = fresh_run(session, file);
    try {
        record_io::open_unit(11, "in");
        record_io::open_unit(12, "out");
        for (;;) {
            std::int32_t number = 0;
            record_io::Text<10> first;
            record_io::Text<10> second;
            record_io::start_read(11, row_in, true);
            record_io::item_int(number);
            record_io::item_text(first);
            record_io::item_text(second);
            if (record_io::finish_transfer() == record_io::TransferEnd::end_of_file) break;
            record_io::start_write(12, row_out);
            record_io::item_int(number);
            record_io::item_text(",");
            record_io::item_text(first);
            record_io::item_text(",");
            record_io::item_text(second);
            record_io::finish_transfer();
        }
        record_io::close_unit(11);
        record_io::close_unit(12);
    } catch (const study_fuzz::ProgramExit&) {
    }
    const std::string report = system.report();
    check(report.empty() || report == record_io::report_line(Report::bad_character) ||
              report == record_io::report_line(Report::integer_overflow),
          "a row read gave a report a numeric field may not give", [&] { return report; });
    const std::string& out = system.files["out"];
    check(out.size() % 29 == 0, "converted rows are not 27 columns", [&] { return shown(out); });
    for (std::size_t at = 0; at < out.size(); at += 29) {
        check(out[at + 5] == ',' && out[at + 16] == ',' && out.compare(at + 27, 2, "\r\n") == 0,
              "a converted row", [&] { return shown(out.substr(at, 29)); });
    }
}

// Reads columns 1-10 of every record as a case value.
void check_case_values(study_fuzz::Session& session, std::string_view file) {
    study_fuzz::MemorySystem& system = fresh_run(session, file);
    try {
        record_io::open_unit(9, "in");
        for (;;) {
            float value = 0;
            record_io::start_read(9, case_value, true);
            record_io::item_real(value);
            if (record_io::finish_transfer() == record_io::TransferEnd::end_of_file) break;
        }
        record_io::close_unit(9);
    } catch (const study_fuzz::ProgramExit&) {
    }
    const std::string report = system.report();
    check(report.empty() || report == record_io::report_line(Report::bad_character) ||
              report == record_io::report_line(Report::real_range_exceeded),
          "a case value gave a report an F field may not give", [&] { return report; });
}

// Under the fuzzer each input gets one of the five checks, chosen by its
// length, so that an execution costs one pass of the reader over the file
// and not five; a change of length gives the same bytes the other checks.
// A replay of a corpus (replay_main.cpp never calls LLVMFuzzerInitialize)
// runs all five on every input.
bool one_check_per_input = false;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    one_check_per_input = true;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    const std::size_t only = size % 5;
    const auto runs = [&](std::size_t check) { return !one_check_per_input || check == only; };
    const Records records = runs(0) || runs(1) || runs(2) ? records_of(file) : Records();
    study_fuzz::Session session;
    if (runs(0)) check_records(session, file, records, std::numeric_limits<std::size_t>::max());
    if (runs(1)) check_records(session, file, records, 1 + size / 5 % 7);
    if (runs(2)) check_trimmed_copy(session, file, records);
    if (runs(3)) check_rows(session, file);
    if (runs(4)) check_case_values(session, file);
    return 0;
}
