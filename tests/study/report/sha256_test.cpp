// SHA-256 and base64, by which the page's Content-Security-Policy allows
// its own script: the digests NIST gives for its examples.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "study/report/sha256.h"

namespace study_testing {
namespace {

TEST(Sha256, KnownDigests) {
    const auto hex = [](std::string_view bytes) {
        std::string out;
        for (const unsigned char c : study::sha256(bytes)) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", c);
            out += two;
        }
        return out;
    };
    EXPECT_EQ(hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(hex(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    EXPECT_EQ(study::base64("abc"), "YWJj");
    EXPECT_EQ(study::base64("ab"), "YWI=");
    EXPECT_EQ(study::base64("a"), "YQ==");
}

}  // namespace
}  // namespace study_testing
