// Starting a program on Windows, shared by the Win32 source of study's
// process seam (the cases' processes and the outside programs), as
// posix_spawn.h is on POSIX: the list of the only handles a started
// program inherits, the quoting of its command line, and CreateProcessW
// with standard input on NUL. Also the one owner of a handle, which the
// Win32 source of the files seam holds its files with too, and the one
// conversion between the system's code page and UTF-16 that every Win32
// source of study uses for names.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace study::process::win32 {

// Owns one handle and closes it once. Empty is null. The calls that give a
// handle say "none" in two ways, CreateFile with INVALID_HANDLE_VALUE,
// CreatePipe, CreateProcess, CreateJobObjectA and CreateEventA with null:
// the owner takes either as empty and closes neither.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : handle_(other.release()) {}
    Handle& operator=(Handle&& other) noexcept;
    ~Handle() { close(); }

    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    // Gives the handle up without closing it.
    HANDLE release();
    void close();

private:
    HANDLE handle_ = nullptr;
};

// The attribute list that gives a started process exactly `handles` of
// study's, whatever else study holds inheritable (the C run-time library's
// own handles are), so that no case holds another case's log open. Each
// is made inheritable, as the list wants, and only the process started
// with the list inherits it.
class InheritedHandles {
public:
    explicit InheritedHandles(std::vector<HANDLE> handles);
    ~InheritedHandles();
    InheritedHandles(const InheritedHandles&) = delete;
    InheritedHandles& operator=(const InheritedHandles&) = delete;

    // Null when the system could not make the list.
    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return ready_ ? list() : nullptr; }

private:
    LPPROC_THREAD_ATTRIBUTE_LIST list() const;

    std::vector<HANDLE> handles_;
    std::vector<char> storage_;
    bool initialized_ = false;
    bool ready_ = false;
};

// Text in the system's code page (the command line's, the case list's,
// what study prints; Shift_JIS on a Japanese system) as UTF-16, character
// by character, and back. A character the code page lacks comes back as
// the code page's stand-in.
std::wstring wide_text(std::string_view text);
std::string code_page_text(std::wstring_view text);

// A file's name as text in the system's code page, for a message.
inline std::string shown(const std::filesystem::path& file) { return code_page_text(file.native()); }

// One argument of a command line, quoted so that the C run-time library of
// the started program splits the line into the same arguments again: as it
// is when it has neither a space, a tab nor a quote and is not empty; else
// in quotes, with a backslash before each quote of its own and each
// backslash doubled that stands before a quote or the closing one. The
// argument is read as characters of the system's code page, as the run-time
// library reads it: the second byte of a double-byte character is never a
// backslash, even where it has a backslash's value (Shift_JIS's 表, ソ).
std::string quoted(const std::string& argument);

// What to start.
struct Spawn {
    // The program's file; null for the first word of the command line, as
    // CreateProcess finds it. It and the command line are in the system's
    // code page.
    const char* program = nullptr;
    std::string command_line;
    // An environment block ("NAME=value", each ended by a null character,
    // and one more at the end); empty for study's own.
    std::string environment;
    std::wstring folder;            // its working folder, in full; empty for study's
    HANDLE output = nullptr;        // its standard output
    HANDLE error_output = nullptr;  // its standard error
    DWORD flags = 0;                // CreateProcessA's, besides those the handle list needs
};

// A started process.
struct Started {
    Handle process;
    Handle thread;
    DWORD process_id = 0;
};

// Starts `spawn` with standard input on NUL, and with no other handle of
// study's than its three standard ones. Nothing, with the system's error
// code in `error`, when it could not start.
std::optional<Started> start(const Spawn& spawn, DWORD& error);

// Everything written into the pipe `from` until its last writer closes it.
void read_until_closed(HANDLE from, std::string& bytes);

}  // namespace study::process::win32
