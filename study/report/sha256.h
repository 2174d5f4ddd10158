// SHA-256 (FIPS 180-4), for the hash by which the page's
// Content-Security-Policy allows its own inline script, and base64 to
// write it.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace study {

std::array<unsigned char, 32> sha256(std::string_view bytes);

// RFC 4648 base64, with padding.
std::string base64(std::string_view bytes);

}  // namespace study
