// Win32 implementation of the seam for outside programs.
#include "study/slurm/program_output.h"
#include "study/process.h"
#include "study/windows_error.h"

#include <windows.h>

#include <functional>
#include <thread>

namespace study::process {

namespace {

// Reads until ReadFile fails, which it does once the pipe is drained and the last handle to its
// write end is closed.
void read_all(HANDLE pipe, std::string& text) {
    char buffer[4096];
    DWORD count = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &count, nullptr) && count > 0) text.append(buffer, count);
}

struct PipeEnds {
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    bool open() {
        // Both ends are created inheritable, then the read end is taken back, so that the child
        // gets the write end alone.
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return false;
        return SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0) != 0;
    }
    static void close_end(HANDLE& end) {
        if (end != nullptr) CloseHandle(end);
        // Nulled so that the destructor doesn't close a handle that was closed early.
        end = nullptr;
    }
    ~PipeEnds() {
        close_end(read_end);
        close_end(write_end);
    }
};

}  // namespace

ProgramOutput run_for_output(const std::vector<std::string>& arguments) {
    ProgramOutput result;
    PipeEnds out;
    PipeEnds err;
    if (arguments.empty() || !out.open() || !err.open()) {
        result.failure = system_error_text(GetLastError());
        return result;
    }
    char program[MAX_PATH];
    // ".exe" is appended only to a name without an extension.
    if (SearchPathA(nullptr, arguments[0].c_str(), ".exe", MAX_PATH, program, nullptr) == 0) {
        result.failure = "not found on PATH";
        return result;
    }
    // Quoted as the process seam quotes the cases' commands.
    std::string command_line = command_line_text(arguments);
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    // The child's input is the null device, so a program that reads it meets the end at once
    // instead of waiting on the console. The handle must be inheritable to reach the child.
    HANDLE no_input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                                  nullptr);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = no_input;
    startup.hStdOutput = out.write_end;
    startup.hStdError = err.write_end;
    PROCESS_INFORMATION started = {};
    const BOOL ok =
        CreateProcessA(program, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started);
    if (no_input != INVALID_HANDLE_VALUE) CloseHandle(no_input);
    if (!ok) {
        result.failure = system_error_text(GetLastError());
        return result;
    }
    result.started = true;
    // Our copies of the write ends must go before the reading starts: while one is open the pipes
    // never end, and read_all would wait forever.
    PipeEnds::close_end(out.write_end);
    PipeEnds::close_end(err.write_end);
    // The two pipes are drained at the same time. Read one after the other, a child that fills the
    // error pipe would block while we still wait for its output to end. Each reader fills its own
    // string, and the join comes before the result is returned.
    std::thread error_reader(read_all, err.read_end, std::ref(result.error_output));
    read_all(out.read_end, result.output);
    error_reader.join();
    WaitForSingleObject(started.hProcess, INFINITE);
    // Asked only after the wait, since a process still running has no exit code of its own yet.
    DWORD exit_code = 0;
    GetExitCodeProcess(started.hProcess, &exit_code);
    result.exit_status = static_cast<int>(exit_code);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return result;
}

}  // namespace study::process
