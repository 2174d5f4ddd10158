// Win32 implementation of the operating-system seam: files through the ANSI
// file API, standard output as a raw handle, the console control handler
// and the message box.
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <string>

#include "record_io/os.h"

namespace record_io::os {

namespace {

Cause cause_of_error(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_DIRECTORY: return Cause::no_such_file;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return Cause::permission_denied;
        case ERROR_TOO_MANY_OPEN_FILES: return Cause::too_many_open_files;
        case ERROR_WRITE_PROTECT: return Cause::read_only_file_system;
        case ERROR_INVALID_DRIVE: return Cause::no_such_device;
        case ERROR_NOT_READY: return Cause::try_again;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return Cause::no_space;
        case ERROR_INVALID_HANDLE: return Cause::invalid_handle;
        default: return Cause::io_error;
    }
}

// A write that cannot store its bytes because the disk is full is reported
// as such, whatever the system calls it.
Cause cause_of_write_error(DWORD error) {
    if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) return Cause::disk_full;
    return cause_of_error(error);
}

HANDLE to_handle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

// One call of ReadFile or WriteFile moves at most this many bytes.
constexpr std::size_t largest_call = 1u << 30;

DWORD call_size(std::size_t size) {
    return static_cast<DWORD>(std::min(size, largest_call));
}

// The position of a positioned read or write.
OVERLAPPED at_offset(std::uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
}

// Writes all bytes, at `offset` when given, else where the handle stands.
IoResult write_all(HANDLE handle, const std::uint64_t* offset, const char* data,
                   std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        OVERLAPPED at = at_offset(offset != nullptr ? *offset + done : 0);
        DWORD written = 0;
        if (!::WriteFile(handle, data + done, call_size(size - done), &written,
                         offset != nullptr ? &at : nullptr)) {
            return {done, cause_of_write_error(::GetLastError())};
        }
        if (written == 0) return {done, Cause::disk_full};
        done += written;
    }
    return {done, Cause::none};
}

