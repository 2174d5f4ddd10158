/*
 * Converts names between the bytes of the ANSI code page and the UTF-16 that Windows paths hold,
 * one function for each direction. Both ask the system for the converted length first, then fill a
 * string of that size.
 */
#include "tests/windows/file_names.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdlib>

namespace study_testing {

std::filesystem::path path_of_name(const std::string& name) {
    // The system call fails on a size of zero, so an empty name is answered before it.
    if (name.empty()) return {};
    const int size = static_cast<int>(name.size());
    const int length = ::MultiByteToWideChar(CP_ACP, 0, name.data(), size, nullptr, 0);
    if (length <= 0) std::abort();
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, name.data(), size, wide.data(), length);
    return wide;
}

std::string name_of_path(const std::filesystem::path& path) {
    const std::wstring wide = path.generic_wstring();
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    const int length =
        ::WideCharToMultiByte(CP_ACP, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) std::abort();
    std::string name(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, wide.data(), size, name.data(), length, nullptr, nullptr);
    return name;
}

}  // namespace study_testing
