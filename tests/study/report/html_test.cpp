// Text for the report page: the study's texts escaped to show as typed,
// and file names as the paths of links.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "study/report/html.h"

namespace study_testing {
namespace {

struct EscapeCase {
    std::string text;
    std::string html;
};

class EscapeTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeTest, TextShowsAsTyped) { EXPECT_EQ(study::escape_html(GetParam().text), GetParam().html); }

INSTANTIATE_TEST_SUITE_P(
    Texts, EscapeTest,
    ::testing::Values(EscapeCase{"Cantilever beam: tip load", "Cantilever beam: tip load"},
                      EscapeCase{"<script>alert('x')</script> & \"R&D\"",
                                 "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;R&amp;D&quot;"},
                      // Shift_JIS passes byte for byte, a second byte of 0x5C or 0x7C included: 表 and ポ.
                      EscapeCase{"\x95\x5c\x83\x7c <b>", "\x95\x5c\x83\x7c &lt;b&gt;"},
                      // HTML has no place for control bytes; a tab is white space.
                      EscapeCase{"a\x01z\tb\x7f", "a&#xFFFD;z\tb&#xFFFD;"}));

TEST(UrlPath, PercentEncodesAllButUnreservedBytes) {
    EXPECT_EQ(study::url_path("ff10_32.csv"), "ff10_32.csv");
    EXPECT_EQ(study::url_path(std::filesystem::path("..") / "my study" / "25" / "study_case.log"),
              "../my%20study/25/study_case.log");
    EXPECT_EQ(study::url_path(std::filesystem::path(u8"a#b?c&d\"<\u8868")), "a%23b%3Fc%26d%22%3C%E8%A1%A8");
#ifndef _WIN32
    // A POSIX name is bytes: Shift_JIS stays Shift_JIS.
    EXPECT_EQ(study::url_path("\x83\x52\x83\x73\x81\x5b"), "%83R%83s%81%5B");
#endif
}

}  // namespace
}  // namespace study_testing
