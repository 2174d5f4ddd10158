#include "record_io/text.h"

namespace record_io {

namespace {

unsigned char byte_at(std::string_view text, std::size_t index) {
    return static_cast<unsigned char>(index < text.size() ? text[index] : blank);
}

}  // namespace

int compare_text(std::string_view a, std::string_view b) {
    const std::size_t length = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char left = byte_at(a, i);
        const unsigned char right = byte_at(b, i);
        if (left != right) return left < right ? -1 : 1;
    }
    return 0;
}

}  // namespace record_io
