// A case's text on the terminal: its control characters shown, never sent.
#include <gtest/gtest.h>

#include <string>

#include "study/base/visible_text.h"

namespace study_testing {
namespace {

TEST(VisibleText, ControlsAreShownInCaretNotation) {
    struct Row {
        std::string text;
        std::string shown;
    };
    const Row rows[] = {
        {"plain text, 12.5 %", "plain text, 12.5 %"},
        // Cursor up and erase line, a window title ended by BEL, a colour.
        {"\x1b[1A\x1b[2K", "^[[1A^[[2K"},
        {"\x1b]0;owned\x07", "^[]0;owned^G"},
        {"\x1b[31mred\x1b[0m", "^[[31mred^[[0m"},
        {"back\r\b\b", "back^M^H^H"},
        {std::string("nul\0end", 7), "nul^@end"},
        {"\x1f\x7f", "^_^?"},
        // A tab moves nothing back; bytes above ASCII are characters of
        // the console's code page (Shift_JIS, UTF-8).
        {"a\tb", "a\tb"},
        {"\x8c\x8b\x89\xca\x95\x5c", "\x8c\x8b\x89\xca\x95\x5c"},
        {"\xe7\xb5\x90\xe6\x9e\x9c", "\xe7\xb5\x90\xe6\x9e\x9c"},
    };
    for (const Row& row : rows) EXPECT_EQ(study::visible(row.text), row.shown) << row.shown;
}

}  // namespace
}  // namespace study_testing
