// The value fields of a converted table: only numbers read, Fortran's D
// exponent among them, to the last bit as from_chars reads them.
#include <gtest/gtest.h>

#include <charconv>
#include <optional>
#include <random>
#include <string>
#include <system_error>

#include "study/report/converted_table.h"

namespace study_testing {
namespace {

// Field texts go through study::read_number in two ways: hand-picked ones with the value expected,
// where an empty optional means the text must be refused, and generated ones whose value
// std::from_chars supplies. Both compare exactly, without a tolerance.
struct NumberCase {
    std::string field;
    std::optional<double> value;
};

class ReadNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ReadNumberTest, OnlyNumbersRead) { EXPECT_EQ(study::read_number(GetParam().field), GetParam().value); }

// An exponent letter needs digits after it, so "1.0D" is refused, and so is 1e999, which is past
// the largest double. The last field is wider than ten characters and has more digits than a
// double holds, so it must round as the compiler rounds the literal.
INSTANTIATE_TEST_SUITE_P(
    Fields, ReadNumberTest,
    ::testing::Values(NumberCase{"    0.1250", 0.125}, NumberCase{"   -3.7500", -3.75}, NumberCase{"+1.5e3    ", 1500.0},
                      NumberCase{"  1.5E-02 ", 0.015}, NumberCase{"        .5", 0.5}, NumberCase{"        5.", 5.0},
                      NumberCase{"        12", 12.0}, NumberCase{"          ", std::nullopt},
                      NumberCase{"**********", std::nullopt}, NumberCase{"    1.2.3 ", std::nullopt},
                      NumberCase{"     1,5  ", std::nullopt}, NumberCase{"     1 5  ", std::nullopt},
                      NumberCase{"       nan", std::nullopt}, NumberCase{"      -inf", std::nullopt},
                      NumberCase{"    +-1.0 ", std::nullopt}, NumberCase{"     1e999", std::nullopt},
                      // Fortran's D exponent, as a solver writes it.
                      NumberCase{"    1.0D+3", 1000.0}, NumberCase{" 0.100D+00", 0.1}, NumberCase{"  -2.5d-01", -0.25},
                      NumberCase{"      1.0D", std::nullopt}, NumberCase{"     1.0E+", std::nullopt},
                      NumberCase{"    9e307 ", 9e307}, NumberCase{"  -1e308  ", -1e308}, NumberCase{"   .      ", std::nullopt},
                      NumberCase{" 12345678901234567890", 12345678901234567890.0}));

// The fast way of reading agrees with from_chars, the slow one, to the last bit.
TEST(ReadNumber, AgreesWithFromCharsOnManyTexts) {
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937_64 random(42);
    for (int i = 0; i < 200000; ++i) {
        const int digits = static_cast<int>(random() % 12) + 1;
        std::string text = random() % 2 == 0 ? "-" : "";
        for (int d = 0; d < digits; ++d) text += static_cast<char>('0' + random() % 10);
        const auto point = static_cast<std::size_t>(random() % (text.size() + 1));
        // The point goes in only after at least one digit: "-12" can become "-1.2" or "-12.", but
        // not "-.12". Other positions leave the text without a point.
        if (point > (text[0] == '-' ? 1u : 0u)) text.insert(point, ".");
        // The cast comes before the subtraction, which would wrap in unsigned arithmetic;
        // exponents run from -30 to 29.
        if (random() % 3 == 0) text += "E" + std::to_string(static_cast<int>(random() % 60) - 30);
        double expected = 0.0;
        const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), expected);
        ASSERT_EQ(fault, std::errc{}) << text;
        // from_chars may stop early and still succeed, so this makes sure that expected stands for
        // the whole text.
        ASSERT_EQ(end, text.data() + text.size()) << text;
        ASSERT_EQ(study::read_number(text), expected) << text;
    }
}

}  // namespace
}  // namespace study_testing
