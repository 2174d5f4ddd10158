// The report page's script and the hash by which its
// Content-Security-Policy allows it.
#pragma once

#include <string>

namespace study {

// The script, as the page holds it between <script> and </script>.
const std::string& page_script();

// "sha256-" and the script's SHA-256 in base64, for script-src.
std::string page_script_hash();

}  // namespace study
