// A broken invariant ends the harness at once, with what was broken: the
// fuzzer keeps the input that did it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace study_fuzz {

[[noreturn]] inline void broken(std::string_view what, std::string_view detail = {}) {
    std::fprintf(stderr, "broken invariant: %.*s\n", static_cast<int>(what.size()), what.data());
    if (!detail.empty()) {
        std::fprintf(stderr, "  %.*s\n", static_cast<int>(detail.size()), detail.data());
    }
    std::abort();
}

inline void check(bool holds, std::string_view what) {
    if (!holds) broken(what);
}

// `detail` makes the text that shows the failure, only when there is one.
template <typename Detail>
void check(bool holds, std::string_view what, Detail detail) {
    if (!holds) broken(what, detail());
}

// Bytes shown so that a blank, a CR and any other control byte can be seen.
inline std::string shown(std::string_view bytes) {
    std::string text = "\"";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && c != '\\' && c != '"') {
            text += c;
        } else {
            constexpr char hex[] = "0123456789abcdef";
            text += "\\x";
            text += hex[byte >> 4];
            text += hex[byte & 15];
        }
    }
    return text + "\"";
}

}  // namespace study_fuzz
