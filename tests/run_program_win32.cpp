// Windows implementation of the program runner: CreateProcessA with the
// study folder as the working folder, the command line quoted by study's
// own process seam, standard output and standard error read through pipes.
#include "tests/run_program.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

#include "study/os/win32_spawn.h"
#include "tests/windows/file_names.h"

namespace study_testing {

namespace {

// Owns one handle of the runner.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            close();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    ~Handle() { close(); }

    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    void close() {
        if (valid()) ::CloseHandle(handle_);
        handle_ = nullptr;
    }

private:
    HANDLE handle_ = nullptr;
};

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "run_program: %s failed, error %lu\n", what, ::GetLastError());
    std::abort();
}

struct Pipe {
    Handle read;   // the runner's end
    Handle write;  // the program's end, inherited
};

Pipe make_pipe() {
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!::CreatePipe(&read, &write, &inherited, 0)) fail("CreatePipe");
    Pipe pipe{Handle(read), Handle(write)};
    if (!::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0)) fail("SetHandleInformation");
    return pipe;
}

Handle open_inherited(const char* name, DWORD access) {
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return Handle(::CreateFileA(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Reads a pipe until every writer has closed it.
void drain(HANDLE pipe, std::string& sink) {
    std::array<char, 4096> chunk{};
    DWORD got = 0;
    while (::ReadFile(pipe, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr) && got > 0) {
        sink.append(chunk.data(), got);
    }
}

}  // namespace

RunResult run_program(const std::string& path, const std::vector<std::string>& arguments,
                      const RunOptions& options) {
    // The read-only attribute binds every user alike: as_unprivileged_user
    // has nothing to change here.
    Pipe out = make_pipe();
    Pipe err = make_pipe();
    Handle input = open_inherited("NUL", GENERIC_READ);
    Handle output;
    switch (options.output) {
        case StandardOutputUse::pipe: output = std::move(out.write); break;
        case StandardOutputUse::closed: break;
        case StandardOutputUse::full_device:
            output = open_inherited(full_device_name, GENERIC_WRITE);
            if (!output.valid()) {
                RunResult result;
                result.error_output = "run_program: no full device here\n";
                return result;
            }
            break;
        case StandardOutputUse::closed_pipe:
            output = std::move(out.write);
            out.read.close();  // the reader is gone before the program starts
            break;
    }

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.get();
    startup.hStdOutput = output.valid() ? output.get() : nullptr;
    startup.hStdError = options.error_closed ? nullptr : err.write.get();

    // Quoted as study quotes the command lines it starts, which
    // win32_spawn_test holds to the run-time library's rules.
    using study::process::win32::quoted;
    std::string command_line = quoted(path);
    for (const std::string& argument : arguments) command_line += " " + quoted(argument);
    std::string folder = name_of_path(std::filesystem::absolute(options.folder));
    for (char& c : folder) {
        if (c == '/') c = '\\';
    }

    // A process group of its own, so that a console event can be aimed at
    // the program alone.
    PROCESS_INFORMATION process{};
    if (!::CreateProcessA(path.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                          CREATE_NEW_PROCESS_GROUP, nullptr, folder.c_str(), &startup, &process)) {
        RunResult result;
        result.error_output = "run_program: cannot start " + path + ", error " +
                              std::to_string(::GetLastError()) + "\n";
        return result;
    }
    Handle process_handle(process.hProcess);
    Handle thread_handle(process.hThread);
    // Only the program holds the writing ends now.
    input.close();
    output.close();
    out.write.close();
    err.write.close();

    RunResult result;
    std::thread error_reader(drain, err.read.get(), std::ref(result.error_output));
    std::thread helper;
    if (options.while_running) {
        helper = std::thread(options.while_running, static_cast<pid_t>(process.dwProcessId));
    }
    if (out.read.valid()) drain(out.read.get(), result.output);
    ::WaitForSingleObject(process_handle.get(), INFINITE);
    error_reader.join();
    if (helper.joinable()) helper.join();
    DWORD status = 0;
    ::GetExitCodeProcess(process_handle.get(), &status);
    result.exit_status = static_cast<int>(status);
    return result;
}

}  // namespace study_testing
