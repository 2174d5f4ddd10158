// POSIX implementation of study's process seam: posix_spawn, a process
// group per case, waitpid, and SIGINT/SIGTERM caught through a pipe that
// also wakes the wait when a child ends (SIGCHLD).
#include "study/process.h"

#include "study/posix_spawn.h"
#include "study/text.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>

extern char** environ;

namespace study::process {

std::vector<std::string> batch_command(const std::string& batch) { return {"sh", batch}; }

std::vector<std::string> text_command(const std::string& text) { return {"sh", "-c", text}; }

std::string command_line_text(const std::vector<std::string>& arguments) {
    std::string line;
    for (const std::string& argument : arguments) {
        if (!line.empty()) line += ' ';
        line += shell_word(argument);
    }
    return line;
}

namespace {

// How long the processes of a case have after SIGTERM before SIGKILL.
constexpr std::chrono::seconds termination_grace{3};

std::atomic<bool> interrupt_seen{false};
// Written by the signal handlers, read by wait_any: a signal that comes
// just before the wait still ends it.
int wake_read = -1;
int wake_write = -1;

void wake_up() {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake_write, &byte, 1);
    errno = saved;
}

void on_interrupt(int) {
    interrupt_seen = true;
    wake_up();
}

void on_child_end(int) { wake_up(); }

void handle(int signal_number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal_number, &action, nullptr);
}

void open_wake_pipe() {
    if (wake_read >= 0) return;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
    wake_read = ends[0];
    wake_write = ends[1];
    handle(SIGCHLD, on_child_end);
}

void drain_wake_pipe() {
    char bytes[64];
    while (::read(wake_read, bytes, sizeof bytes) > 0) {
    }
}

// Waits for a wake-up at most `timeout`.
void sleep_until_woken(std::chrono::milliseconds timeout) {
    pollfd wake{wake_read, POLLIN, 0};
    ::poll(&wake, 1, static_cast<int>(timeout.count()));
    drain_wake_pipe();
}

// The inherited environment with `added` in place of the variables of the
// same name.
std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& added) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const std::string name = text.substr(0, text.find('='));
        const bool replaced =
            std::any_of(added.begin(), added.end(), [&name](const auto& variable) { return variable.first == name; });
        if (!replaced) entries.push_back(text);
    }
    for (const auto& [name, value] : added) entries.push_back(name + "=" + value);
    return entries;
}

// Whether `pid` has ended. It stays unreaped, so that its id, which is its
// group's id, cannot go to another process while the rest of its group is
// ended.
bool has_ended(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Ends what is left of the group of the ended `pid`, then reaps it.
int reap(pid_t pid) {
    ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return posix::exit_status_of(status);
}

}  // namespace

struct ProcessSet::State {
    std::map<int, pid_t> running;  // key -> the process, leader of its group
    int next_key = 1;
};

ProcessSet::ProcessSet() : state_(std::make_unique<State>()) { open_wake_pipe(); }

ProcessSet::~ProcessSet() { end_all(); }

std::size_t ProcessSet::running() const { return state_->running.size(); }

std::optional<int> ProcessSet::start(const Launch& launch, std::string& error) {
    if (launch.arguments.empty()) {
        error = "no command";
        return std::nullopt;
    }
    const int output = ::open(launch.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (output < 0) {
        error = "cannot write " + launch.output_file.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    const std::vector<std::string> environment = environment_with(launch.environment);
    const std::string folder = launch.folder.string();
    posix::Spawn spawn;
    spawn.arguments = &launch.arguments;
    spawn.environment = &environment;
    spawn.folder = folder.c_str();
    spawn.output = output;
    spawn.error_output = output;
    spawn.own_group = true;
    int start_error = 0;
    const pid_t pid = posix::start(spawn, start_error);
    ::close(output);
    if (pid < 0) {
        error = "cannot start " + launch.arguments[0] + " in " + folder + ": " + std::strerror(start_error);
        return std::nullopt;
    }
    const int key = state_->next_key++;
    state_->running.emplace(key, pid);
    return key;
}

WaitEnd ProcessSet::wait_any(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        for (auto entry = state_->running.begin(); entry != state_->running.end(); ++entry) {
            if (!has_ended(entry->second)) continue;
            const WaitEnd end{WaitEnd::ended, entry->first, reap(entry->second)};
            state_->running.erase(entry);
            return end;
        }
        if (interrupt_seen) return {WaitEnd::interrupted};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return {WaitEnd::timed_out};
        sleep_until_woken(left);
    }
}

std::vector<int> ProcessSet::end_all() {
    std::vector<int> keys;
    for (const auto& [key, pid] : state_->running) {
        keys.push_back(key);
        ::kill(-pid, SIGTERM);
    }
    // A grace period to end cleanly, then whatever is left of every group goes.
    const auto deadline = std::chrono::steady_clock::now() + termination_grace;
    for (;;) {
        const bool all_ended = std::all_of(state_->running.begin(), state_->running.end(),
                                           [](const auto& entry) { return has_ended(entry.second); });
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (all_ended || left.count() <= 0) break;
        sleep_until_woken(std::min(left, std::chrono::milliseconds{100}));
    }
    for (const auto& [key, pid] : state_->running) reap(pid);
    state_->running.clear();
    return keys;
}

void catch_interrupts() {
    open_wake_pipe();
    handle(SIGINT, on_interrupt);
    handle(SIGTERM, on_interrupt);
    // The cases run in groups of their own, which a hangup of the terminal
    // no longer reaches: study passes it on as an interrupt.
    handle(SIGHUP, on_interrupt);
    // A reader of standard output that goes away (study run | head) must
    // not end study while its cases run: the lines are lost, the run goes on.
    (void)::signal(SIGPIPE, SIG_IGN);  // cannot fail for a valid signal
}

bool interrupted() { return interrupt_seen; }

}  // namespace study::process
