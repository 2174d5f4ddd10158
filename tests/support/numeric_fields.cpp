#include "tests/support/numeric_fields.h"

namespace study_support {

IntReading read_i_field(std::string_view field) {
    std::size_t pos = field.find_first_not_of(' ');
    if (pos == std::string_view::npos) return {};
    bool negative = false;
    bool sign = false;
    if (field[pos] == '+' || field[pos] == '-') {
        sign = true;
        negative = field[pos] == '-';
        ++pos;
    }
    bool digit = false;
    long long magnitude = 0;
    for (; pos < field.size(); ++pos) {
        const char c = field[pos];
        if (c == ' ') continue;
        if (c < '0' || c > '9') return {0, FieldError::bad_character};
        digit = true;
        // Growth stops past 2147483648, so no run of digits overflows; scanning goes on, and a
        // later bad character is reported instead of the overflow.
        if (magnitude <= 2147483648LL) magnitude = magnitude * 10 + (c - '0');
    }
    if (sign && !digit) return {0, FieldError::bad_character};
    // The negative side reaches one further: -2147483648 is read, 2147483648 overflows.
    if (magnitude > (negative ? 2147483648LL : 2147483647LL)) return {0, FieldError::integer_overflow};
    return {static_cast<std::int32_t>(negative ? -magnitude : magnitude), FieldError::none};
}

}  // namespace study_support
