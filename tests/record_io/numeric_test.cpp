// I and F field conversions: tables of exact field bytes, and properties
// checked against an exact big-integer reference.
#include "record_io/numeric.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/numeric_fields.h"

namespace record_io {
namespace {

constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();
constexpr float float_max = std::numeric_limits<float>::max();
constexpr float float_min = std::numeric_limits<float>::min();
constexpr float denorm_min = std::numeric_limits<float>::denorm_min();
constexpr float infinity = std::numeric_limits<float>::infinity();

// The output buffer is exactly w bytes, so AddressSanitizer catches any
// write past the field.
std::string write_int(std::int32_t value, int w, int m) {
    std::vector<char> out(static_cast<std::size_t>(w), '?');
    write_int_field(value, w, m, out.data());
    return {out.begin(), out.end()};
}

std::string write_real(float value, int w, int d) {
    std::vector<char> out(static_cast<std::size_t>(w), '?');
    write_real_field(value, w, d, out.data());
    return {out.begin(), out.end()};
}

// Floats compare by bit pattern, so -0.0 and 0.0 differ.
std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

std::string repeated(char c, std::size_t count) { return std::string(count, c); }

// ---------------------------------------------------------------------------
// I field

struct IntWriteCase {
    std::int32_t value;
    int w;
    int m;
    std::string_view expected;
};

TEST(WriteIntField, GivesExactFieldBytes) {
    const IntWriteCase cases[] = {
        {42, 5, 1, "   42"},
        {7, 2, 1, " 7"},
        {123, 2, 1, "**"},
        {10, 1, 1, "*"},
        {-1234, 5, 1, "-1234"},
        {-1234, 4, 1, "****"},
        {0, 5, 1, "    0"},
        {9, 1, 1, "9"},
        {-1, 1, 1, "*"},
        {-1, 2, 1, "-1"},
        // m digits at least; m = 0 leaves the value 0 out altogether.
        {0, 5, 0, "     "},
        {0, 1, 0, " "},
        {5, 5, 0, "    5"},
        {0, 5, 3, "  000"},
        {42, 5, 4, " 0042"},
        {42, 4, 4, "0042"},
        {-42, 5, 4, "-0042"},
        {-42, 4, 4, "****"},
        {12345, 5, 2, "12345"},
        {123456, 5, 2, "*****"},
        // The limits of the item.
        {int_max, 10, 1, "2147483647"},
        {int_max, 9, 1, "*********"},
        {int_min, 11, 1, "-2147483648"},
        {int_min, 10, 1, "**********"},
        {int_min, 14, 12, " -002147483648"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(write_int(c.value, c.w, c.m), c.expected)
            << "I" << c.w << "." << c.m << " of " << c.value;
    }
}

TEST(WriteIntField, FillsTheWidestField) {
    EXPECT_EQ(write_int(1, 256, 256), repeated('0', 255) + "1");
    EXPECT_EQ(write_int(-1, 256, 255), "-" + repeated('0', 254) + "1");
    EXPECT_EQ(write_int(-1, 256, 256), repeated('*', 256));
    EXPECT_EQ(write_int(int_min, 256, 1), repeated(' ', 245) + "-2147483648");
    EXPECT_EQ(write_int(0, 256, 0), repeated(' ', 256));
}

struct IntReadCase {
    std::string_view field;
    std::int32_t expected;
};

TEST(ReadIntField, ReadsDigitsIgnoringBlanks) {
    const IntReadCase cases[] = {
        {" 5", 5},      {"5 ", 5},       {"05", 5},       {"  ", 0},
        {"", 0},        {"   -7", -7},   {"  -7 ", -7},   {"  12", 12},
        {"12  ", 12},   {"1 2", 12},     {" +12", 12},    {"- 1 2", -12},
        {"-0", 0},      {"+0", 0},       {"0", 0},        {"0000000000000000042", 42},
        {"2147483647", int_max},         {"-2147483648", int_min},
        {" - 2 1 4 7 4 8 3 6 4 8", int_min},
    };
    for (const auto& c : cases) {
        const IntFieldResult result = read_int_field(c.field);
        EXPECT_TRUE(result) << '"' << c.field << '"';
        EXPECT_EQ(result.value, c.expected) << '"' << c.field << '"';
    }
}

struct FieldErrorCase {
    std::string_view field;
    Report expected;
};

TEST(ReadIntField, FailsOnBadCharacterAndOverflow) {
    const FieldErrorCase cases[] = {
        {"12a  ", Report::bad_character},
        {"-    ", Report::bad_character},
        {"    +", Report::bad_character},
        {"-", Report::bad_character},
        {"1-", Report::bad_character},
        {"--1", Report::bad_character},
        {"+-1", Report::bad_character},
        {"1.0", Report::bad_character},
        {"1,0", Report::bad_character},
        {"1e2", Report::bad_character},
        {"\t1", Report::bad_character},
        // A bad character is found before the size of the number matters.
        {"99999999999a", Report::bad_character},
        {"2147483648", Report::integer_overflow},
        {"-2147483649", Report::integer_overflow},
        {"99999999999999999999999999", Report::integer_overflow},
        {"18446744073709551617", Report::integer_overflow},  // 2^64 + 1
    };
    for (const auto& c : cases) {
        const IntFieldResult result = read_int_field(c.field);
        EXPECT_FALSE(result) << '"' << c.field << '"';
        EXPECT_EQ(result.error, c.expected) << '"' << c.field << '"';
    }
}

TEST(ReadIntField, ReadsTheWidestField) {
    EXPECT_EQ(read_int_field(repeated(' ', 250) + "123   ").value, 123);
    EXPECT_EQ(read_int_field(repeated('0', 255) + "7").value, 7);
    EXPECT_EQ(read_int_field("-" + repeated('0', 245) + "2147483648").value, int_min);
    EXPECT_EQ(read_int_field(repeated('9', 256)).error, Report::integer_overflow);
}

// The field bytes of Iw.m as the rules give them, from the value's decimal
// digits.
std::string int_field_by_the_rules(std::int32_t value, int w, int m) {
    const auto width = static_cast<std::size_t>(w);
    if (value == 0 && m == 0) return repeated(' ', width);
    const std::int64_t wide = value;
    const std::string digits = std::to_string(wide < 0 ? -wide : wide);
    const std::size_t count = std::max(digits.size(), static_cast<std::size_t>(m));
    const std::string text = (value < 0 ? "-" : "") + repeated('0', count - digits.size()) + digits;
    return text.size() > width ? repeated('*', width) : repeated(' ', width - text.size()) + text;
}

// Every width a 32-bit value may need, minimum counts of digits from none
// to the width, and the values around every power of ten: the narrow
// fields written at once and the others alike.
TEST(IntFieldProperty, WrittenFieldsFollowTheRulesAroundEveryPowerOfTen) {
    std::vector<std::int32_t> values = {0, int_max, int_max - 1, int_min, int_min + 1};
    for (std::int64_t power = 1; power <= 1000000000; power *= 10) {
        for (const std::int64_t near : {power - 1, power, power + 1}) {
            values.push_back(static_cast<std::int32_t>(near));
            values.push_back(static_cast<std::int32_t>(-near));
        }
    }
    for (int w = 1; w <= 12; ++w) {
        for (const int m : {0, 1, 2, w / 2, w}) {
            for (const std::int32_t value : values) {
                ASSERT_EQ(write_int(value, w, m), int_field_by_the_rules(value, w, m))
                    << "I" << w << "." << m << " of " << value;
            }
        }
    }
}

// The division by 100 that the digits are written with, in a multiply
// and a shift: every number below two million, those around each multiple
// of 100 at the top of the 32-bit range, and a sample between.
TEST(IntFieldProperty, TheDivisionBy100IsExactForEvery32BitNumber) {
    std::vector<std::uint32_t> numbers;
    for (std::uint32_t n = 0; n < 2000000; ++n) numbers.push_back(n);
    for (std::uint64_t n = 0xFFFFFFFFU - 20000; n <= 0xFFFFFFFFU; ++n) numbers.push_back(static_cast<std::uint32_t>(n));
    std::mt19937 random(100);
    for (int sample = 0; sample < 1000000; ++sample) numbers.push_back(static_cast<std::uint32_t>(random()));
    for (const std::uint32_t n : numbers) {
        const record_io::detail::Hundreds split = record_io::detail::divided_by_100(n);
        ASSERT_EQ(split.quotient, n / 100) << n;
        ASSERT_EQ(split.last_two, n % 100) << n;
    }
}

// Every field of up to five columns of blanks, digits, signs and another
// byte, read as the reference reads it: the usual fields taken the short
// way and the others the whole way alike.
TEST(IntFieldProperty, ShortFieldsAreReadAsTheReferenceReadsThem) {
    const std::string_view bytes = " 0159-+x";
    for (std::size_t w = 0; w <= 5; ++w) {
        std::size_t combinations = 1;
        for (std::size_t i = 0; i < w; ++i) combinations *= bytes.size();
        for (std::size_t pick = 0; pick < combinations; ++pick) {
            std::string field;
            for (std::size_t rest = pick; field.size() < w; rest /= bytes.size()) {
                field += bytes[rest % bytes.size()];
            }
            const IntFieldResult got = read_int_field(field);
            const study_support::IntReading expected = study_support::read_i_field(field);
            const Report expected_error = expected.error == study_support::FieldError::none
                                              ? Report::none
                                              : Report::bad_character;
            ASSERT_EQ(got.error, expected_error) << '"' << field << '"';
            if (got) {
                ASSERT_EQ(got.value, expected.value) << '"' << field << '"';
            }
        }
    }
}

// Whatever an I field of w columns holds, its value written back in w
// columns fits: the digits lose their leading zeros, the sign only its "+".
TEST(IntFieldProperty, ValueReadFromWColumnsFitsWColumns) {
    std::mt19937 random(12345);
    const std::string_view digits = "0123456789";
    int checked = 0;
    for (int round = 0; round < 20000; ++round) {
        const int w = 1 + static_cast<int>(random() % 12);
        std::string field;
        while (field.size() < static_cast<std::size_t>(w) && random() % 3 == 0) field += ' ';
        if (field.size() < static_cast<std::size_t>(w) && random() % 2 == 0)
            field += random() % 2 == 0 ? '-' : '+';
        while (field.size() < static_cast<std::size_t>(w))
            field += random() % 4 == 0 ? ' ' : digits[random() % 10];
        const IntFieldResult read = read_int_field(field);
        if (!read) continue;
        ++checked;
        const std::string written = write_int(read.value, w, 1);
        ASSERT_EQ(written.find('*'), std::string::npos) << '"' << field << '"';
        ASSERT_EQ(read_int_field(written).value, read.value) << '"' << field << '"';
    }
    EXPECT_GT(checked, 10000);
}

// The ways of the planned items: a field read as a word (with other bytes
// after it in the record) and a narrow field written without the general
// checks give what the general conversions give, for every field of up to
// five columns of blanks, digits, signs and another byte and for sampled
// wider ones.
TEST(IntFieldProperty, TheWaysOfThePlannedItemsAgreeWithTheFieldWays) {
    const std::string_view bytes = " 0159-+x";
    std::mt19937 random(2026);
    const auto agrees = [](const std::string& field) {
        const std::string record = field + "7 -x+9 0";  // what follows the field in its record
        const IntFieldResult word = read_int_word(record.data(), field.size());
        const IntFieldResult general = read_int_field(field);
        ASSERT_EQ(word.error, general.error) << '"' << field << '"';
        ASSERT_EQ(word.value, general.value) << '"' << field << '"';
    };
    for (std::size_t w = 1; w <= 8; ++w) {
        std::size_t combinations = 1;
        for (std::size_t i = 0; i < w; ++i) combinations *= bytes.size();
        const std::size_t picks = std::min<std::size_t>(combinations, 40000);
        for (std::size_t pick = 0; pick < picks; ++pick) {
            std::string field;
            for (std::size_t rest = picks == combinations ? pick : random(); field.size() < w; rest /= bytes.size()) {
                field += bytes[rest % bytes.size()];
            }
            agrees(field);
        }
    }
    for (std::size_t w = 1; w <= 8; ++w) {
        std::uint32_t limit = 1;
        for (std::size_t i = 0; i < w; ++i) limit *= 10;
        std::vector<std::uint32_t> values = {0, 1, limit - 1, limit / 10, limit / 10 - 1};
        for (int sample = 0; sample < 2000; ++sample) values.push_back(static_cast<std::uint32_t>(random() % limit));
        for (const std::uint32_t value : values) {
            std::vector<char> out(w, '?');
            write_narrow_int_field(value, w, out.data());
            ASSERT_EQ(std::string(out.begin(), out.end()), write_int(static_cast<std::int32_t>(value), static_cast<int>(w), 1))
                << "I" << w << " of " << value;
        }
    }
}

// ---------------------------------------------------------------------------
// F field: output

struct RealWriteCase {
    float value;
    int w;
    int d;
    std::string_view expected;
};

TEST(WriteRealField, GivesExactFieldBytes) {
    const RealWriteCase cases[] = {
        {5.0f, 10, 5, "   5.00000"},
        {0.125f, 10, 5, "   0.12500"},
        {-2.5f, 10, 5, "  -2.50000"},
        {1234.0f, 10, 5, "1234.00000"},
        {12345.0f, 10, 5, "**********"},
        {-1234.0f, 10, 5, "**********"},
        {-0.000001f, 10, 5, "   0.00000"},
        {0.5f, 6, 5, ".50000"},
        {-0.5f, 7, 5, "-.50000"},
        {999.0f, 10, 5, " 999.00000"},
        {0.1f, 10, 5, "   0.10000"},
        {0.015625f, 10, 5, "   0.01563"},
        {99999.0f, 10, 5, "**********"},
        // Exact ties round away from zero.
        {0.015625f, 7, 5, "0.01563"},
        {-0.015625f, 8, 5, "-0.01563"},
        {0.125f, 5, 2, " 0.13"},
        {-0.125f, 5, 2, "-0.13"},
        {0.0625f, 5, 3, "0.063"},
        {0.25f, 4, 1, " 0.3"},
        {2.5f, 2, 0, "3."},
        {1.5f, 2, 0, "2."},
        {0.5f, 2, 0, "1."},
        {-0.5f, 3, 0, "-1."},
        // The exact binary value decides, not its shortest decimal text.
        {0.15f, 3, 1, "0.2"},     // 0.1500000059604644775390625
        {0.35f, 3, 1, "0.3"},     // 0.3499999940395355224609375
        {2.675f, 4, 2, "2.67"},   // 2.6749999523162841796875
        {1.005f, 4, 2, "1.00"},   // 1.00499999523162841796875
        {-0.005f, 5, 2, " 0.00"}, // -0.004999999888241291046142578125
        {-0.0050001f, 5, 2, "-0.01"},
        // A carry that adds an integer digit.
        {9.9999f, 5, 2, "10.00"},
        {99.995f, 6, 2, "100.00"},  // 99.99500274658203125
        {99.995f, 5, 2, "*****"},
        {0.96f, 3, 1, "1.0"},
        {-0.96f, 4, 1, "-1.0"},
        // The integer "0" goes only when the text is too long.
        {0.5f, 3, 1, "0.5"},
        {0.5f, 2, 1, ".5"},
        {-0.5f, 3, 1, "-.5"},
        {-0.5f, 2, 1, "**"},
        {0.0f, 5, 3, "0.000"},
        {0.0f, 4, 3, ".000"},
        {0.0f, 1, 1, "*"},
        {1.5f, 2, 1, "**"},
        {0.4f, 2, 0, "0."},
        {0.4f, 1, 0, "."},
        {0.0f, 1, 0, "."},
        {-0.4f, 2, 0, "0."},
        {-0.6f, 3, 0, "-1."},
        {-0.6f, 2, 0, "**"},
        {5.0f, 1, 0, "*"},
        // Negative zero and values that round to zero carry no sign.
        {-0.0f, 5, 2, " 0.00"},
        {-0.0f, 1, 0, "."},
        {-denorm_min, 7, 5, "0.00000"},
        {denorm_min, 7, 5, "0.00000"},
        // The largest value has 39 integer digits.
        {float_max, 41, 0, " 340282346638528859811704183484516925440."},
        {-float_max, 42, 1, "-340282346638528859811704183484516925440.0"},
        // No field text stands for an infinity or a NaN.
        {infinity, 10, 1, "**********"},
        {-infinity, 10, 1, "**********"},
        {std::numeric_limits<float>::quiet_NaN(), 10, 0, "**********"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(write_real(c.value, c.w, c.d), c.expected)
            << "F" << c.w << "." << c.d << " of " << c.value;
    }
}

TEST(WriteRealField, FillsTheWidestField) {
    const std::string max_digits = "340282346638528859811704183484516925440";
    EXPECT_EQ(write_real(float_max, 39, 0), repeated('*', 39));
    EXPECT_EQ(write_real(-float_max, 256, 215), "-" + max_digits + "." + repeated('0', 215));
    EXPECT_EQ(write_real(-float_max, 256, 216), repeated('*', 256));
    EXPECT_EQ(write_real(float_max, 256, 256), repeated('*', 256));
    EXPECT_EQ(write_real(0.5f, 256, 255), ".5" + repeated('0', 254));
    EXPECT_EQ(write_real(0.5f, 256, 256), repeated('*', 256));
    EXPECT_EQ(write_real(0.0f, 256, 255), "." + repeated('0', 255));
    // The smallest value has 149 exact fraction digits; the rest are zeros.
    const std::string smallest =
        "0.00000000000000000000000000000000000000000000140129846432481707092372958328991613128"
        "026194187651577175706828388979108268586060148663818836212158203125";
    EXPECT_EQ(write_real(denorm_min, 151, 149), smallest);
    EXPECT_EQ(write_real(denorm_min, 256, 254), smallest + repeated('0', 105));
    EXPECT_EQ(write_real(denorm_min, 256, 255), "." + smallest.substr(2) + repeated('0', 106));
}

// An unsigned integer in base 2^32, least significant limb first, with just
// what the reference below needs. Fixed storage keeps the reference fast:
// the largest number it meets, 2^24 * 2^104 * 10^256, has 31 limbs.
class BigUnsigned {
public:
    explicit BigUnsigned(std::uint32_t value) {
        limbs_[0] = value;
        count_ = value != 0 ? 1 : 0;
    }

    void multiply_add(std::uint32_t factor, std::uint32_t addend) {
        std::uint64_t carry = addend;
        for (std::size_t i = 0; i < count_; ++i) {
            const std::uint64_t product = std::uint64_t{limbs_[i]} * factor + carry;
            limbs_[i] = static_cast<std::uint32_t>(product);
            carry = product >> 32;
        }
        if (carry != 0) limbs_.at(count_++) = static_cast<std::uint32_t>(carry);
    }

    void shift_left(unsigned count) {
        for (; count >= 31; count -= 31) multiply_add(1u << 31, 0);
        multiply_add(1u << count, 0);
    }

    void shift_right(unsigned count) {
        for (; count >= 31; count -= 31) divide(1u << 31);
        divide(1u << count);
    }

    bool bit(unsigned index) const {
        const std::size_t limb = index / 32;
        return limb < count_ && ((limbs_[limb] >> (index % 32)) & 1u) != 0;
    }

    bool is_zero() const { return count_ == 0; }

    // Decimal digits, without leading zeros.
    std::string decimal() const {
        BigUnsigned rest = *this;
        std::string reversed;
        do {
            std::uint32_t chunk = rest.divide(1'000'000'000);
            for (int i = 0; i < 9; ++i, chunk /= 10) reversed += static_cast<char>('0' + chunk % 10);
        } while (!rest.is_zero());
        while (reversed.size() > 1 && reversed.back() == '0') reversed.pop_back();
        return {reversed.rbegin(), reversed.rend()};
    }

private:
    // Divides in place; returns the remainder.
    std::uint32_t divide(std::uint32_t divisor) {
        std::uint64_t remainder = 0;
        for (std::size_t i = count_; i-- > 0;) {
            const std::uint64_t current = (remainder << 32) | limbs_[i];
            limbs_[i] = static_cast<std::uint32_t>(current / divisor);
            remainder = current % divisor;
        }
        while (count_ > 0 && limbs_[count_ - 1] == 0) --count_;
        return static_cast<std::uint32_t>(remainder);
    }

    std::array<std::uint32_t, 34> limbs_{};
    std::size_t count_ = 0;
};

// Fw.d of a float computed without any floating-point arithmetic: the float
// is mantissa * 2^exponent, so |value| * 10^d rounded half up is an integer
// computation.
std::string reference_fixed(float value, int w, int d) {
    const std::uint32_t pattern = bits(value);
    const bool negative = (pattern >> 31) != 0;
    const std::uint32_t biased_exponent = (pattern >> 23) & 0xffu;
    const std::uint32_t fraction = pattern & 0x7fffffu;
    const std::uint32_t mantissa = biased_exponent == 0 ? fraction : fraction | 0x800000u;
    const int exponent = (biased_exponent == 0 ? 1 : static_cast<int>(biased_exponent)) - 150;

    BigUnsigned scaled(mantissa);
    for (int i = 0; i < d; ++i) scaled.multiply_add(10, 0);
    if (exponent >= 0) {
        scaled.shift_left(static_cast<unsigned>(exponent));
    } else {
        const auto shift = static_cast<unsigned>(-exponent);
        const bool half_or_more = scaled.bit(shift - 1);
        scaled.shift_right(shift);
        if (half_or_more) scaled.multiply_add(1, 1);
    }

    std::string digits = scaled.decimal();
    const auto fraction_digits = static_cast<std::size_t>(d);
    if (digits.size() < fraction_digits + 1)
        digits.insert(0, fraction_digits + 1 - digits.size(), '0');
    std::string text = negative && !scaled.is_zero() ? "-" : "";
    const std::size_t integer_digits = digits.size() - fraction_digits;
    const auto width = static_cast<std::size_t>(w);
    const bool drop_zero = text.size() + digits.size() + 1 > width && integer_digits == 1 &&
                           digits[0] == '0';
    text.append(digits, drop_zero ? 1 : 0, integer_digits - (drop_zero ? 1 : 0));
    text += '.';
    text.append(digits, integer_digits);
    if (text.size() > width) return repeated('*', width);
    return text.insert(0, width - text.size(), ' ');
}

TEST(RealFieldProperty, SampledFloatsMatchTheExactReference) {
    for (std::uint64_t pattern = 0; pattern <= 0xffffffffu; pattern += 65537) {
        const float value = std::bit_cast<float>(static_cast<std::uint32_t>(pattern));
        if (!std::isfinite(value)) continue;
        ASSERT_EQ(write_real(value, 64, 9), reference_fixed(value, 64, 9))
            << "pattern " << std::hex << pattern;
    }
}

TEST(RealFieldProperty, EdgeValuesMatchTheReferenceForEveryD) {
    const float values[] = {0.0f,      -0.0f,      denorm_min, -denorm_min, float_min,
                            float_max, -float_max, 0.1f,       1.0f / 3.0f, -0.015625f,
                            2.5f,      99.995f,    16777216.0f, -1e10f};
    for (const float value : values) {
        for (int d = 0; d <= 256; ++d) {
            ASSERT_EQ(write_real(value, 256, d), reference_fixed(value, 256, d))
                << "F256." << d << " of " << value;
        }
    }
}

// ---------------------------------------------------------------------------
// F field: input

struct RealReadCase {
    std::string_view field;
    int d;
    float expected;
};

// What the field text means: the nearest double, then the nearest float.
float via_double(double value) { return static_cast<float>(value); }

TEST(ReadRealField, ReadsValues) {
    const RealReadCase cases[] = {
        {"5         ", 0, 5.0f},
        {"13        ", 0, 13.0f},
        {"999       ", 0, 999.0f},
        {"1.5       ", 0, 1.5f},
        {"-3        ", 0, -3.0f},
        {"1E3       ", 0, 1000.0f},
        {"          ", 0, 0.0f},
        {"0.25      ", 0, 0.25f},
        {"25        ", 0, 25.0f},
        {"1.5E2     ", 0, 150.0f},
        {"1.5D2     ", 0, 150.0f},
        {"1.5+2     ", 0, 150.0f},
        {"    0.1   ", 0, 0.1f},
        {"", 0, 0.0f},
        // Blanks are ignored after the first non-blank column.
        {"  1 2 . 5 ", 0, 12.5f},
        {"- 5       ", 0, -5.0f},
        {"+1.5      ", 0, 1.5f},
        {"1.5E 2    ", 0, 150.0f},
        {"1.5E - 2  ", 0, via_double(0.015)},
        {"1 E 1 0   ", 0, 1e10f},
        // An exponent marker followed by blanks only is the exponent 0.
        {"1.5E      ", 0, 1.5f},
        {"1E+ ", 0, 1.0f},
        {"1+ ", 0, 1.0f},
        // Every exponent form, either case.
        {"1e2", 0, 100.0f},
        {"1d2", 0, 100.0f},
        {"1q2", 0, 100.0f},
        {"1Q2", 0, 100.0f},
        {"1.5-2", 0, via_double(0.015)},
        {"1.5e-2", 0, via_double(0.015)},
        {"-1.5-2", 0, via_double(-0.015)},
        // Without a point the last d digits are the fraction.
        {"125", 2, 1.25f},
        {"  1 2 5", 2, 1.25f},
        {"5", 2, 0.05f},
        {"-5", 3, via_double(-0.005)},
        {"125E1", 2, 12.5f},
        {"1.5", 2, 1.5f},
        {"1234567890", 10, via_double(0.123456789)},
        // A mantissa with a blank but no digit is 0.
        {"-         ", 0, -0.0f},
        {"+ ", 0, 0.0f},
        {".         ", 0, 0.0f},
        {"-.  ", 0, -0.0f},
        {"- E5", 0, -0.0f},
        // The ends of the single-precision range.
        {"340282346638528859811704183484516925440", 0, float_max},
        {"-3.40282346638528859811704183484516925440E38", 0, -float_max},
        {"1.17549435E-38", 0, float_min},
        {"1E-45", 0, denorm_min},
        {"-1E-45", 0, -denorm_min},
        {"1E-46", 0, 0.0f},
        {"1E-50", 0, 0.0f},
        {"1E-400", 0, 0.0f},
        {"-1E-400", 0, -0.0f},
        {"1E-99999999999", 0, 0.0f},
        {"0E99999999999", 0, 0.0f},
        // Rounded to double first, then to float: just above the float
        // midpoint 1 + 2^-24, but nearer that double than any other, so the
        // float tie goes to even.
        {"1.000000059604644775390625000000001", 0, 1.0f},
        // The exact midpoint of two doubles ties to the even one, 1 + 2^-24;
        // a digit more goes up to the odd one and so up to 1 + 2^-23.
        {"1.00000005960464488641292746251565404236316680908203125", 0, 1.0f},
        {"1.000000059604644886412927462515654042363166809082031251", 0, 1.00000011920928955078125f},
        // D and Q exponents give infinity where E fails.
        {"1D39", 0, infinity},
        {"-1D39", 0, -infinity},
        {"1Q39", 0, infinity},
        {"1D400", 0, infinity},
        {"-1D99999999999", 0, -infinity},
        {"3.4028235D38", 0, float_max},
        {"3.4028236D38", 0, infinity},
    };
    for (const auto& c : cases) {
        const RealFieldResult result = read_real_field(c.field, c.d);
        EXPECT_TRUE(result) << '"' << c.field << "\" d=" << c.d;
        EXPECT_EQ(bits(result.value), bits(c.expected))
            << '"' << c.field << "\" d=" << c.d << " gives " << result.value;
    }
}

TEST(ReadRealField, FailsOnBadCharacterAndRange) {
    const FieldErrorCase cases[] = {
        {"ab        ", Report::bad_character},
        {"abc", Report::bad_character},
        {"12a", Report::bad_character},
        {"1,5", Report::bad_character},
        {"1..5", Report::bad_character},
        {"1.5.", Report::bad_character},
        {"\t1", Report::bad_character},
        // A sign, a point or an exponent standing without digit or blank.
        {"         -", Report::bad_character},
        {"         .", Report::bad_character},
        {"-", Report::bad_character},
        {".", Report::bad_character},
        {"-.", Report::bad_character},
        {"E5", Report::bad_character},
        {"  E5", Report::bad_character},
        {"+E5", Report::bad_character},
        {".E5", Report::bad_character},
        // An exponent marker that ends the field.
        {"1.5E", Report::bad_character},
        {"      1 E", Report::bad_character},
        {"1E+", Report::bad_character},
        {"1+", Report::bad_character},
        // Anything but digits and blanks after the exponent marker.
        {"1E2E3", Report::bad_character},
        {"1E+-2", Report::bad_character},
        {"1E2+", Report::bad_character},
        {"1E2.5", Report::bad_character},
        {"1+E2", Report::bad_character},
        {"1.5+2-", Report::bad_character},
        // Beyond the largest single-precision value without D or Q.
        {"1E39      ", Report::real_range_exceeded},
        {"-1E39     ", Report::real_range_exceeded},
        {"1e39", Report::real_range_exceeded},
        {"1+39", Report::real_range_exceeded},
        {"3.4028235E38", Report::real_range_exceeded},
        {"1E400", Report::real_range_exceeded},
        {"1E99999999999", Report::real_range_exceeded},
        {"-1E99999999999", Report::real_range_exceeded},
        {"340282356779733661637539395458142568448", Report::real_range_exceeded},
    };
    for (const auto& c : cases) {
        const RealFieldResult result = read_real_field(c.field, 0);
        EXPECT_FALSE(result) << '"' << c.field << '"';
        EXPECT_EQ(result.error, c.expected) << '"' << c.field << '"';
    }
}

TEST(ReadRealField, ReadsLongFields) {
    EXPECT_EQ(read_real_field(repeated(' ', 255) + "7", 0).value, 7.0f);
    EXPECT_EQ(read_real_field(repeated(' ', 256), 5).value, 0.0f);
    EXPECT_EQ(read_real_field("1" + repeated('0', 250) + "E-250", 0).value, 1.0f);
    EXPECT_EQ(read_real_field("0." + repeated('3', 198), 0).value, via_double(1.0 / 3.0));
    EXPECT_EQ(read_real_field(repeated('3', 200), 200).value, via_double(1.0 / 3.0));
    EXPECT_EQ(read_real_field("." + repeated('0', 254) + "1", 0).value, 0.0f);
    EXPECT_EQ(read_real_field(repeated('9', 256), 0).error, Report::real_range_exceeded);
    EXPECT_EQ(read_real_field(repeated('9', 256), 256).value, 1.0f);
    // More digits than any double needs are still read as one number.
    EXPECT_EQ(read_real_field("1" + repeated('0', 999) + "E-999", 0).value, 1.0f);
    EXPECT_EQ(read_real_field("0." + repeated('0', 997) + "1", 0).value, 0.0f);
    EXPECT_EQ(read_real_field("0." + repeated('0', 900) + "125E900", 0).value, 0.125f);
    EXPECT_EQ(read_real_field(repeated('9', 1000), 999).value, 10.0f);
    // A nonzero digit far past the kept ones still lifts a double midpoint.
    const std::string double_midpoint = "1.00000005960464488641292746251565404236316680908203125";
    EXPECT_EQ(read_real_field(double_midpoint + repeated('0', 900) + "1", 0).value,
              1.00000011920928955078125f);
    EXPECT_EQ(read_real_field(double_midpoint + repeated('0', 900), 0).value, 1.0f);
}

// The shortest text of a float widened to double names that double exactly,
// so reading it back gives the float whatever its exponent.
TEST(RealFieldProperty, ShortestTextsReadBackExactly) {
    for (std::uint64_t pattern = 0; pattern <= 0xffffffffu; pattern += 65537) {
        const float value = std::bit_cast<float>(static_cast<std::uint32_t>(pattern));
        if (!std::isfinite(value)) continue;
        char text[32];
        const auto end = std::to_chars(text, text + sizeof text, static_cast<double>(value)).ptr;
        const std::string_view field(text, static_cast<std::size_t>(end - text));
        const RealFieldResult result = read_real_field(field, 0);
        ASSERT_TRUE(result) << field;
        ASSERT_EQ(bits(result.value), bits(value)) << field;
    }
}

}  // namespace
}  // namespace record_io
