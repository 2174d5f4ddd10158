// Win32 implementation of the seam for outside programs.
#include "study/os/process.h"
#include "study/os/program_output.h"
#include "study/os/windows_error.h"

#include <windows.h>

#include <functional>
#include <thread>
#include <vector>

namespace study::process {

namespace {

// ReadFile fails once the last write end of the pipe is closed, which is what ends the loop. Text
// is added by count, so null bytes survive.
void read_all(HANDLE pipe, std::string& text) {
    char buffer[4096];
    DWORD count = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &count, nullptr) && count > 0) text.append(buffer, count);
}

// Nulls the caller's handle as well, so that a write end closed early in run_for_output is not
// closed again by ~PipeEnds.
void close_handle(HANDLE& handle) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    handle = nullptr;
}

// A pipe whose write end the program gets as its output. Both ends are
// made not inheritable; the write end is passed on through the explicit
// handle list alone (a handle in that list must be inheritable, so it is
// made so, and only the program started with that list gets it).
struct PipeEnds {
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    bool open() {
        if (!CreatePipe(&read_end, &write_end, nullptr, 0)) return false;
        return SetHandleInformation(write_end, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) != 0;
    }
    ~PipeEnds() {
        close_handle(read_end);
        close_handle(write_end);
    }
};

// The attribute list naming the only handles a started program inherits.
class InheritedHandles {
public:
    explicit InheritedHandles(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
        SIZE_T size = 0;
        // This first call fails by design and only reports how many bytes the list needs.
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
        initialized_ = true;
        // The list keeps a pointer to the array of handles, not a copy, so handles_ has to stay
        // unchanged until the list is deleted.
        ready_ = UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                           handles_.size() * sizeof(HANDLE), nullptr, nullptr) != 0;
    }
    // Hangs on initialized_, not ready_: a list that was set up but could not take its attribute
    // still has to be deleted.
    ~InheritedHandles() {
        if (initialized_) DeleteProcThreadAttributeList(list());
    }
    InheritedHandles(const InheritedHandles&) = delete;
    InheritedHandles& operator=(const InheritedHandles&) = delete;
    bool ready() const { return ready_; }
    LPPROC_THREAD_ATTRIBUTE_LIST list() { return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data()); }

private:
    std::vector<HANDLE> handles_;
    std::vector<char> storage_;
    bool initialized_ = false;
    bool ready_ = false;
};

}  // namespace

// Every return before started is set leaves exit_status at -1. A program that runs and exits with
// an error still counts as started.
ProgramOutput run_for_output(const std::vector<std::string>& arguments) {
    ProgramOutput result;
    PipeEnds out;
    PipeEnds err;
    if (arguments.empty() || !out.open() || !err.open()) {
        result.failure = system_error_text(GetLastError());
        return result;
    }
    char program[MAX_PATH];
    // The .exe is added only to a name without an extension: sbatch is looked up as sbatch.exe.
    if (SearchPathA(nullptr, arguments[0].c_str(), ".exe", MAX_PATH, program, nullptr) == 0) {
        result.failure = "not found on PATH";
        return result;
    }
    // Quoted as the process seam quotes the cases' commands.
    std::string command_line = command_line_text(arguments);
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE no_input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                                  nullptr);
    InheritedHandles inherited({no_input, out.write_end, err.write_end});
    if (no_input == INVALID_HANDLE_VALUE || !inherited.ready()) {
        result.failure = system_error_text(GetLastError());
        close_handle(no_input);
        return result;
    }
    STARTUPINFOEXA startup = {};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = no_input;
    startup.StartupInfo.hStdOutput = out.write_end;
    startup.StartupInfo.hStdError = err.write_end;
    startup.lpAttributeList = inherited.list();
    PROCESS_INFORMATION started = {};
    const BOOL ok = CreateProcessA(program, command_line.data(), nullptr, nullptr, TRUE, EXTENDED_STARTUPINFO_PRESENT,
                                   nullptr, nullptr, &startup.StartupInfo, &started);
    close_handle(no_input);
    if (!ok) {
        result.failure = system_error_text(GetLastError());
        return result;
    }
    result.started = true;
    // Study's own write ends must go before the reading starts: while one is open the pipe has a
    // writer left, and read_all would never return.
    close_handle(out.write_end);
    close_handle(err.write_end);
    // Two readers at once, because a program blocked on a full error pipe does not close its
    // output, and a single reader would wait on that output for good. Each thread fills a string
    // of its own.
    std::thread error_reader(read_all, err.read_end, std::ref(result.error_output));
    read_all(out.read_end, result.output);
    error_reader.join();
    // Closed pipes do not prove that the program has ended, and before its end GetExitCodeProcess
    // would give STILL_ACTIVE.
    WaitForSingleObject(started.hProcess, INFINITE);
    DWORD exit_code = 0;
    GetExitCodeProcess(started.hProcess, &exit_code);
    result.exit_status = static_cast<int>(exit_code);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return result;
}

}  // namespace study::process
