// Win32 implementation of study's process seam: CreateProcessA with the
// case folder's bytes as they are, a job object per case that ends the
// whole tree when it is closed, WaitForMultipleObjects, and Ctrl+C and
// Ctrl+Break caught by a console control handler.
#include "study/process.h"
#include "study/windows_error.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>

namespace study::process {

namespace {

std::string command_interpreter() {
    const char* comspec = std::getenv("COMSPEC");
    return comspec != nullptr && *comspec != '\0' ? comspec : "cmd.exe";
}

bool same_letters(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// One argument quoted so that the C run-time library of the program splits
// the command line into the same arguments again.
std::string quoted(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
    std::string text = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        text.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        text += c;
    }
    text.append(2 * backslashes, '\\');
    return text + "\"";
}

}  // namespace

std::vector<std::string> batch_command(const std::string& batch) { return {command_interpreter(), "/c", batch}; }

std::vector<std::string> text_command(const std::string& text) { return {command_interpreter(), "/c", text}; }

std::string command_line_text(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return {};
    std::string line = quoted(arguments[0]);
    // cmd.exe reads what follows /c as a command line of its own, not by the
    // run-time library's rules. With /s it takes away exactly the first and
    // the last quote, so the text inside them runs as it stands, whatever
    // quotes of its own it holds.
    if (arguments.size() >= 3 && same_letters(arguments[1], "/c")) {
        std::string text;
        for (std::size_t i = 2; i < arguments.size(); ++i) text += (i > 2 ? " " : "") + arguments[i];
        return line + " /s /c \"" + text + "\"";
    }
    for (std::size_t i = 1; i < arguments.size(); ++i) line += " " + quoted(arguments[i]);
    return line;
}

namespace {

std::atomic<bool> interrupt_seen{false};
// Set by the console control handler: it ends a wait for the processes.
HANDLE interrupt_event = nullptr;

BOOL WINAPI on_console_event(DWORD event) {
    // Closing the console or logging off ends study; the job objects then
    // end every case with it.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    interrupt_seen = true;
    if (interrupt_event != nullptr) ::SetEvent(interrupt_event);
    return TRUE;
}

// Owns one handle.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : handle_(other.release()) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            close();
            handle_ = other.release();
        }
        return *this;
    }
    ~Handle() { close(); }
    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    HANDLE release() {
        HANDLE handle = handle_;
        handle_ = nullptr;
        return handle;
    }
    void close() {
        if (handle_ != nullptr) ::CloseHandle(handle_);
        handle_ = nullptr;
    }

private:
    HANDLE handle_ = nullptr;
};

// A handle the next started process inherits; the others of the run stay
// with study, so no case holds another case's log open.
Handle inheritable(HANDLE handle) {
    if (handle != INVALID_HANDLE_VALUE && handle != nullptr) {
        ::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
    return Handle(handle);
}

// The inherited environment block with `added` in place of the variables of
// the same name (names compared without case, as Windows does).
std::string environment_block(const std::vector<std::pair<std::string, std::string>>& added) {
    std::string block;
    char* inherited = ::GetEnvironmentStringsA();
    for (const char* entry = inherited; entry != nullptr && *entry != '\0'; entry += std::strlen(entry) + 1) {
        const std::string text(entry);
        // Names may begin with '=' (the current folders of the drives).
        const std::string name = text.substr(0, text.find('=', 1));
        const bool replaced = std::any_of(added.begin(), added.end(),
                                          [&name](const auto& variable) { return same_letters(variable.first, name); });
        if (!replaced) block += text + '\0';
    }
    if (inherited != nullptr) ::FreeEnvironmentStringsA(inherited);
    for (const auto& [name, value] : added) block += name + "=" + value + '\0';
    block += '\0';
    return block;
}

// The case folder as a full name: the current folder's bytes and the case
// folder's, as they are.
std::string full_folder_name(const std::filesystem::path& folder) {
    std::string name = folder.string();
    std::replace(name.begin(), name.end(), '/', '\\');
    if (folder.is_absolute()) return name;
    const DWORD length = ::GetCurrentDirectoryA(0, nullptr);
    std::string current(length, '\0');
    const DWORD written = ::GetCurrentDirectoryA(length, current.data());
    current.resize(written);
    if (!current.empty() && current.back() != '\\') current += '\\';
    return current + name;
}

Handle job_ending_on_close() {
    Handle job(::CreateJobObjectA(nullptr, nullptr));
    if (!job) return job;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) job.close();
    return job;
}

struct Child {
    Handle process;
    Handle job;  // none where the system gave none: then the process alone is ended
};

// The exit status of an ended case; closing its job ends what it left behind.
int finish(Child& child) {
    DWORD status = 0;
    ::GetExitCodeProcess(child.process.get(), &status);
    child.job.close();
    child.process.close();
    return static_cast<int>(status);
}

}  // namespace

struct ProcessSet::State {
    std::map<int, Child> running;
    int next_key = 1;
};

ProcessSet::ProcessSet() : state_(std::make_unique<State>()) {}

