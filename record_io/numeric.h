// Numeric fields: I and F fields of w columns and their conversions.
// The conversions never raise anything themselves: a read returns its error
// as a value and the transfer turns it into the run-time error. They never
// allocate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "record_io/report.h"

namespace record_io {

struct IntFieldResult {
    std::int32_t value = 0;
    Report error = Report::none;  // bad_character or integer_overflow
    explicit operator bool() const { return error == Report::none; }
};

struct RealFieldResult {
    float value = 0.0f;
    Report error = Report::none;  // bad_character or real_range_exceeded
    explicit operator bool() const { return error == Report::none; }
};

// Reads the w bytes of `field` as an integer (Iw; blanks are ignored).
IntFieldResult read_int_field(std::string_view field);

// Writes `value` as Iw.m into out[0 .. w-1]: exactly w bytes, w asterisks
// when the value does not fit. 1 <= w <= 256, 0 <= m <= w.
void write_int_field(std::int32_t value, int w, int m, char* out);

// The most of them: Iw with m 1 and w at most 8, of a value 0 <= value <
// 10^w, as write_int_field writes it.
void write_narrow_int_field(std::uint32_t value, std::size_t w, char* out);

// Reads the w bytes of `field` as a real with d implied fraction digits (Fw.d).
RealFieldResult read_real_field(std::string_view field, int d);

// Writes `value` as Fw.d into out[0 .. w-1]: exactly w bytes, w asterisks
// when the text does not fit. 1 <= w <= 256, 0 <= d <= w.
void write_real_field(float value, int w, int d, char* out);

}  // namespace record_io
