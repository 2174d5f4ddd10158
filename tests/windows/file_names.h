// File names in the bytes the programs use. On Windows these are the bytes
// of the ANSI code page (Shift_JIS under code page 932), while the standard
// library reads a narrow path as UTF-8; elsewhere bytes and paths agree.
#pragma once

#include <filesystem>
#include <string>

namespace study_testing {

#ifdef _WIN32

// The path that `name` (the programs' bytes, '/' or '\\' between folders)
// names.
std::filesystem::path path_of_name(const std::string& name);
// The programs' bytes of `path`, '/' between folders.
std::string name_of_path(const std::filesystem::path& path);

#else

inline std::filesystem::path path_of_name(const std::string& name) { return name; }
inline std::string name_of_path(const std::filesystem::path& path) { return path.generic_string(); }

#endif

}  // namespace study_testing
