#include "study/base/visible_text.h"

namespace study {

namespace {

constexpr char delete_character = 0x7f;

bool is_control(char byte) {
    const auto code = static_cast<unsigned char>(byte);
    return (code < 0x20 && byte != '\t') || byte == delete_character;
}

}  // namespace

std::string visible(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (const char byte : text) {
        if (!is_control(byte)) {
            shown += byte;
            continue;
        }
        // The caret notation: the control's letter is the byte with bit 6
        // set (ESC 0x1b is '[', 0x1b + 0x40); DEL's is '?'.
        shown += '^';
        shown += byte == delete_character ? '?' : static_cast<char>(byte + 0x40);
    }
    return shown;
}

}  // namespace study
