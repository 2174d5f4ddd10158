// Win32 implementation of study's process seam: CreateProcessW with the
// case folder's full name in UTF-16, a job object per case that ends the
// whole tree when it is closed, WaitForMultipleObjects, Ctrl+C and
// Ctrl+Break caught by a console control handler, and the outside
// programs run with their output read through pipes.
#include "study/os/process.h"

#include "study/os/win32_spawn.h"
#include "study/os/windows_error.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <functional>
#include <map>
#include <thread>
#include <vector>

namespace study::process {

using win32::Handle;
using win32::quoted;

namespace {

std::string command_interpreter() {
    const char* comspec = std::getenv("COMSPEC");
    return comspec != nullptr && *comspec != '\0' ? comspec : "cmd.exe";
}

wchar_t ascii_lower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

// Compared as characters, so that the second byte of a double-byte
// character is never taken for a letter.
bool same_letters(const std::string& a, const std::string& b) {
    const std::wstring x = win32::wide_text(a);
    const std::wstring y = win32::wide_text(b);
    return x.size() == y.size() &&
           std::equal(x.begin(), x.end(), y.begin(), [](wchar_t p, wchar_t q) { return ascii_lower(p) == ascii_lower(q); });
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

bool runs_windows_batches() { return true; }

std::optional<std::string> program_beside_study(const std::string& name, std::string& error) {
    std::string self(MAX_PATH, '\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameA(nullptr, self.data(), static_cast<DWORD>(self.size()));
        if (length == 0) {
            error = "cannot tell which folder study is in: " + system_error_text(::GetLastError());
            return std::nullopt;
        }
        if (length < self.size()) {
            self.resize(length);
            break;
        }
        self.resize(self.size() * 2);
    }
    // The folder's bytes as they are, in the system's code page, where the
    // second byte of a Shift_JIS character may be a backslash.
    std::size_t after_folder = 0;
    for (std::size_t i = 0; i < self.size(); ++i) {
        if (::IsDBCSLeadByte(static_cast<BYTE>(self[i])) && i + 1 < self.size()) {
            ++i;
        } else if (self[i] == '\\' || self[i] == '/') {
            after_folder = i + 1;
        }
    }
    const std::string program = self.substr(0, after_folder) + name + ".exe";
    const DWORD attributes = ::GetFileAttributesA(program.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        error = "no " + name + ".exe beside study (" + program + ")";
        return std::nullopt;
    }
    return program;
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

// The case folder as a full name: the current folder and the case folder,
// joined in UTF-16, where the last character of a name is a character
// (the code page's 表 or ソ ends in a byte of a backslash's value).
std::wstring full_folder_name(const std::filesystem::path& folder) {
    std::wstring name = folder.native();
    std::replace(name.begin(), name.end(), L'/', L'\\');
    if (folder.is_absolute()) return name;
    const DWORD length = ::GetCurrentDirectoryW(0, nullptr);
    std::wstring current(length, L'\0');
    const DWORD written = ::GetCurrentDirectoryW(length, current.data());
    current.resize(written);
    if (!current.empty() && current.back() != L'\\') current += L'\\';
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
    DWORD process_id = 0;  // which is its console process group's id
    // Of one being ended: when its grace is over.
    std::optional<std::chrono::steady_clock::time_point> kill_at;
};

// Whether anything of the case still runs: its job's processes, or the
// process alone where it has no job.
bool still_runs(const Child& child) {
    if (child.job) {
        JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
        if (::QueryInformationJobObject(child.job.get(), JobObjectBasicAccountingInformation, &accounting,
                                        sizeof accounting, nullptr)) {
            return accounting.ActiveProcesses > 0;
        }
    }
    return ::WaitForSingleObject(child.process.get(), 0) == WAIT_TIMEOUT;
}

void kill_child(const Child& child) {
    if (child.job) {
        ::TerminateJobObject(child.job.get(), STATUS_CONTROL_C_EXIT);
    } else {
        ::TerminateProcess(child.process.get(), STATUS_CONTROL_C_EXIT);
    }
}

// Waits for `process` to end: its exit status.
int exit_status_after_end(HANDLE process) {
    ::WaitForSingleObject(process, INFINITE);
    DWORD status = 0;
    ::GetExitCodeProcess(process, &status);
    return static_cast<int>(status);
}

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

    bool any_being_ended() const {
        return std::any_of(running.begin(), running.end(), [](const auto& entry) { return entry.second.kill_at; });
    }

    // The end of one being ended whose every process has ended, or whose
    // grace is over (what is left of it is killed); nothing when none is
    // through.
    std::optional<WaitEnd> take_an_ending_end() {
        const auto now = std::chrono::steady_clock::now();
        for (auto entry = running.begin(); entry != running.end(); ++entry) {
            Child& child = entry->second;
            if (!child.kill_at || (still_runs(child) && now < *child.kill_at)) continue;
            kill_child(child);
            ::WaitForSingleObject(child.process.get(), INFINITE);
            const WaitEnd end{WaitEnd::ended, entry->first, finish(child)};
            running.erase(entry);
            return end;
        }
        return std::nullopt;
    }
};

// The job objects end every case when study ends, however it ends: no
// watcher is needed here.
ProcessSet::ProcessSet(const std::optional<std::filesystem::path>&) : state_(std::make_unique<State>()) {}

ProcessSet::~ProcessSet() { end_all(); }

std::size_t ProcessSet::running() const { return state_->running.size(); }

std::optional<std::string> ProcessSet::watcher_failure() const { return std::nullopt; }

namespace {

// The case's log, refused unless it is a file on a disk (a named pipe or a
// device would never end or block the case) of one name, opened as it is
// (a symbolic link itself, which is refused, not the file it names): a
// study copied as a tree of links writes nothing into the original's
// logs. It is cut only once it is known to be the case's own.
Handle open_output(const Launch& launch, std::string& error) {
    const std::string log_name = win32::shown(launch.output_file);
    Handle output(::CreateFileW(launch.output_file.c_str(), launch.append_output ? FILE_APPEND_DATA : GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    FILE_ATTRIBUTE_TAG_INFO tag{};
    BY_HANDLE_FILE_INFORMATION information{};
    std::string why;
    if (!output) {
        why = system_error_text(::GetLastError());
    } else if (::GetFileType(output.get()) != FILE_TYPE_DISK) {
        why = "not a regular file";
    } else if (::GetFileInformationByHandleEx(output.get(), FileAttributeTagInfo, &tag, sizeof tag) &&
               (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(tag.ReparseTag)) {
        why = "a symbolic link";
    } else if (::GetFileInformationByHandle(output.get(), &information) && information.nNumberOfLinks > 1) {
        why = "a hard link (its file has " + std::to_string(information.nNumberOfLinks) + " names)";
    } else if (!launch.append_output && !::SetEndOfFile(output.get())) {
        why = system_error_text(::GetLastError());
    } else {
        return output;
    }
    error = "cannot write " + log_name + ": " + why;
    output.close();
    return output;
}

// Starts `launch` with `flags`, its standard input on NUL and its output
// and error on `output`; nothing, with the reason in `error`, when it
// could not start.
std::optional<win32::Started> start_with_output(const Launch& launch, HANDLE output, DWORD flags,
                                                std::string& error) {
    win32::Spawn spawn;
    spawn.command_line = command_line_text(launch.arguments);
    spawn.environment = environment_block(launch.environment);
    spawn.folder = full_folder_name(launch.folder);
    spawn.output = output;
    spawn.error_output = output;
    spawn.flags = flags;
    DWORD start_error = 0;
    std::optional<win32::Started> started = win32::start(spawn, start_error);
    if (!started) {
        error = "cannot start " + launch.arguments[0] + " in " + win32::code_page_text(spawn.folder) + ": " +
                system_error_text(start_error);
    }
    return started;
}

// The same, its output and error into its output file.
std::optional<win32::Started> start_launch(const Launch& launch, DWORD flags, std::string& error) {
    if (launch.arguments.empty()) {
        error = "no command";
        return std::nullopt;
    }
    const Handle output = open_output(launch, error);
    if (!output) return std::nullopt;
    DWORD header_written = 0;
    if (!launch.output_header.empty() &&
        !::WriteFile(output.get(), launch.output_header.data(), static_cast<DWORD>(launch.output_header.size()),
                     &header_written, nullptr)) {
        error = "cannot write " + win32::shown(launch.output_file) + ": " + system_error_text(::GetLastError());
        return std::nullopt;
    }
    return start_with_output(launch, output.get(), flags, error);
}

// A pipe whose write end a started program gets as its output, while study
// reads the other. Neither end is inheritable: the start's handle list
// alone passes the write end on.
struct Pipe {
    Handle read_end;
    Handle write_end;

    bool open() {
        HANDLE read = nullptr;
        HANDLE write = nullptr;
        if (!::CreatePipe(&read, &write, nullptr, 0)) return false;
        read_end = Handle(read);
        write_end = Handle(write);
        return true;
    }
};

}  // namespace

std::optional<int> ProcessSet::start(const Launch& launch, std::string& error) {
    Child child{Handle(), job_ending_on_close(), 0, std::nullopt};
    // Suspended until it is in its job, so that nothing it starts escapes;
    // a console process group of its own, so that the console's Ctrl+C
    // comes to study, which ends the case, and a CTRL_BREAK can be sent to
    // the case alone.
    std::optional<win32::Started> started = start_launch(launch, CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP, error);
    if (!started) return std::nullopt;
    child.process = std::move(started->process);
    child.process_id = started->process_id;
    if (child.job && !::AssignProcessToJobObject(child.job.get(), child.process.get())) child.job.close();
    ::ResumeThread(started->thread.get());
    const int key = state_->next_key++;
    state_->running.emplace(key, std::move(child));
    return key;
}

std::vector<std::optional<int>> ProcessSet::start_all(const std::vector<Launch>& launches,
                                                      std::vector<std::string>& errors) {
    errors.assign(launches.size(), std::string());
    std::vector<std::optional<int>> keys;
    for (std::size_t i = 0; i < launches.size(); ++i) keys.push_back(start(launches[i], errors[i]));
    return keys;
}

std::optional<int> run_and_wait(const Launch& launch, std::string& output, std::string& error) {
    if (launch.arguments.empty()) {
        error = "no command";
        return std::nullopt;
    }
    Pipe pipe;
    if (!pipe.open()) {
        error = "cannot make a pipe for what it prints: " + system_error_text(::GetLastError());
        return std::nullopt;
    }
    // In study's console process group: the console's Ctrl+C reaches it too.
    const std::optional<win32::Started> started = start_with_output(launch, pipe.write_end.get(), 0, error);
    // The child's end of the pipe is the child's alone: the read ends when it ends.
    pipe.write_end.close();
    if (!started) return std::nullopt;
    win32::read_until_closed(pipe.read_end.get(), output);
    return exit_status_after_end(started->process.get());
}

ProgramOutput run_for_output(const std::vector<std::string>& arguments) {
    ProgramOutput result;
    Pipe out;
    Pipe err;
    if (arguments.empty() || !out.open() || !err.open()) {
        result.failure = system_error_text(::GetLastError());
        return result;
    }
    char program[MAX_PATH];
    if (::SearchPathA(nullptr, arguments[0].c_str(), ".exe", MAX_PATH, program, nullptr) == 0) {
        result.failure = "not found on PATH";
        return result;
    }
    win32::Spawn spawn;
    spawn.program = program;
    // Quoted as the cases' commands are.
    spawn.command_line = command_line_text(arguments);
    spawn.output = out.write_end.get();
    spawn.error_output = err.write_end.get();
    DWORD start_error = 0;
    const std::optional<win32::Started> started = win32::start(spawn, start_error);
    if (!started) {
        result.failure = system_error_text(start_error);
        return result;
    }
    result.started = true;
    out.write_end.close();
    err.write_end.close();
    // Both pipes at once, so that neither fills up while the other is read.
    std::thread error_reader(win32::read_until_closed, err.read_end.get(), std::ref(result.error_output));
    win32::read_until_closed(out.read_end.get(), result.output);
    error_reader.join();
    result.exit_status = exit_status_after_end(started->process.get());
    return result;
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
        if (const std::optional<WaitEnd> end = state_->take_an_ending_end()) return *end;
        // One being ended is looked at in turn above: its process may have
        // ended while its job still runs.
        std::vector<HANDLE> processes;
        std::vector<int> keys;
        for (const auto& [key, child] : state_->running) {
            if (child.kill_at) continue;
            processes.push_back(child.process.get());
            keys.push_back(key);
        }
        long long left = std::max<long long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        if (state_->any_being_ended()) left = std::min<long long>(left, 50);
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
    for (const auto& [key, child] : state_->running) keys.push_back(key);
    begin_ending(keys);
    while (!state_->running.empty()) {
        if (!state_->take_an_ending_end()) ::Sleep(50);
    }
    return keys;
}

void ProcessSet::begin_ending(const std::vector<int>& keys) {
    // As the keyboard's Ctrl+Break would, but to each case alone; then the
    // grace until every process of the case has ended.
    const auto kill_at = std::chrono::steady_clock::now() + termination_grace;
    for (const int key : keys) {
        const auto found = state_->running.find(key);
        // One already being ended keeps the grace it was given.
        if (found == state_->running.end() || found->second.kill_at) continue;
        ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, found->second.process_id);
        found->second.kill_at = kill_at;
    }
}

void catch_interrupts() {
    if (interrupt_event == nullptr) interrupt_event = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // A program started in a console process group of its own has Ctrl+C
    // switched off; switch it on again, then take both keys over.
    ::SetConsoleCtrlHandler(nullptr, FALSE);
    ::SetConsoleCtrlHandler(&on_console_event, TRUE);
}

bool interrupted() { return interrupt_seen; }

bool is_interrupt_exit(int exit) { return static_cast<DWORD>(exit) == STATUS_CONTROL_C_EXIT; }

bool possible_exit_status(long long exit) { return exit >= INT32_MIN && exit <= INT32_MAX; }

void take_closed_standard_descriptors() {}

}  // namespace study::process
