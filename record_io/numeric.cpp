// I and F fields: the text of a number in w columns, both ways.
//
// Everything here works on fixed stack buffers. The digits of a real are
// never computed by hand: std::to_chars gives the exact decimal expansion of
// a value for writing, std::from_chars the nearest double for reading; this
// file only lays the digits out, rounds them and checks the field syntax.
#include "record_io/numeric.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <system_error>

namespace record_io {
namespace {

constexpr char blank = ' ';

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_sign(char c) { return c == '+' || c == '-'; }
int digit_value(char c) { return c - '0'; }

std::size_t first_non_blank(std::string_view field) {
    std::size_t pos = 0;
    while (pos < field.size() && field[pos] == blank) ++pos;
    return pos;
}

void fill(char* out, std::size_t count, char c) { std::fill(out, out + count, c); }

// The blanks in front of a number: most often a few, stored here in
// pieces of a size known where they are stored rather than by a call.
void fill_blanks(char* out, std::size_t count) {
    if (count >= 8) return fill(out, count, blank);
    if ((count & 4) != 0) out = std::copy_n("    ", 4, out);
    if ((count & 2) != 0) out = std::copy_n("  ", 2, out);
    if ((count & 1) != 0) *out = blank;
}

}  // namespace

// ---------------------------------------------------------------------------
// I field

namespace {

// The magnitude of INT32_MIN; the largest magnitude an I field may hold.
constexpr std::uint64_t int_magnitude_limit = 2147483648u;

IntFieldResult int_error(Report report) { return {0, report}; }

}  // namespace

namespace {

// The digits and blanks of an I field after its sign, at most `most_digits`
// of them, so that their value fits in 64 bits as they are added up; or
// any number of them when `capped`, where past the limit the value no
// longer counts, only that it is too large (and no number of digits can
// wrap it round).
struct DigitsRead {
    std::uint64_t magnitude = 0;
    bool has_digit = false;
    bool bad = false;
};
template <bool capped>
DigitsRead read_digits(const char* next, const char* end) {
    DigitsRead got;
    for (; next != end; ++next) {
        const auto digit = static_cast<unsigned char>(*next - '0');
        if (digit > 9) {
            if (*next == blank) continue;  // blanks are ignored, never zeros
            got.bad = true;
            return got;
        }
        got.has_digit = true;
        if (!capped || got.magnitude <= int_magnitude_limit) got.magnitude = got.magnitude * 10 + digit;
    }
    return got;
}
// Fewer digits than this never add up past 64 bits.
constexpr std::ptrdiff_t digits_never_too_many = 19;

// An I field from its first byte that is not a leading blank on: a sign,
// digits and blanks.
[[gnu::noinline]] IntFieldResult read_signed_int_field(const char* next, const char* end) {
    bool has_sign = false;
    bool negative = false;
    if (next != end && is_sign(*next)) {
        has_sign = true;
        negative = *next == '-';
        ++next;
    }
    const DigitsRead got = end - next < digits_never_too_many ? read_digits<false>(next, end)
                                                              : read_digits<true>(next, end);
    if (got.bad || (has_sign && !got.has_digit)) return int_error(Report::bad_character);
    const std::uint64_t largest = negative ? int_magnitude_limit : int_magnitude_limit - 1;
    if (got.magnitude > largest) return int_error(Report::integer_overflow);
    const auto signed_magnitude = static_cast<std::int64_t>(got.magnitude);
    return {static_cast<std::int32_t>(negative ? -signed_magnitude : signed_magnitude),
            Report::none};
}

// Digits this many or fewer always fit a 32-bit integer.
constexpr std::ptrdiff_t digits_always_fitting = 9;

}  // namespace

IntFieldResult read_int_field(std::string_view field) {
    const char* next = field.data();
    const char* const end = next + field.size();
    while (next != end && *next == blank) ++next;
    // The usual field: blanks, then a few digits up to its end.
    if (next != end && end - next <= digits_always_fitting) {
        std::uint32_t value = 0;
        const char* digit_at = next;
        for (; digit_at != end; ++digit_at) {
            const auto digit = static_cast<unsigned char>(*digit_at - '0');
            if (digit > 9) break;
            value = value * 10 + digit;
        }
        if (digit_at == end) return {static_cast<std::int32_t>(value), Report::none};
    }
    return read_signed_int_field(next, end);
}

namespace {

constexpr std::array<std::uint32_t, 10> powers_of_ten = {
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

// The decimal digits of `magnitude`: 1 to 10. Its binary digits tell all
// but one step (1233 / 4096 is just above log10 2).
std::size_t digit_count(std::uint32_t magnitude) {
    const std::uint32_t nonzero = magnitude | 1;  // the same count of digits
    const std::size_t estimate = (static_cast<std::size_t>(std::bit_width(nonzero)) * 1233) >> 12;
    return estimate + (nonzero >= powers_of_ten[estimate] ? 1 : 0);
}

using detail::pair_of;

// Writes the `count` decimal digits of `magnitude` so that they end at `end`.
void write_digits(std::uint32_t magnitude, std::size_t count, char* end) {
    for (; count >= 2; count -= 2) {
        const detail::Hundreds split = detail::divided_by_100(magnitude);
        end -= 2;
        std::memcpy(end, pair_of(split.last_two), 2);
        magnitude = split.quotient;
    }
    if (count == 1) end[-1] = static_cast<char>('0' + magnitude);
}

// The general I field: any m, a sign, zeros to make up m digits.
[[gnu::noinline]] void write_any_int_field(std::int32_t value, std::size_t width, int m, char* out) {
    if (value == 0 && m == 0) {
        fill(out, width, blank);
        return;
    }
    // The magnitude in unsigned arithmetic, where INT32_MIN has one too.
    const std::uint32_t magnitude =
        value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    const std::size_t count = digit_count(magnitude);
    const std::size_t minimum = m > 0 ? static_cast<std::size_t>(m) : 0;
    const std::size_t zero_count = minimum > count ? minimum - count : 0;
    const std::size_t sign_count = value < 0 ? 1u : 0u;
    const std::size_t length = sign_count + zero_count + count;
    if (length > width) {
        fill(out, width, '*');
        return;
    }
    char* next = out;
    fill(next, width - length, blank);
    next += width - length;
    if (value < 0) *next++ = '-';
    fill(next, zero_count, '0');
    next += zero_count;
    write_digits(magnitude, count, next + count);
}

}  // namespace

void write_int_field(std::int32_t value, int w, int m, char* out) {
    if (w <= 0) return;
    const auto width = static_cast<std::size_t>(w);
    if (value >= 0 && m == 1 && width <= 8 && static_cast<std::uint32_t>(value) < powers_of_ten[width]) {
        return write_narrow_int_field(static_cast<std::uint32_t>(value), width, out);
    }
    if (value < 0 || m > 1) return write_any_int_field(value, width, m, out);
    // The usual field: blanks, then the digits, or asterisks when they do
    // not fit. (0 with m = 0 is blanks only.)
    const auto magnitude = static_cast<std::uint32_t>(value);
    const std::size_t count = value == 0 && m == 0 ? 0 : digit_count(magnitude);
    if (count > width) {
        fill(out, width, '*');
        return;
    }
    write_digits(magnitude, count, out + width);
    fill_blanks(out, width - count);
}

// ---------------------------------------------------------------------------
// F field: output

namespace {

// Every float is a multiple of 2^-149, so 149 fraction digits are its whole
// exact expansion; the integer part of the largest float has 39 digits.
constexpr int exact_fraction_digits = 149;
constexpr std::size_t max_integer_digits = 39;
constexpr std::size_t max_exact_digits = max_integer_digits + exact_fraction_digits;

// The rounded magnitude of a value as digits without the point:
// digits[begin, begin + integer_count) is the integer part, the next
// fraction_count digits the fraction. The fraction goes on with zeros as far
// as the field wants them.
struct FixedDigits {
    char digits[1 + max_exact_digits] = {};  // digits[0] takes a carry out of the top
    std::size_t begin = 1;
    std::size_t integer_count = 0;
    std::size_t fraction_count = 0;

