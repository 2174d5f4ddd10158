/*
 * Starts a program through CreateProcessW with a fixed set of inherited handles, and holds the
 * handle owner, quoting and text conversions that go with it. start opens NUL, lists it with the
 * caller's output handles, turns the names into UTF-16 and returns the process and its thread as
 * owned handles. The output handles stay the caller's: its own copy of a pipe's write end has to
 * be closed before read_until_closed, which otherwise never sees the end.
 */
#include "study/os/win32_spawn.h"

#include <utility>

namespace study::process::win32 {

// Without the self check, close would drop the very handle that release is then asked for.
Handle& Handle::operator=(Handle&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.release();
    }
    return *this;
}

HANDLE Handle::release() { return std::exchange(handle_, nullptr); }

void Handle::close() {
    if (handle_ != nullptr) ::CloseHandle(handle_);
    handle_ = nullptr;
}

InheritedHandles::InheritedHandles(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    for (const HANDLE handle : handles_) ::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    if (!::InitializeProcThreadAttributeList(list(), 1, 0, &size)) return;
    initialized_ = true;
    // The list lives in storage_ and points into handles_, so neither may change while it is in
    // use.
    ready_ = ::UpdateProcThreadAttribute(list(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                         handles_.size() * sizeof(HANDLE), nullptr, nullptr) != 0;
}

InheritedHandles::~InheritedHandles() {
    if (initialized_) ::DeleteProcThreadAttributeList(list());
}

LPPROC_THREAD_ATTRIBUTE_LIST InheritedHandles::list() const {
    return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(const_cast<char*>(storage_.data()));
}

// Measures with a first call, then fills. The size is passed explicitly, so no terminator is
// counted into the result; empty text returns early because the system call rejects a size of 0.
std::wstring wide_text(std::string_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int length = ::MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), length);
    return wide;
}

// The measured length is in bytes and can exceed text.size(), as one UTF-16 unit may become two
// bytes.
std::string code_page_text(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int length = ::WideCharToMultiByte(CP_ACP, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
    return narrow;
}

std::string quoted(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
    std::string text = "\"";
    // Backslashes are held back until the next character shows what they mean. Before an ordinary
    // character they are written as they are; before a quote, n of them become 2n + 1, so one
    // backslash and a quote come out as three backslashes and the quote.
    std::size_t backslashes = 0;
    for (std::size_t i = 0; i < argument.size(); ++i) {
        const char c = argument[i];
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        text.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        text += c;
        // A double-byte character goes whole: its second byte is no backslash.
        if (::IsDBCSLeadByte(static_cast<BYTE>(c)) && i + 1 < argument.size()) text += argument[++i];
    }
    text.append(2 * backslashes, '\\');
    return text + "\"";
}

std::optional<Started> start(const Spawn& spawn, DWORD& error) {
    const Handle input(::CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!input) {
        error = ::GetLastError();
        return std::nullopt;
    }
    // A handle named twice in the list is refused.
    std::vector<HANDLE> given = {input.get(), spawn.output};
    if (spawn.error_output != spawn.output) given.push_back(spawn.error_output);
    const InheritedHandles inherited(given);
    if (inherited.get() == nullptr) {
        error = ::GetLastError();
        return std::nullopt;
    }
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input.get();
    startup.StartupInfo.hStdOutput = spawn.output;
    startup.StartupInfo.hStdError = spawn.error_output;
    startup.lpAttributeList = inherited.get();
    // The names in UTF-16 as CreateProcessA would make them, but for the
    // folder, which is in UTF-16 already and keeps every character of its
    // name. The environment block stays in the code page, as the system
    // takes it without CREATE_UNICODE_ENVIRONMENT.
    const std::wstring program = spawn.program != nullptr ? wide_text(spawn.program) : std::wstring();
    std::wstring command_line = wide_text(spawn.command_line);  // CreateProcessW may write into it
    // A copy, because spawn is const and CreateProcessW takes the block through a pointer to
    // non-const.
    std::string environment = spawn.environment;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(spawn.program != nullptr ? program.c_str() : nullptr, command_line.data(), nullptr, nullptr,
                          TRUE, spawn.flags | EXTENDED_STARTUPINFO_PRESENT,
                          environment.empty() ? nullptr : environment.data(),
                          spawn.folder.empty() ? nullptr : spawn.folder.c_str(), &startup.StartupInfo, &process)) {
        error = ::GetLastError();
        return std::nullopt;
    }
    // Destroying the Started closes both handles but does not end the process.
    return Started{Handle(process.hProcess), Handle(process.hThread), process.dwProcessId};
}

void read_until_closed(HANDLE from, std::string& bytes) {
    char piece[4096];
    DWORD got = 0;
    while (::ReadFile(from, piece, sizeof piece, &got, nullptr) && got > 0) bytes.append(piece, got);
}

}  // namespace study::process::win32
