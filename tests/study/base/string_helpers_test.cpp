// The string helpers of study: the trimming of its lines, which reads 64
// bytes at a time where it can (every length around the blocks, with the
// last text at every column and blanks inside the text), the search for
// tabs, and the quoting of a text for the POSIX shell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "study/base/string_helpers.h"
#ifndef _WIN32
#include "tests/run_program.h"
#endif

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

// The tabs of job log lines, found 16 bytes at a time where the processor
// can: every length around the blocks, a tab at every column.
TEST(FindTabs, FindsEveryTabUpToTheMost) {
    const auto tabs_one_by_one = [](std::string_view line, std::size_t most) {
        std::vector<std::size_t> at;
        for (std::size_t i = 0; i < line.size() && at.size() < most; ++i) {
            if (line[i] == '\t') at.push_back(i);
        }
        return at;
    };
    for (std::size_t length = 0; length <= 70; ++length) {
        for (std::size_t step = 1; step <= 17; ++step) {
            // A tab in every `step`th column, other bytes between them.
            std::string line(length, 'x');
            for (std::size_t i = step - 1; i < length; i += step) line[i] = '\t';
            if (length > 3) line[length / 2] = '\0';
            for (const std::size_t most : {std::size_t{0}, std::size_t{1}, std::size_t{13}, std::size_t{100}}) {
                std::vector<std::size_t> found(most);
                found.resize(study::find_tabs(line, found.data(), most));
                ASSERT_EQ(found, tabs_one_by_one(line, most)) << length << " " << step << " " << most;
            }
        }
    }
}

}  // namespace

#ifndef _WIN32
// The quoting of the job script, read back by sh itself.
namespace study_testing {
namespace {

// Runs `sh -c 'printf %s QUOTED'` and returns what the shell made of it.
std::string as_shell_reads_it(const std::string& quoted) {
    return run_program("/bin/sh", {"-c", "printf %s " + quoted}, {}).output;
}

TEST(ShellQuoting, EveryTextReadsBackAsItStands) {
    const std::string texts[] = {"",
                                 "plain",
                                 "a b",
                                 "it's",
                                 "''",
                                 "$(touch injected) `touch injected` ${HOME} $HOME",
                                 "; touch injected; \\ \"quoted\" | & > < * ? [a] ~ #",
                                 "line one\nline two\r\n\ttab",
                                 "caf\xc3\xa9 \xff\x80"};
    for (const std::string& text : texts) {
        EXPECT_EQ(as_shell_reads_it(study::shell_quoted(text)), text) << text;
    }
    EXPECT_EQ(study::shell_quoted("it's"), "'it'\\''s'");
}

}  // namespace
}  // namespace study_testing
#endif
