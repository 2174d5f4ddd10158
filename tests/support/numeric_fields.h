// An I field read by its rules alone: blanks anywhere are ignored, an
// all-blank field is 0, an optional sign comes first, then digits.
#pragma once

#include <cstdint>
#include <string_view>

namespace study_support {

enum class FieldError { none, bad_character, integer_overflow };

struct IntReading {
    std::int32_t value = 0;
    FieldError error = FieldError::none;
};

// A value beyond 32 bits is an overflow; a sign without a digit, or any
// byte but blanks and digits after the sign, a bad character.
IntReading read_i_field(std::string_view field);

}  // namespace study_support
