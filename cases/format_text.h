// Run-time format texts built by an internal write into a 20-character
// record: literal pieces, and counts in two columns. A count that does not
// suit its place (0, or negative and so written with a minus sign) makes a
// text that the layer refuses when the text is used.
#pragma once

#include <cstdint>
#include <string_view>

#include "record_io/text.h"

namespace cases {

using FormatBuffer = record_io::Text<20>;

// head, count, tail: build_format_text("(a", 7, ")") is "(a 7)".
FormatBuffer build_format_text(std::string_view head, std::int32_t count, std::string_view tail);

// head, first, middle, second, tail: "(a", 12, ",a", 35, ")" is "(a12,a35)".
FormatBuffer build_format_text(std::string_view head, std::int32_t first, std::string_view middle,
                               std::int32_t second, std::string_view tail);

}  // namespace cases
