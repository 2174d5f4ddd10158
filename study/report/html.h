// Text for an HTML page of the study's own bytes. The study's texts are
// Shift_JIS and go into the page as they are: the page declares that
// character set, and no second byte of a Shift_JIS character is one of the
// bytes HTML gives a meaning to (all of them lie below 0x40), so escaping
// byte by byte never splits a character.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace study {

// `text` as HTML text or attribute value: & < > " ' as character
// references; control bytes, which HTML does not allow, as U+FFFD.
std::string escape_html(std::string_view text);

// A relative path as the path of a URL: '/' between its parts, every byte
// but letters, digits and - . _ ~ percent-encoded. The bytes are the
// name's own on POSIX and its UTF-8 on Windows.
std::string url_path(const std::filesystem::path& relative);

}  // namespace study