ProcessSet::~ProcessSet() { end_all(); }

std::size_t ProcessSet::running() const { return state_->running.size(); }

std::optional<int> ProcessSet::start(const Launch& launch, std::string& error) {
    if (launch.arguments.empty()) {
        error = "no command";
        return std::nullopt;
    }
    const std::string log_name = launch.output_file.string();
    Handle output = inheritable(::CreateFileA(log_name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                              nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!output) {
        error = "cannot write " + log_name + ": " + system_error_text(::GetLastError());
        return std::nullopt;
    }
    Handle input = inheritable(::CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.get();
    startup.hStdOutput = output.get();
    startup.hStdError = output.get();

    std::string command_line = command_line_text(launch.arguments);
    std::string environment = environment_block(launch.environment);
    const std::string folder = full_folder_name(launch.folder);
    Child child{Handle(), job_ending_on_close()};
    // Suspended until it is in its job, so that nothing it starts escapes;
    // a console process group of its own, so that the console's Ctrl+C
    // comes to study, which ends the case.
    PROCESS_INFORMATION process{};
    if (!::CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, TRUE,
                          CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP, environment.data(), folder.c_str(), &startup,
                          &process)) {
        error = "cannot start " + launch.arguments[0] + " in " + folder + ": " + system_error_text(::GetLastError());
        return std::nullopt;
    }
    child.process = Handle(process.hProcess);
    Handle thread(process.hThread);
    if (child.job && !::AssignProcessToJobObject(child.job.get(), child.process.get())) child.job.close();
    ::ResumeThread(thread.get());
    const int key = state_->next_key++;
    state_->running.emplace(key, std::move(child));
    return key;
}

namespace {

// The index among `processes` of one that has ended, waiting at most
// `wait_ms` for it (or for the interrupt); nothing when none has.
std::optional<std::size_t> ended_among(const std::vector<HANDLE>& processes, DWORD wait_ms) {
    std::vector<HANDLE> handles = processes;
    if (interrupt_event != nullptr) handles.push_back(interrupt_event);
    if (handles.empty()) {
        ::Sleep(wait_ms);
        return std::nullopt;
    }
    const DWORD got = ::WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, wait_ms);
    if (got >= WAIT_OBJECT_0 && got - WAIT_OBJECT_0 < processes.size()) return got - WAIT_OBJECT_0;
    return std::nullopt;
}

}  // namespace

WaitEnd ProcessSet::wait_any(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // One wait takes MAXIMUM_WAIT_OBJECTS handles, the interrupt's among
    // them; more processes than that are looked at in slices, in turn.
    constexpr std::size_t slice_size = MAXIMUM_WAIT_OBJECTS - 1;
    for (;;) {
        if (interrupt_seen) return {WaitEnd::interrupted};
        std::vector<HANDLE> processes;
        std::vector<int> keys;
        for (const auto& [key, child] : state_->running) {
            processes.push_back(child.process.get());
            keys.push_back(key);
        }
        const auto left = std::max<long long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        std::optional<std::size_t> ended;
        if (processes.size() <= slice_size) {
            ended = ended_among(processes, static_cast<DWORD>(left));
        } else {
            for (std::size_t first = 0; !ended && first < processes.size(); first += slice_size) {
                const auto from = processes.begin() + static_cast<std::ptrdiff_t>(first);
                const auto to = processes.begin() + static_cast<std::ptrdiff_t>(std::min(first + slice_size, processes.size()));
                if (const auto index = ended_among({from, to}, 0)) ended = first + *index;
            }
            if (!ended) ::Sleep(static_cast<DWORD>(std::min<long long>(left, 20)));
        }
        if (ended) {
            const auto found = state_->running.find(keys[*ended]);
            const WaitEnd end{WaitEnd::ended, found->first, finish(found->second)};
            state_->running.erase(found);
            return end;
        }
        if (interrupt_seen) return {WaitEnd::interrupted};
        if (std::chrono::steady_clock::now() >= deadline) return {WaitEnd::timed_out};
    }
}

std::vector<int> ProcessSet::end_all() {
    std::vector<int> keys;
    for (auto& [key, child] : state_->running) {
        keys.push_back(key);
        if (child.job) {
            ::TerminateJobObject(child.job.get(), STATUS_CONTROL_C_EXIT);
        } else {
            ::TerminateProcess(child.process.get(), STATUS_CONTROL_C_EXIT);
        }
    }
    for (auto& [key, child] : state_->running) {
        ::WaitForSingleObject(child.process.get(), INFINITE);
        finish(child);
    }
    state_->running.clear();
    return keys;
}

void catch_interrupts() {
    if (interrupt_event == nullptr) interrupt_event = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // A program started in a console process group of its own has Ctrl+C
    // switched off; switch it on again, then take both keys over.
    ::SetConsoleCtrlHandler(nullptr, FALSE);
    ::SetConsoleCtrlHandler(&on_console_event, TRUE);
}

bool interrupted() { return interrupt_seen; }

}  // namespace study::process
