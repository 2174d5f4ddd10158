/*
 * Makes text and file paths fit for an HTML page, each in one pass over the bytes that appends to
 * a fresh string and keeps no state between calls.
 */
#include "study/report/html.h"

namespace study {

std::string escape_html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, a byte such as 0x83 is negative and would pass the test for below
        // 0x20 as a control byte.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            // Tab needs its own case, being below 0x20; CR and LF have none and become U+FFFD.
            case '\t': out += c; break;
            default:
                if (byte < 0x20 || byte == 0x7f) {
                    out += "&#xFFFD;";
                } else {
                    out += c;
                }
        }
    }
    return out;
}

namespace {

bool unreserved(unsigned char byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
           byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

}  // namespace

std::string url_path(const std::filesystem::path& relative) {
    constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const std::filesystem::path& part : relative) {
        // Separators are added here, unencoded; a slash inside a part, such as an absolute path's
        // root, would become %2F.
        if (!out.empty()) out += '/';
        // The name's own bytes where names are bytes (POSIX), its UTF-8
        // where they are UTF-16 (Windows): what a file URL holds there.
        for (const char8_t c : part.u8string()) {
            const auto byte = static_cast<unsigned char>(c);
            if (unreserved(byte)) {
                out += static_cast<char>(byte);
            } else {
                out += '%';
                // High half first: a space, 0x20, gives %20.
                out += hex[byte >> 4];
                out += hex[byte & 0x0f];
            }
        }
    }
    return out;
}

}  // namespace study
