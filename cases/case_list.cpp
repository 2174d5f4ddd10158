/*
 * Reads the case list in one pass and hands each case to the calling program through
 * CaseListReader, storing no case itself. For each label the names are derived first, then the
 * value is read, then the finished case is delivered. last_nonblank is the shared measure of how
 * much of a label, name or line is used.
 */
#include "cases/case_list.h"

#include <algorithm>
#include <cstring>

#include "record_io/record_io.h"

namespace cases {

using namespace record_io;

namespace {

constexpr int case_list_unit = 9;

const Format line_format = compile_fixed_format("(A80)");
const Format count_format = compile_fixed_format("(I2)");
const Format label_format = compile_fixed_format("(A10)");
const Format value_format = compile_fixed_format("(F10.0)");

template <std::size_t N>
void read_text(const Format& format, Text<N>& text) {
    start_read(case_list_unit, format);
    item_text(text);
    finish_transfer();
}

// Reads the label again, this time as a number: the ten columns that name a case also give its
// value.
float case_value_of(Label label) {
    float value = 0.0f;
    start_read(label, value_format);
    item_real(value);
    finish_transfer();
    return value;
}

}  // namespace

CaseListHeader read_case_list(CaseListReader& program) {
    open_unit(case_list_unit, "re-re.d");
    CaseListHeader header;
    read_text(line_format, header.header_line_1);
    read_text(line_format, header.header_line_2);
    start_read(case_list_unit, count_format);
    item_int(header.case_count);
    finish_transfer();
    program.header_read(header);

    for (std::int32_t index = 1; index <= header.case_count; ++index) {
        Label label;
        read_text(label_format, label);
        program.derive_names(index, label);
        const float value = case_value_of(label);
        program.case_read(index, label, value);
    }
    close_unit(case_list_unit);
    return header;
}

std::int32_t last_nonblank(std::string_view text) {
    std::size_t end = std::min<std::size_t>(text.size(), 80);
    // Every template line passes here, most with a long blank tail: eight
    // blanks at a time, then byte by byte.
    constexpr std::uint64_t eight_blanks = 0x2020202020202020u;
    // With 13 columns used of 80, this loop steps down to 16 and stops at the block holding column
    // 13; the byte loop then goes from 16 to 13.
    while (end >= 8) {
        std::uint64_t bytes = 0;
        std::memcpy(&bytes, text.data() + end - 8, 8);
        if (bytes != eight_blanks) break;
        end -= 8;
    }
    while (end > 0 && text[end - 1] == record_io::blank) --end;
    return static_cast<std::int32_t>(end);
}

}  // namespace cases