// Marked read-only by its attribute: Windows lets nobody write such a file,
// not even a user whose rights would allow it.
bool marked_read_only(const char* path) {
    const DWORD attributes = ::GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
           (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

HANDLE open_handle(const char* path, DWORD access, DWORD disposition) {
    // Other programs may read and write the file meanwhile; one that holds
    // it open without sharing makes this open fail.
    return ::CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

class Win32System final : public System {
public:
    OpenResult open_file(std::string_view name) override {
        // The name's bytes go to the system as they are, read in the ANSI
        // code page; a backslash already separates folders.
        const std::string path(name);
        OpenResult result;
        const bool writable = !marked_read_only(path.c_str());
        HANDLE file = INVALID_HANDLE_VALUE;
        DWORD error = NO_ERROR;
        if (writable) {
            file = open_handle(path.c_str(), GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
            error = ::GetLastError();
            result.existed = file != INVALID_HANDLE_VALUE && error == ERROR_ALREADY_EXISTS;
        }
        if (!writable || (file == INVALID_HANDLE_VALUE && error == ERROR_ACCESS_DENIED)) {
            // The read-only attribute, or a right to read only.
            file = open_handle(path.c_str(), GENERIC_READ, OPEN_EXISTING);
            if (file == INVALID_HANDLE_VALUE && !writable) error = ::GetLastError();
            result.existed = file != INVALID_HANDLE_VALUE;
            result.read_only = file != INVALID_HANDLE_VALUE;
        }
        if (file == INVALID_HANDLE_VALUE) {
            result.error = cause_of_error(error);
            return result;
        }
        result.handle = reinterpret_cast<FileHandle>(file);
        return result;
    }

    IoResult read_file(FileHandle file, std::uint64_t offset, char* data,
                       std::size_t size) override {
        OVERLAPPED at = at_offset(offset);
        DWORD got = 0;
        if (!::ReadFile(to_handle(file), data, call_size(size), &got, &at)) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_HANDLE_EOF) return {0, Cause::none};
            return {0, cause_of_error(error)};
        }
        return {got, Cause::none};
    }

    IoResult write_file(FileHandle file, std::uint64_t offset, const char* data,
                        std::size_t size) override {
        return write_all(to_handle(file), &offset, data, size);
    }

    Cause cut_file(FileHandle file, std::uint64_t size) override {
        LARGE_INTEGER end{};
        end.QuadPart = static_cast<LONGLONG>(size);
        if (!::SetFilePointerEx(to_handle(file), end, nullptr, FILE_BEGIN) ||
            !::SetEndOfFile(to_handle(file))) {
            return cause_of_error(::GetLastError());
        }
        return Cause::none;
    }

    Cause close_file(FileHandle file) override {
        if (!::CloseHandle(to_handle(file))) return cause_of_write_error(::GetLastError());
        return Cause::none;
    }

    StandardOutput prepare_standard_output() override {
        standard_output_ = ::GetStdHandle(STD_OUTPUT_HANDLE);
        DWORD type = FILE_TYPE_UNKNOWN;
        bool valid = standard_output_ != nullptr && standard_output_ != INVALID_HANDLE_VALUE;
        if (valid) {
            ::SetLastError(NO_ERROR);
            type = ::GetFileType(standard_output_);
            valid = type != FILE_TYPE_UNKNOWN || ::GetLastError() == NO_ERROR;
        }
        if (!valid) {
            standard_output_ = INVALID_HANDLE_VALUE;
            return StandardOutput::invalid;
        }
        // The layer writes the handle itself; the run-time library's view of
        // it is made binary too, so that nothing there converts line ends.
        ::_setmode(1, _O_BINARY);
        return type == FILE_TYPE_CHAR ? StandardOutput::character_device
                                      : StandardOutput::redirected;
    }

    IoResult write_standard_output(const char* data, std::size_t size) override {
        if (standard_output_ == nullptr || standard_output_ == INVALID_HANDLE_VALUE) {
            return {0, Cause::invalid_handle};
        }
        return write_all(standard_output_, nullptr, data, size);
    }

    // The line is copied into an array of its own, ended by a NUL: a report
    // needs no memory of its own.
    void show_report(std::string_view line) override {
        std::array<char, 512> text{};
        const std::size_t size = std::min(line.size(), text.size() - 1);
        std::copy_n(line.data(), size, text.data());
        ::MessageBoxA(nullptr, text.data(), "", MB_OK | MB_SYSTEMMODAL);
    }

    void install_interrupt_handler(void (*on_interrupt)(Interrupt)) override {
        // The flow's thread, which each event holds still while the callback
        // runs. (Without a handle of it the callback runs beside the flow.)
        HANDLE flow = nullptr;
        if (::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(),
                              &flow, THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, 0) == 0) {
            flow = nullptr;
        }
        HANDLE earlier = flow_thread_.exchange(flow);
        if (earlier != nullptr) ::CloseHandle(earlier);
        interrupt_callback_ = on_interrupt;
        // A program started in a process group of its own inherits Ctrl+C
        // switched off; switch it on again, then take the events over.
        ::SetConsoleCtrlHandler(nullptr, FALSE);
        ::SetConsoleCtrlHandler(&Win32System::on_console_event, TRUE);
    }

    [[noreturn]] void exit_process(int status) override {
        ::ExitProcess(static_cast<UINT>(status));
    }

private:
    // Calls the callback with the flow's thread held still: suspended, and
    // its context read back, which returns only once it has stopped (and
    // its writes have left the processor). Resuming it then lets it see
    // what the callback wrote.
    static void call_with_the_flow_held(void (*callback)(Interrupt), Interrupt interrupt) {
        HANDLE flow = flow_thread_.load();
        const bool held = flow != nullptr && ::SuspendThread(flow) != static_cast<DWORD>(-1);
        if (held) {
            CONTEXT context{};
            context.ContextFlags = CONTEXT_CONTROL;
            (void)::GetThreadContext(flow, &context);  // only waits for the stop
        }
        callback(interrupt);
        if (held) ::ResumeThread(flow);
    }

    // Runs on a thread of its own that the system starts for the event.
    static BOOL WINAPI on_console_event(DWORD event) {
        void (*callback)(Interrupt) = interrupt_callback_.load();
        switch (event) {
            case CTRL_C_EVENT:
            case CTRL_BREAK_EVENT:
                if (callback != nullptr) call_with_the_flow_held(callback, Interrupt::keyboard);
                return TRUE;
            case CTRL_CLOSE_EVENT:
            case CTRL_LOGOFF_EVENT:
            case CTRL_SHUTDOWN_EVENT:
                if (callback == nullptr) return FALSE;
                call_with_the_flow_held(callback, Interrupt::stop);
                // The system ends the process as soon as the handler returns:
                // it waits here, for as long as the system lets it, while the
                // program's flow ends the run at the end of its transfer.
                ::Sleep(INFINITE);
                return TRUE;
            default: return FALSE;
        }
    }

    static inline std::atomic<void (*)(Interrupt)> interrupt_callback_{nullptr};
    static inline std::atomic<HANDLE> flow_thread_{nullptr};
    // Until the program start has looked at it, the handle it was given.
    HANDLE standard_output_ = ::GetStdHandle(STD_OUTPUT_HANDLE);
};

}  // namespace

// The ANSI file calls take the bytes as they are, backslashes included.
std::string native_file_name(std::string_view name) { return std::string(name); }

System& platform_system() {
    static Win32System win32;
    return win32;
}

}  // namespace record_io::os
