/*
 * Builds format texts whose counts are known only at run time, by writing the pieces through a
 * fixed layout into a 20-character record.
 */
#include "cases/format_text.h"

#include "record_io/record_io.h"

namespace cases {

using namespace record_io;

namespace {
// The count takes two columns, blank-padded on the left: "(a3,", 6 and "a1)" give "(a3, 6a1)". The
// pieces and counts together must fit the 20 characters.
const Format one_count_layout = compile_fixed_format("(A,I2,A)");
const Format two_count_layout = compile_fixed_format("(A,I2,A,I2,A)");
}  // namespace

FormatBuffer build_format_text(std::string_view head, std::int32_t count, std::string_view tail) {
    FormatBuffer text;
    start_write(text, one_count_layout);
    item_text(head);
    item_int(count);
    item_text(tail);
    finish_transfer();
    return text;
}

FormatBuffer build_format_text(std::string_view head, std::int32_t first, std::string_view middle,
                               std::int32_t second, std::string_view tail) {
    FormatBuffer text;
    start_write(text, two_count_layout);
    item_text(head);
    item_int(first);
    item_text(middle);
    item_int(second);
    item_text(tail);
    finish_transfer();
    return text;
}

}  // namespace cases
