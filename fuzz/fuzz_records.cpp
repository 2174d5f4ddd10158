// Fuzz harness of the record reader: any bytes as a text file.
//
// The file is read record by record as the programs read their inputs, and
// every record must be the one the line rules give (LF or CR LF ends a
// line, a lone CR is a byte of the record, Ctrl-Z ends the file, a last line
// without LF is a record, a line longer than the record limit is cut);
// reading on after the end gives the right report. The same file read in
// small pieces gives the same records. Records copied trimmed to another
// file come out as whole records; numeric fields read from the records end
// in a value or one of the reports a numeric field may give.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "fuzz/memory_system.h"
#include "record_io/record_io.h"

namespace {

using record_io::Report;
using study_fuzz::check;
using study_fuzz::shown;

constexpr std::size_t limit = record_io::record_limit;
constexpr char ctrl_z = '\x1a';

// The records of a file by the line rules, each at most `limit` bytes.
std::vector<std::string> reference_records(std::string_view file) {
    std::vector<std::string> records;
    std::size_t pos = 0;
    for (;;) {
        if (pos == file.size() || file[pos] == ctrl_z) return records;
        const std::size_t end = std::min(file.find('\n', pos), file.find(ctrl_z, pos));
        const bool by_line_feed = end != std::string_view::npos && file[end] == '\n';
        const bool by_file_end = end == std::string_view::npos;
        std::string_view line = file.substr(pos, by_file_end ? std::string_view::npos : end - pos);
        // CR LF ends a line; so does a CR that is the last byte of the file.
        if ((by_line_feed || by_file_end) && !line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        records.emplace_back(line.substr(0, limit));
        if (by_file_end) return records;
        pos = by_line_feed ? end + 1 : end;  // a Ctrl-Z is never taken
    }
}

const record_io::Format whole_record = record_io::compile_fixed_format("(A1024)");
const record_io::Format line_of_80 = record_io::compile_fixed_format("(A80)");
const record_io::Format row_in = record_io::compile_fixed_format("(I5,2A10)");
const record_io::Format row_out = record_io::compile_fixed_format("(I5,A1,A10,A1,A10)");
const record_io::Format case_value = record_io::compile_fixed_format("(F10.0)");

// Reads every record as 1024 columns and checks it against the line rules,
// then one more read, which must be refused.
void check_records(std::string_view file, std::size_t read_limit) {
    const std::vector<std::string> expected = reference_records(file);
    study_fuzz::Session session;
    session.system().files["in"] = std::string(file);
    session.system().read_limit = read_limit;
    std::vector<char> record(limit);
    std::size_t count = 0;
    try {
        record_io::open_unit(7, "in");
        for (;;) {
            record_io::start_read(7, whole_record, true);
            record_io::item_text(record.data(), record.size());
            if (record_io::finish_transfer() == record_io::TransferEnd::end_of_file) break;
            check(count < expected.size(), "a record after the last line",
                  [&] { return shown(file); });
            std::string padded = expected[count];
            padded.resize(limit, ' ');
            check(std::string_view(record.data(), record.size()) == padded,
                  "record " + std::to_string(count + 1) + " differs from its line",
                  [&] { return shown(file); });
            ++count;
        }
        check(count == expected.size(), "the end of the file came early",
              [&] { return shown(file); });
        record_io::start_read(7, whole_record, true);
        study_fuzz::broken("a read after the end was not refused", shown(file));
    } catch (const study_fuzz::ProgramExit&) {
    }
    check(session.system().report() == record_io::report_line(Report::past_end_of_file),
          "reading on after the end", [&] { return session.system().report(); });
    check(session.system().files["in"] == file, "reading changed the file");
}

// Copies every record, cut to 80 columns and without its trailing blanks,
// through a run-time format text, as the programs copy their templates.
void check_trimmed_copy(std::string_view file) {
    const std::vector<std::string> records = reference_records(file);
    std::string expected;
    for (const std::string& record : records) {
        std::string line = record.substr(0, 80);
        const auto last = line.find_last_not_of(' ');
        line.resize(last == std::string::npos ? 1 : last + 1, ' ');
        expected += line + "\r\n";
    }
    study_fuzz::Session session;
    session.system().files["in"] = std::string(file);
    try {
        record_io::open_unit(7, "in");
        record_io::open_unit(8, "out");
        record_io::Text<80> line;
        record_io::Text<20> format_text;
        for (;;) {
            record_io::start_read(7, line_of_80, true);
            record_io::item_text(line);
            if (record_io::finish_transfer() == record_io::TransferEnd::end_of_file) break;
            const auto last = line.view().find_last_not_of(' ');
            const std::int32_t width =
                last == std::string_view::npos ? 1 : static_cast<std::int32_t>(last + 1);
            format_text = "(a" + std::to_string(width) + ")";
            record_io::start_write(8, record_io::FormatText{format_text});
            record_io::item_text(line);
            record_io::finish_transfer();
        }
        record_io::close_unit(8);
    } catch (const study_fuzz::ProgramExit&) {
        study_fuzz::broken("copying failed", session.system().report());
    }
    check(session.system().files["out"] == expected, "the trimmed copy differs",
          [&] { return shown(file) + " gave " + shown(session.system().files["out"]); });
}

// Reads the records as result table rows and writes them as converted rows;
// the run ends at the end of the file or with a numeric field's report, and
// every row written is 27 columns.
void check_rows(std::string_view file) {
    study_fuzz::Session session;
    session.system().files["in"] = std::string(file);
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
        record_io::close_all_units();
    } catch (const study_fuzz::ProgramExit&) {
    }
    const std::string report = session.system().report();
    check(report.empty() || report == record_io::report_line(Report::bad_character) ||
              report == record_io::report_line(Report::integer_overflow),
          "a row read gave a report a numeric field may not give", [&] { return report; });
    const std::string& out = session.system().files["out"];
    check(out.size() % 29 == 0, "converted rows are not 27 columns", [&] { return shown(out); });
    for (std::size_t at = 0; at < out.size(); at += 29) {
        check(out[at + 5] == ',' && out[at + 16] == ',' && out.compare(at + 27, 2, "\r\n") == 0,
              "a converted row", [&] { return shown(out.substr(at, 29)); });
    }
}

// Reads columns 1-10 of every record as a case value.
void check_case_values(std::string_view file) {
    study_fuzz::Session session;
    session.system().files["in"] = std::string(file);
    try {
        record_io::open_unit(9, "in");
        for (;;) {
            float value = 0;
            record_io::start_read(9, case_value, true);
            record_io::item_real(value);
            if (record_io::finish_transfer() == record_io::TransferEnd::end_of_file) break;
        }
    } catch (const study_fuzz::ProgramExit&) {
    }
    const std::string report = session.system().report();
    check(report.empty() || report == record_io::report_line(Report::bad_character) ||
              report == record_io::report_line(Report::real_range_exceeded),
          "a case value gave a report an F field may not give", [&] { return report; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    check_records(file, std::numeric_limits<std::size_t>::max());
    check_records(file, 1 + size % 7);
    check_trimmed_copy(file);
    check_rows(file);
    check_case_values(file);
    return 0;
}
