// Win32 implementation of study's console seam.
#include "study/os/console.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <clocale>

#include "study/os/win32_spawn.h"

namespace study::console {

bool output_is_terminal() {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

int terminal_width() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info)) {
        const int width = info.srWindow.Right - info.srWindow.Left + 1;
        if (width > 0) return width;
    }
    return 80;
}

bool output_reader_gone() {
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (::GetFileType(output) != FILE_TYPE_PIPE) return false;
    DWORD written = 0;
    return !::WriteFile(output, "", 0, &written, nullptr) &&
           (::GetLastError() == ERROR_NO_DATA || ::GetLastError() == ERROR_BROKEN_PIPE);
}

void read_names_in_console_code_page() {
    // std::filesystem::path reads a name given as text with the C library's
    // multibyte conversion: in the "C" locale byte by byte, so that 結果 (four
    // bytes) became four other characters. The system's ANSI code page is
    // the one the command line comes in; only the conversion of characters
    // changes, not how numbers are read or written.
    std::setlocale(LC_CTYPE, ".ACP");
}

std::string shown_name(const std::filesystem::path& file) {
    // Not path::string(), which gives UTF-8 here.
    return process::win32::shown(file);
}

std::string_view line_end() { return "\r\n"; }

}  // namespace study::console
