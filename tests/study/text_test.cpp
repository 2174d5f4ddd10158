// The trimming of study's lines, which reads 64 bytes at a time where it
// can: every length around the blocks, with the last text at every column
// and blanks inside the text.
#include <gtest/gtest.h>

#include <string>

#include "study/text.h"

namespace {

std::string_view trimmed_byte_by_byte(std::string_view text) {
    const auto last = text.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

TEST(TrimmedRight, DropsTheTrailingBlanksAtEveryLengthAndColumn) {
    for (std::size_t length = 0; length <= 200; ++length) {
        for (std::size_t last = 0; last <= length; ++last) {
            // Text in the columns before `last` (a blank in every third), blanks after it.
            std::string line(length, ' ');
            for (std::size_t i = 0; i < last; ++i) line[i] = i % 3 == 1 ? ' ' : 'x';
            const std::string_view view = line;
            ASSERT_EQ(study::trimmed_right(view), trimmed_byte_by_byte(view)) << length << " " << last;
            ASSERT_EQ(study::trimmed_right(view).data(), view.data());
        }
    }
}

TEST(TrimmedRight, KeepsWhatIsNoBlank) {
    // A tab, a NUL and a byte past ASCII are no blanks, in the last block or before it.
    for (const char kept : {'\t', '\0', '\xA0'}) {
        for (const std::size_t at : {std::size_t{0}, std::size_t{63}, std::size_t{64}, std::size_t{959}, std::size_t{1023}}) {
            std::string record(1024, ' ');
            record[at] = kept;
            EXPECT_EQ(study::trimmed_right(record).size(), at + 1) << at;
        }
    }
    EXPECT_EQ(study::trimmed_right(std::string(1024, ' ')), "");
}

}  // namespace
