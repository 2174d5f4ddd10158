// The kept run-time format texts: every text found again is the one kept,
// down to its last byte, whatever the table holds and however often it was
// emptied; a text that does not compile is never kept.
#include "record_io/compiled_texts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace record_io {
namespace {

// "(A<width>)" padded with blanks to `size` bytes, as the programs build
// their texts in a text variable.
std::string padded_text(int width, std::size_t size) {
    std::string text = "(A" + std::to_string(width) + ")";
    text.resize(size, ' ');
    return text;
}

// The width of the first field of a format of one A field.
int first_width(const Format* format) { return format == nullptr ? -1 : format->nodes[0].width; }

// Whether `format` is what `text` compiles to, node for node.
bool means(const Format* format, const std::string& text) {
    auto fresh = std::make_unique<Format>();
    if (format == nullptr || compile_format_text(text, *fresh) != Report::none) return false;
    if (format->count != fresh->count) return false;
    for (std::size_t i = 0; i < fresh->count; ++i) {
        const FormatNode& a = format->nodes[i];
        const FormatNode& b = fresh->nodes[i];
        if (a.kind != b.kind || a.width != b.width || a.repeat != b.repeat) return false;
    }
    return true;
}

class KeptTexts : public ::testing::Test {
protected:
    // Kept on the heap: the table holds a hundred formats.
    std::unique_ptr<CompiledTexts> texts = std::make_unique<CompiledTexts>();

    const Format* compiled(const std::string& text) {
        Report failure = Report::none;
        const Format* format = texts->compile(text, failure);
        EXPECT_EQ(failure, Report::none) << text;
        return format;
    }
};

// Texts of one length that agree in their first bytes and differ only
// further on: in bytes 9-16, in the last eight, or in the middle of a
// text longer than those, whose bytes the search compares elsewhere.
TEST_F(KeptTexts, TextsThatDifferInOneByteAnywhereAreToldApart) {
    const std::vector<std::string> alike = {
        "(A1,A2,A3,A4,A5,A6)",            // 19 bytes: head, second and last words
        "(A1,A2,A3,A9,A5,A6)",            // a byte of the second word
        "(A1,A2,A3,A4,A5,A7)",            // a byte of the last word
        "(A1,A2,A3,A4,A5,A6,A7,A8,A9,A1,A2,A3)",  // 37 bytes
        "(A1,A2,A3,A4,A5,A6,A7,A9,A9,A1,A2,A3)",  // a byte in the middle
        "(A1,A2,A3,A4,A5)",               // 16 bytes: head and last word only
        "(A1,A2,A3,A4,A7)",
        "(A1)",                           // shorter than a word
        "(A2)",
    };
    for (const std::string& text : alike) EXPECT_TRUE(means(compiled(text), text)) << text;
    for (const std::string& text : alike) EXPECT_TRUE(means(texts->find(text), text)) << text;
    EXPECT_EQ(texts->find("(A1,A2,A3,A4,A5,A8)"), nullptr);
    EXPECT_EQ(texts->find("(A1,A2,A3,A4,A5,A6,A7,A8,A8,A1,A2,A3)"), nullptr);
}

// Every length a text may have, each as the programs pad it: more than the
// table keeps at once, so it is emptied on the way and fills again.
TEST_F(KeptTexts, EveryLengthIsFoundAgainAfterTheTableWasEmptied) {
    for (int round = 0; round < 2; ++round) {
        for (std::size_t size = 5; size <= 80; ++size) {
            for (const int width : {7, 42}) {
                const std::string text = padded_text(width, size);
                const Format* found = texts->find(text);
                if (found == nullptr) found = compiled(text);
                ASSERT_EQ(first_width(found), width) << "'" << text << "'";
                EXPECT_EQ(texts->find(text), found) << "'" << text << "'";
            }
        }
    }
}

TEST_F(KeptTexts, ATextThatFailsIsNotKeptAndFailsAgain) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        Report failure = Report::none;
        EXPECT_EQ(texts->compile("(A0)", failure), nullptr);
        EXPECT_EQ(failure, Report::invalid_width);
        EXPECT_EQ(texts->find("(A0)"), nullptr);
    }
}

// Longer than any text the programs build, or empty: compiled every time,
// never found.
TEST_F(KeptTexts, LongAndEmptyTextsAreNeverKept) {
    const std::string long_text = padded_text(3, 81);
    EXPECT_EQ(first_width(compiled(long_text)), 3);
    EXPECT_EQ(texts->find(long_text), nullptr);
    Report failure = Report::none;
    EXPECT_EQ(texts->compile("", failure), nullptr);
    EXPECT_NE(failure, Report::none);
    EXPECT_EQ(texts->find(""), nullptr);
}

}  // namespace
}  // namespace record_io
