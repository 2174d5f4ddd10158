/*
 * Turns a Win32 error code into message text that can stand inside a longer line.
 */
#include "study/os/windows_error.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace study::process {

std::string system_error_text(unsigned long error) {
    char* text = nullptr;
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length > 0 ? std::string(text, length) : "error " + std::to_string(error);
    if (text != nullptr) ::LocalFree(text);
    // Strips from the back, one character a turn: "Access is denied.\r\n" loses the line feed, the
    // carriage return, then the full stop.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
        message.pop_back();
    }
    return message;
}

}  // namespace study::process
