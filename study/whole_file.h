// A file of study's own written whole or not at all: into a temporary
// file beside it, then renamed over it, so that Ctrl+C or a full disk
// leaves the old file or the new one, never a part of the new one.
#pragma once

#include <filesystem>
#include <string_view>

namespace study {

// Writes `text` as `file`; false, with `file` as it was, when it could not.
bool write_whole_file(const std::filesystem::path& file, std::string_view text);

}  // namespace study