    const char* integer_part() const { return digits + begin; }
    const char* fraction_part() const { return digits + begin + integer_count; }
    std::size_t held() const { return integer_count + fraction_count; }
};

FixedDigits exact_digits(double magnitude) {
    // "ddd.ffff": at most 39 integer digits, the point, 149 fraction digits.
    char text[max_exact_digits + 1];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, magnitude,
                                         std::chars_format::fixed, exact_fraction_digits);
    FixedDigits result;
    char* const point = std::find(text, end, '.');
    // Neither can happen for the finite magnitude of a float.
    if (ec != std::errc{} || point == end) return result;
    result.integer_count = static_cast<std::size_t>(point - text);
    result.fraction_count = static_cast<std::size_t>(end - point - 1);
    char* out = std::copy(text, point, result.digits + result.begin);
    std::copy(point + 1, end, out);
    return result;
}

// Adds one unit in the last held digit; 9.99 becomes 10.00.
void increment_last_digit(FixedDigits& value) {
    std::size_t i = value.begin + value.held();
    while (i > value.begin) {
        --i;
        if (value.digits[i] != '9') {
            value.digits[i] = static_cast<char>(value.digits[i] + 1);
            return;
        }
        value.digits[i] = '0';
    }
    --value.begin;
    value.digits[value.begin] = '1';
    ++value.integer_count;
}

// Rounds half away from zero to d fraction digits. The digits are exact, so
// the first digit dropped decides alone: 5 and up rounds the magnitude up,
// whether or not the value is an exact tie (0.015625 -> 0.01563).
void round_to_fraction_digits(FixedDigits& value, std::size_t d) {
    if (d >= value.fraction_count) return;  // every exact digit is kept
    const bool round_up = value.fraction_part()[d] >= '5';
    value.fraction_count = d;
    if (round_up) increment_last_digit(value);
}

bool all_zeros(const FixedDigits& value) {
    const char* first = value.integer_part();
    return std::all_of(first, first + value.held(), [](char c) { return c == '0'; });
}

// Lays out "-iii.fff" right-justified in w columns, or w asterisks.
void write_fixed_text(const FixedDigits& value, bool minus, std::size_t w, std::size_t d,
                      char* out) {
    std::size_t integer_count = value.integer_count;
    const char* integer_part = value.integer_part();
    const std::size_t sign_count = minus ? 1u : 0u;
    std::size_t length = sign_count + integer_count + 1 + d;
    // A lone integer "0" is the one digit the field can do without.
    if (length > w && integer_count == 1 && integer_part[0] == '0') {
        integer_count = 0;
        --length;
    }
    if (length > w) {
        fill(out, w, '*');
        return;
    }
    const std::size_t padding = w - length;
    fill(out, padding, blank);
    char* next = out + padding;
    if (minus) *next++ = '-';
    next = std::copy(integer_part, integer_part + integer_count, next);
    *next++ = '.';
    const std::size_t fraction_held = std::min(d, value.fraction_count);
    next = std::copy(value.fraction_part(), value.fraction_part() + fraction_held, next);
    fill(next, d - fraction_held, '0');
}

}  // namespace

void write_real_field(float value, int w, int d, char* out) {
    if (w <= 0) return;
    const auto width = static_cast<std::size_t>(w);
    // No field text stands for an infinity or a NaN.
    if (!std::isfinite(value)) {
        fill(out, width, '*');
        return;
    }
    const double widened = value;  // exact
    const std::size_t fraction_digits = d > 0 ? static_cast<std::size_t>(d) : 0;
    FixedDigits digits = exact_digits(std::fabs(widened));
    round_to_fraction_digits(digits, fraction_digits);
    // -0.0 and a value rounded to zero are written without a sign.
    const bool minus = std::signbit(widened) && !all_zeros(digits);
    write_fixed_text(digits, minus, width, fraction_digits, out);
}

// ---------------------------------------------------------------------------
// F field: input

namespace {

// The significant digits of a decimal number and the power of ten that
// scales them: value = digits * 10^scale. Leading zeros are not kept. The
// buffer holds more digits than can ever decide the nearest double (767);
// beyond it digits are only counted, and a dropped nonzero digit leaves a
// final 1 so that the kept text still lies strictly between the same two
// doubles as the whole number.
class DecimalDigits {
public:
    void add_digit(char c, bool after_point) {
        if (count_ == 0 && c == '0') {
            if (after_point) --scale_;
            return;
        }
        if (count_ < max_kept_digits) {
            digits_[count_++] = c;
            if (after_point) --scale_;
            return;
        }
        if (!after_point) ++scale_;
        if (c != '0') dropped_nonzero_ = true;
    }

