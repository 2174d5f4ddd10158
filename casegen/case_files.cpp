// The files written into every case folder: the solver input file, the
// batch and the file list, each a copy of its template from the line store
// with its keyed lines filled in; and the group driver batch.
#include <cstdint>
#include <cstring>

#include "casegen/casegen.h"
#include "record_io/record_io.h"

namespace casegen {

using namespace record_io;

namespace {

constexpr int case_file_unit = 11;
constexpr int group_batch_unit = 12;

const Format value_line_format = compile_fixed_format("(A20,F10.5)");

// The second "MTRX" line carries the case value in columns 21-30, blanks
// after it. The change stays in the line store: the same line is the value
// line again for the next case.
void put_case_value(float value) {
    start_write(work_line, value_line_format);
    item_text(work_line.data(), 20);
    item_real(value);
    finish_transfer();
}

// A keyed line begins with its key: the line's first columns, as many as
// the key has, byte for byte. A key of four to eight bytes is compared as
// its first four and its last four (which may overlap), two loads of the
// line and two of constants, whether or not the compiler would expand a
// comparison of that length itself.
template <std::size_t N>
bool key_matches(const Line& line, const char (&key)[N]) {
    constexpr std::size_t key_length = N - 1;  // without its NUL
    static_assert(key_length >= 4 && key_length <= 8 && key_length <= Line::size());
    const auto four_at = [](const char* bytes) {
        std::uint32_t four = 0;
        std::memcpy(&four, bytes, sizeof four);
        return four;
    };
    constexpr std::size_t last_four = key_length - 4;
    return four_at(line.data()) == four_at(key) &&
           four_at(line.data() + last_four) == four_at(key + last_four);
}

// The run-time format text of a keyed record: the first `lead` columns of
// the template line, then the text cut to `width` characters. Its counts
// are the same for every keyed line of a case (of the run, for a header
// line), so it is built once for them, before the lines.
cases::FormatBuffer keyed_line_text(std::int32_t lead, std::int32_t width) {
    return cases::build_format_text("(a", lead, ",a", width, ")");
}

// A keyed record, through the format text built for its kind of line.
void write_keyed_line(Line& line, const cases::FormatBuffer& keyed_text, std::string_view text) {
    format_text = keyed_text;
    start_write(case_file_unit, FormatText{format_text});
    item_text(line);
    item_text(text);
    finish_transfer();
}

}  // namespace

void write_input_files() {
    for (std::int32_t index = 1; index <= case_list.case_count; ++index) {
        open_unit(case_file_unit, case_tables.input_path[row(index)]);
        int value_key_lines = 0;
        for (std::int32_t number = 1; number <= line_count; ++number) {
            // Only the value line passes through the work line: the others
            // are written as they are stored.
            if (key_matches(stored_line(number), "MTRX") && ++value_key_lines == 2) {
                work_line = stored_line(number);
                put_case_value(case_tables.case_value[row(index)]);
                store_line(number, work_line);
            }
            write_trimmed_line(case_file_unit, number);
        }
        close_unit(case_file_unit);
    }
}

void write_batches() {
    work_line = case_list.header_line_2;
    const std::int32_t header_2_width = cases::last_nonblank(work_line);
    const cases::FormatBuffer set_ex_text = keyed_line_text(12, header_2_width);
    for (std::int32_t index = 1; index <= case_list.case_count; ++index) {
        open_unit(case_file_unit, case_tables.batch_path[row(index)]);
        for (std::int32_t number = 1; number <= line_count; ++number) {
            Line& line = stored_line(number);
            if (stored_width(number) != 0 && key_matches(line, "set EX")) {
                write_keyed_line(line, set_ex_text, case_list.header_line_2);
            } else {
                write_trimmed_line(case_file_unit, number);
            }
        }
        close_unit(case_file_unit);
    }
}

void write_file_lists() {
    work_line = case_list.header_line_1;
    const std::int32_t header_1_width = cases::last_nonblank(work_line);
    const cases::FormatBuffer header_text = keyed_line_text(5, header_1_width);
    for (std::int32_t index = 1; index <= case_list.case_count; ++index) {
        const Name& input_name = case_tables.input_name[row(index)];
        open_unit(case_file_unit, case_tables.filelist_path[row(index)]);
        work_line = input_name;
        const std::int32_t input_width = cases::last_nonblank(work_line);
        const cases::FormatBuffer input_text = keyed_line_text(5, input_width);
        const cases::FormatBuffer stem_text = keyed_line_text(5, input_width - 1);
        for (std::int32_t number = 1; number <= line_count; ++number) {
            Line& line = stored_line(number);
            // A blank line is written before any key is looked at, as the
            // last branch writes a line without a key.
            // NOLINTNEXTLINE(bugprone-branch-clone)
            if (stored_width(number) == 0) {
                write_trimmed_line(case_file_unit, number);
            } else if (key_matches(line, "  5 =")) {
                write_keyed_line(line, input_text, input_name);
            } else if (key_matches(line, " 13 =")) {
                write_keyed_line(line, header_text, case_list.header_line_1);
            } else if (key_matches(line, "999 =")) {
                write_keyed_line(line, stem_text, input_name);
            } else {
                write_trimmed_line(case_file_unit, number);
            }
        }
        close_unit(case_file_unit);
    }
}

namespace {
const Format echo_on_format = compile_fixed_format("(A8)");
const Format change_folder_format = compile_fixed_format("(A3,A10)");
const Format call_format = compile_fixed_format("(A11)");

void write_group_line(const Format& format, std::string_view text) {
    start_write(group_batch_unit, format);
    item_text(text);
    finish_transfer();
}
}  // namespace

// Visits every case folder in turn, the first from the current folder and
// each later one from its predecessor, and calls the batch there.
void write_group_batch() {
    open_unit(group_batch_unit, "ff_GROUP.bat");
    write_group_line(echo_on_format, "@echo on");
    for (std::int32_t index = 1; index <= case_list.case_count; ++index) {
        const Name& folder = index == 1 ? case_tables.case_folder[row(index)]
                                        : case_tables.case_folder_rel[row(index)];
        start_write(group_batch_unit, change_folder_format);
        item_text("CD ");
        item_text(folder.view());
        finish_transfer();
        write_group_line(call_format, "call FF.bat");
    }
    close_unit(group_batch_unit);
}

}  // namespace casegen
