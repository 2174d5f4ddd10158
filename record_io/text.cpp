#include "record_io/text.h"

#include <algorithm>

namespace record_io {

namespace {

// The sign of the first byte of `rest` that is not a blank, against a blank.
int against_blanks(std::string_view rest) {
    for (const char c : rest) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte != static_cast<unsigned char>(blank)) return byte < static_cast<unsigned char>(blank) ? -1 : 1;
    }
    return 0;
}

}  // namespace

int compare_text(std::string_view a, std::string_view b) {
    // Keys are short and differ early: a plain loop beats a call.
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const auto left = static_cast<unsigned char>(a[i]);
        const auto right = static_cast<unsigned char>(b[i]);
        if (left != right) return left < right ? -1 : 1;
    }
    if (a.size() > common) return against_blanks(a.substr(common));
    return -against_blanks(b.substr(common));
}

}  // namespace record_io