    void scale_by(std::int64_t power_of_ten) { scale_ += power_of_ten; }

    bool is_zero() const { return count_ == 0; }

    // Gives the nearest double to the number; false when the number lies
    // beyond the range of doubles, and `huge` then tells at which end.
    bool nearest_double(double& magnitude, bool& huge) {
        std::size_t count = count_;
        std::int64_t scale = scale_;
        if (dropped_nonzero_) {
            digits_[count++] = '1';
            --scale;
        }
        // Any scale past this bound is far outside the doubles either way.
        constexpr std::int64_t scale_bound = 10'000'000;
        scale = std::clamp(scale, -scale_bound, scale_bound);
        char* end = digits_ + count;
        *end++ = 'e';
        end = std::to_chars(end, digits_ + sizeof digits_, scale).ptr;
        const auto result = std::from_chars(digits_, end, magnitude);
        if (result.ec == std::errc{}) return true;
        huge = static_cast<std::int64_t>(count) + scale > 0;
        return false;
    }

private:
    static constexpr std::size_t max_kept_digits = 800;
    // The kept digits, a sticky digit, then "e" and the scale when converted.
    char digits_[max_kept_digits + 1 + 1 + 24] = {};
    std::size_t count_ = 0;
    std::int64_t scale_ = 0;
    bool dropped_nonzero_ = false;
};

enum class RangeCheck : std::uint8_t {
    fail_beyond_single,  // no exponent, an E exponent or a sign exponent
    infinity_beyond,     // a D or Q exponent
};

struct RealFieldText {
    bool negative = false;
    DecimalDigits digits;
    bool has_point = false;
    bool mantissa_has_digit = false;
    bool mantissa_has_blank = false;
    RangeCheck range_check = RangeCheck::fail_beyond_single;
};

bool is_exponent_letter(char c) {
    switch (c) {
        case 'E': case 'e': case 'D': case 'd': case 'Q': case 'q': return true;
        default: return false;
    }
}

// Digits, blanks and at most one point, up to the first other character.
bool scan_mantissa(std::string_view field, std::size_t& pos, RealFieldText& text) {
    for (; pos < field.size(); ++pos) {
        const char c = field[pos];
        if (c == blank) {
            text.mantissa_has_blank = true;
        } else if (c == '.') {
            if (text.has_point) return false;
            text.has_point = true;
        } else if (is_digit(c)) {
            text.mantissa_has_digit = true;
            text.digits.add_digit(c, text.has_point);
        } else {
            return true;
        }
    }
    return true;
}

// The exponent starts with a letter, optionally followed by a sign, or with
// a sign alone; its digits may be split by blanks. Without digits it counts
// as 0 when it holds a blank; a letter or sign with nothing after it in the
// field fails.
bool scan_exponent(std::string_view field, std::size_t& pos, RealFieldText& text,
                   std::int64_t& exponent) {
    exponent = 0;
    if (pos == field.size()) return true;
    bool sign_allowed = false;
    bool negative = false;
    const char start = field[pos];
    if (is_exponent_letter(start)) {
        sign_allowed = true;
        if (start != 'E' && start != 'e') text.range_check = RangeCheck::infinity_beyond;
    } else if (is_sign(start)) {
        negative = start == '-';
    } else {
        return false;
    }
    bool has_digit = false;
    bool has_blank = false;
    // Any exponent past this bound already puts every field value outside
    // the doubles; stopping there keeps a long exponent from wrapping.
    constexpr std::int64_t exponent_bound = 1'000'000;
    for (++pos; pos < field.size(); ++pos) {
        const char c = field[pos];
        if (c == blank) {
            has_blank = true;
        } else if (sign_allowed && is_sign(c)) {
            negative = c == '-';
            sign_allowed = false;
        } else if (is_digit(c)) {
            has_digit = true;
            sign_allowed = false;
            if (exponent < exponent_bound) exponent = exponent * 10 + digit_value(c);
        } else {
            return false;
        }
    }
    if (!has_digit && !has_blank) return false;
    if (negative) exponent = -exponent;
    return true;
}

RealFieldResult real_error(Report report) { return {0.0f, report}; }

RealFieldResult signed_result(bool negative, float magnitude) {
    return {negative ? -magnitude : magnitude, Report::none};
}

// Rounds a double to the nearest float. Converting a double beyond the
// float range is undefined in C++, so the IEEE rule for it is written out.
float nearest_float(double magnitude) {
    constexpr double largest = std::numeric_limits<float>::max();
    if (magnitude <= largest) return static_cast<float>(magnitude);
    // Halfway between the largest float and the next power of two, 2^128;
    // a tie goes to the even neighbour, which is infinity.
    const double overflow_threshold = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
    if (magnitude >= overflow_threshold) return std::numeric_limits<float>::infinity();
    return std::numeric_limits<float>::max();
}

RealFieldResult convert_to_single(RealFieldText& text) {
    if (text.digits.is_zero()) return signed_result(text.negative, 0.0f);
    const bool checked = text.range_check == RangeCheck::fail_beyond_single;
    double magnitude = 0.0;
    bool huge = false;
    if (!text.digits.nearest_double(magnitude, huge)) {
        if (!huge) return signed_result(text.negative, 0.0f);
        if (checked) return real_error(Report::real_range_exceeded);
        return signed_result(text.negative, std::numeric_limits<float>::infinity());
    }
    if (checked && magnitude > std::numeric_limits<float>::max())
        return real_error(Report::real_range_exceeded);
    return signed_result(text.negative, nearest_float(magnitude));
}

}  // namespace

RealFieldResult read_real_field(std::string_view field, int d) {
    std::size_t pos = first_non_blank(field);
    if (pos == field.size()) return {0.0f, Report::none};
    RealFieldText text;
    if (is_sign(field[pos])) {
        text.negative = field[pos] == '-';
        ++pos;
    }
    std::int64_t exponent = 0;
    if (!scan_mantissa(field, pos, text) || !scan_exponent(field, pos, text, exponent))
        return real_error(Report::bad_character);
    // The first column is not blank, so a mantissa with neither a digit nor
    // a blank leaves a sign, a point or an exponent standing alone.
    if (!text.mantissa_has_digit && !text.mantissa_has_blank)
        return real_error(Report::bad_character);
    // Without a written point the last d digits are the fraction.
    if (!text.has_point) text.digits.scale_by(-static_cast<std::int64_t>(d));
    text.digits.scale_by(exponent);
    return convert_to_single(text);
}

}  // namespace record_io
