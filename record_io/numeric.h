// Numeric fields: I and F fields of w columns and their conversions.
// The conversions never raise anything themselves: a read returns its error
// as a value and the transfer turns it into the run-time error. They never
// allocate.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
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

namespace detail {

// A byte in each of the eight bytes of a word.
constexpr std::uint64_t in_every_byte(std::uint8_t byte) { return 0x0101010101010101U * byte; }

// The usual narrow field, all eight bytes at once: blanks, then only
// digits to its end; `word` holds the field in its high bytes (a little
// endian load), zeros below it, which count as zero digits in front of the
// number. False for every other field (a sign, a blank between digits,
// blanks only), which goes the byte by byte way.
inline bool read_narrow_int_word(std::uint64_t word, std::size_t size, std::int32_t& value) {
    const std::uint64_t in_field = ~std::uint64_t{0} << (8 * (8 - size));
    const std::uint64_t non_blank = (word ^ in_every_byte(' ')) & in_field;
    if (non_blank == 0) return false;
    const std::uint64_t number = ~std::uint64_t{0} << (std::countr_zero(non_blank) & ~7);
    const std::uint64_t digits = ((word & number) | (in_every_byte('0') & ~number)) - in_every_byte('0');
    // A byte above 9 reaches its top bit when 0x76 is added.
    if ((((digits + in_every_byte(0x76)) | digits) & in_every_byte(0x80)) != 0) return false;
    // Neighbours joined: pairs of digits, then fours, then all eight.
    std::uint64_t joined = (digits * (10 * 0x100 + 1)) >> 8;
    joined = ((joined & 0x00FF00FF00FF00FFU) * (100 * 0x10000 + 1)) >> 16;
    joined = ((joined & 0x0000FFFF0000FFFFU) * (10000 * 0x100000000U + 1)) >> 32;
    value = static_cast<std::int32_t>(joined & 0xFFFFFFFFU);
    return true;
}

}  // namespace detail

// read_int_field of the w bytes at `field`, 1 <= w <= 8, where the eight
// bytes from `field` on may all be read: the usual field without a loop.
inline IntFieldResult read_int_word(const char* field, std::size_t w) {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint64_t word = 0;
        std::memcpy(&word, field, sizeof word);
        std::int32_t value = 0;
        if (detail::read_narrow_int_word(word << (8 * (8 - w)), w, value)) return {value, Report::none};
    }
    return read_int_field({field, w});
}

// Writes `value` as Iw.m into out[0 .. w-1]: exactly w bytes, w asterisks
// when the value does not fit. 1 <= w <= 256, 0 <= m <= w.
void write_int_field(std::int32_t value, int w, int m, char* out);

namespace detail {

// "00" to "99", for writing digits two at a time.
inline constexpr std::array<char, 200> digit_pairs = [] {
    std::array<char, 200> pairs{};
    for (std::size_t pair = 0; pair < 100; ++pair) {
        pairs[2 * pair] = static_cast<char>('0' + pair / 10);
        pairs[2 * pair + 1] = static_cast<char>('0' + pair % 10);
    }
    return pairs;
}();
inline const char* pair_of(std::uint32_t below_100) {
    return &digit_pairs[2 * static_cast<std::size_t>(below_100)];
}

// A number and its last two digits, divided by 100 in a multiply and a
// shift (exact for every 32-bit number). Spelled out: inlined where the
// compiler takes the code for rare, it would divide with the slow divide
// instruction, whose wait each further pair of digits shares.
struct Hundreds {
    std::uint32_t quotient;
    std::uint32_t last_two;
};
inline Hundreds divided_by_100(std::uint32_t number) {
    const auto quotient = static_cast<std::uint32_t>((std::uint64_t{number} * 1374389535U) >> 37);
    return {quotient, number - quotient * 100};
}

}  // namespace detail

// The most of them: Iw with m 1 and w at most 8, of a value 0 <= value <
// 10^w, as write_int_field writes it. (Inline, for the items of planned
// writes, which take it without a call.) The digits are written two at a
// time from the right into eight blanks, then the last w bytes copied out
// in two pieces of a size known here, which may overlap.
inline void write_narrow_int_field(std::uint32_t magnitude, std::size_t width, char* out) {
    using detail::pair_of;
    char field[8];
    std::memset(field, ' ', sizeof field);
    char* end = field + sizeof field;
    while (magnitude >= 100) {
        const detail::Hundreds split = detail::divided_by_100(magnitude);
        end -= 2;
        std::memcpy(end, pair_of(split.last_two), 2);
        magnitude = split.quotient;
    }
    if (magnitude >= 10) {
        std::memcpy(end - 2, pair_of(magnitude), 2);
    } else {
        end[-1] = static_cast<char>('0' + magnitude);
    }
    const char* from = field + sizeof field - width;
    if (width >= 4) {
        std::memcpy(out, from, 4);
        std::memcpy(out + width - 4, from + width - 4, 4);
    } else if (width >= 2) {
        std::memcpy(out, from, 2);
        std::memcpy(out + width - 2, from + width - 2, 2);
    } else {
        out[0] = from[0];
    }
}

// Reads the w bytes of `field` as a real with d implied fraction digits (Fw.d).
RealFieldResult read_real_field(std::string_view field, int d);

// Writes `value` as Fw.d into out[0 .. w-1]: exactly w bytes, w asterisks
// when the text does not fit. 1 <= w <= 256, 0 <= d <= w.
void write_real_field(float value, int w, int d, char* out);

}  // namespace record_io
