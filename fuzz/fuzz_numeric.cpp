// Fuzz harness of the I and F field conversions.
//
// The first byte chooses the conversion, the next two its width and digit
// count, the rest is the field or the value. Every output field is exactly w
// bytes and equals the field worked out here by other means (the decimal
// expansion from the C library's printf, rounded by hand); every input field
// reads as a reference reading of the same text says, or fails with one of
// the reports a numeric field may give; a value read from an I field
// written back in the same width fits; and any float written with all its
// fraction digits reads back as itself.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "record_io/numeric.h"
#include "tests/support/numeric_fields.h"

namespace {

using record_io::Report;
using study_fuzz::check;
using study_fuzz::shown;

constexpr char guard = '\x7f';
constexpr std::size_t guard_size = 8;

// Calls `write` on a buffer of w bytes between guard bytes and returns the
// w bytes, after checking that nothing outside them was touched.
template <typename Write>
std::string written_field(int w, Write write) {
    const auto width = static_cast<std::size_t>(w);
    std::vector<char> buffer(width + 2 * guard_size, guard);
    write(buffer.data() + guard_size);
    for (std::size_t i = 0; i < guard_size; ++i) {
        check(buffer[i] == guard && buffer[guard_size + width + i] == guard,
              "an output field wrote outside its w bytes");
    }
    return {buffer.data() + guard_size, width};
}

bool all_asterisks(const std::string& field) {
    return field.find_first_not_of('*') == std::string::npos;
}

// --- references, straight from the field rules ------------------------------------------

// The report a reading of the reference stands for.
Report report_of(study_support::FieldError error) {
    switch (error) {
        case study_support::FieldError::none: return Report::none;
        case study_support::FieldError::bad_character: return Report::bad_character;
        case study_support::FieldError::integer_overflow: return Report::integer_overflow;
    }
    return Report::none;
}

std::string reference_write_int(std::int32_t value, int w, int m) {
    const auto width = static_cast<std::size_t>(w);
    if (value == 0 && m == 0) return std::string(width, ' ');
    const long long wide = value;
    const std::string digits = std::to_string(wide < 0 ? -wide : wide);
    const std::size_t k = std::max(static_cast<std::size_t>(m), digits.size());
    std::string text = (value < 0 ? "-" : "") + std::string(k - digits.size(), '0') + digits;
    if (text.size() > width) return std::string(width, '*');
    return std::string(width - text.size(), ' ') + text;
}

std::string reference_write_real(float value, int w, int d) {
    const auto width = static_cast<std::size_t>(w);
    const auto fraction = static_cast<std::size_t>(d);
    if (!std::isfinite(value)) return std::string(width, '*');
    // The exact decimal expansion of the widened value: a float needs at
    // most 149 fraction digits.
    std::vector<char> buffer(512);
    const int length = std::snprintf(buffer.data(), buffer.size(), "%.160f",
                                     std::fabs(static_cast<double>(value)));
    std::string exact(buffer.data(), static_cast<std::size_t>(length));
    const auto point = exact.find('.');
    std::string digits = exact.substr(0, point) + exact.substr(point + 1);
    std::size_t integer_count = point;
    // Keep `fraction` digits; the first one dropped decides, half away from zero.
    const std::size_t kept = integer_count + fraction;
    const bool up = kept < digits.size() && digits[kept] >= '5';
    digits.resize(kept, '0');
    if (up) {
        std::size_t i = kept;
        while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
        if (i == 0) {
            digits.insert(digits.begin(), '1');
            ++integer_count;
        } else {
            ++digits[i - 1];
        }
    }
    std::string integer = digits.substr(0, integer_count);
    integer.erase(0,
                  std::min(integer.find_first_not_of('0'), integer.size() - 1));  // one "0" stays
    const bool zero = digits.find_first_not_of('0') == std::string::npos;
    const std::string sign = std::signbit(value) && !zero ? "-" : "";
    std::string text = sign + integer + "." + digits.substr(integer_count);
    if (text.size() > width && integer == "0") text = sign + "." + digits.substr(integer_count);
    if (text.size() > width) return std::string(width, '*');
    return std::string(width - text.size(), ' ') + text;
}

struct RealReading {
    float value = 0;
    Report error = Report::none;
};

// The fields without an exponent: a sign first, then digits, blanks and one
// point. Returns nothing for any other field.
std::optional<RealReading> reference_read_real(std::string_view field, int d) {
    std::size_t pos = field.find_first_not_of(' ');
    if (pos == std::string_view::npos) return RealReading{};
    bool negative = false;
    if (field[pos] == '+' || field[pos] == '-') {
        negative = field[pos] == '-';
        ++pos;
    }
    std::string mantissa;
    bool point = false;
    bool blank = false;
    for (; pos < field.size(); ++pos) {
        const char c = field[pos];
        if (c == ' ') {
            blank = true;
        } else if (c == '.') {
            if (point) return RealReading{0, Report::bad_character};
            point = true;
            mantissa += c;
        } else if (c >= '0' && c <= '9') {
            mantissa += c;
        } else {
            return std::nullopt;
        }
    }
    const bool digit = mantissa.find_first_of("0123456789") != std::string::npos;
    if (!digit) {
        if (!blank) return RealReading{0, Report::bad_character};
        return RealReading{negative ? -0.0f : 0.0f, Report::none};
    }
    std::string text = mantissa;
    if (!point) text += "e-" + std::to_string(d);
    const double magnitude = std::strtod(text.c_str(), nullptr);
    if (magnitude > FLT_MAX) return RealReading{0, Report::real_range_exceeded};
    const auto single = static_cast<float>(magnitude);
    return RealReading{negative ? -single : single, Report::none};
}

bool same_real(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

std::string bits_of(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    char text[32];
    std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(bits));
    return text;
}

// --- the checks ------------------------------------------------------------------------

// Any finite float written with all its fraction digits reads back as itself.
void check_exact_round_trip(float value) {
    if (!std::isfinite(value)) return;
    const std::string field = written_field(
        256, [value](char* out) { record_io::write_real_field(value, 256, 150, out); });
    check(!all_asterisks(field), "F256.150 does not fit a float", [&] { return bits_of(value); });
    const record_io::RealFieldResult back = record_io::read_real_field(field, 150);
    check(back.error == Report::none && back.value == value,
          "a float written exactly does not read back as itself",
          [&] { return bits_of(value) + " " + field; });
}

void check_read_int(std::string_view field) {
    const record_io::IntFieldResult got = record_io::read_int_field(field);
    const study_support::IntReading expected = study_support::read_i_field(field);
    check(got.error == report_of(expected.error) &&
              (got.error != Report::none || got.value == expected.value),
          "I field read", [&] { return shown(field); });
    if (got.error != Report::none) return;
    const int w = static_cast<int>(field.size());
    const std::string back =
        written_field(w, [&](char* out) { record_io::write_int_field(got.value, w, 1, out); });
    check(!all_asterisks(back), "a value read from an I field does not fit it again",
          [&] { return shown(field); });
    const record_io::IntFieldResult again = record_io::read_int_field(back);
    check(again.error == Report::none && again.value == got.value, "I field round trip",
          [&] { return shown(field) + " " + shown(back); });
}

void check_write_int(std::int32_t value, int w, int m) {
    const std::string field =
        written_field(w, [&](char* out) { record_io::write_int_field(value, w, m, out); });
    const std::string expected = reference_write_int(value, w, m);
    check(field == expected, "I field written", [&] {
        return std::to_string(value) + " I" + std::to_string(w) + "." + std::to_string(m) +
               " gives " + shown(field) + ", not " + shown(expected);
    });
    if (all_asterisks(field)) return;
    const record_io::IntFieldResult back = record_io::read_int_field(field);
    check(back.error == Report::none && back.value == value, "I field written reads back otherwise",
          [&] { return shown(field); });
}

void check_write_real(float value, int w, int d) {
    const std::string field =
        written_field(w, [&](char* out) { record_io::write_real_field(value, w, d, out); });
    const std::string expected = reference_write_real(value, w, d);
    check(field == expected, "F field written", [&] {
        return bits_of(value) + " F" + std::to_string(w) + "." + std::to_string(d) + " gives " +
               shown(field) + ", not " + shown(expected);
    });
    if (!all_asterisks(field)) {
        const record_io::RealFieldResult back = record_io::read_real_field(field, d);
        const std::optional<RealReading> reference = reference_read_real(field, d);
        check(reference.has_value() && back.error == reference->error &&
                  same_real(back.value, reference->value),
              "F field written reads back otherwise", [&] { return shown(field); });
    }
    check_exact_round_trip(value);
}

void check_read_real(std::string_view field, int d) {
    const record_io::RealFieldResult got = record_io::read_real_field(field, d);
    check(got.error == Report::none || got.error == Report::bad_character ||
              got.error == Report::real_range_exceeded,
          "a report an F field may not give", [&] { return shown(field); });
    if (got.error == Report::none && !std::isinf(got.value)) {
        check(!std::isnan(got.value), "an F field read as NaN", [&] { return shown(field); });
    }
    if (const std::optional<RealReading> expected = reference_read_real(field, d)) {
        check(got.error == expected->error &&
                  (got.error != Report::none || same_real(got.value, expected->value)),
              "F field read", [&] { return shown(field) + " with d = " + std::to_string(d); });
    }
    if (got.error == Report::none) check_exact_round_trip(got.value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::uint8_t conversion = data[0] % 4;
    const int w = 1 + data[1];  // 1 to 256
    const int digits = data[2] % (w + 1);
    const std::string_view rest(reinterpret_cast<const char*>(data + 3), size - 3);
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < 4 && i < rest.size(); ++i) {
        bits = bits << 8 | static_cast<std::uint8_t>(rest[i]);
    }
    switch (conversion) {
        case 0:
            if (!rest.empty()) check_read_int(rest.substr(0, 256));
            break;
        case 1: check_write_int(static_cast<std::int32_t>(bits), w, digits); break;
        case 2: {
            float value = 0;
            std::memcpy(&value, &bits, sizeof value);
            check_write_real(value, w, digits);
            break;
        }
        default:
            if (!rest.empty()) check_read_real(rest.substr(0, 256), data[1] % 11);
            break;
    }
    return 0;
}
