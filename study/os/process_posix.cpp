// POSIX implementation of study's process seam: posix_spawn, a process
// group per case, a watcher process that outlives study, waitpid,
// SIGINT/SIGTERM caught through a pipe that also wakes the wait when a
// child ends (SIGCHLD), and the outside programs' output read through
// pipes.
#include "study/os/process.h"

#include "study/base/in_parallel.h"
#include "study/base/string_helpers.h"
#include "study/os/file_system.h"
#include "study/os/posix_spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <set>

extern char** environ;

namespace study::process {

// The system's shell by its full name: a case folder, or a folder early on
// PATH, may hold a file named sh of its own.
constexpr const char* system_shell = "/bin/sh";

std::vector<std::string> batch_command(const std::string& batch) { return {system_shell, batch}; }

std::vector<std::string> text_command(const std::string& text) { return {system_shell, "-c", text}; }

std::string command_line_text(const std::vector<std::string>& arguments) {
    std::string line;
    for (const std::string& argument : arguments) {
        if (!line.empty()) line += ' ';
        line += shell_word(argument);
    }
    return line;
}

bool runs_windows_batches() { return false; }

std::optional<std::string> program_beside_study(const std::string& name, std::string& error) {
    // Linux names the executable of a process in /proc.
    std::error_code failure;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failure);
    if (failure) {
        error = "cannot tell which folder study is in (/proc/self/exe: " + failure.message() + ")";
        return std::nullopt;
    }
    const std::filesystem::path program = self.parent_path() / name;
    struct stat status {};
    if (::stat(program.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        error = "no " + name + " beside study (" + program.string() + ")";
        return std::nullopt;
    }
    return program.string();
}

namespace {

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

// Waits for the child `pid` to end and reaps it: its exit status, as
// exit_status_of gives it; nothing when there is no such child to wait for.
std::optional<int> reaped_exit_status(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::nullopt;
    }
    return posix::exit_status_of(status);
}

// The same, 0 should the child have been reaped already.
int reap_status(pid_t pid) { return reaped_exit_status(pid).value_or(0); }

// Whether anything of the group `group` still lives (a reaped leader's id
// is not given to another process while its group has members).
bool group_lives(pid_t group) { return ::kill(-group, 0) == 0 || errno == EPERM; }

// Waits a tenth of a second at most, or less when a child ends.
void pause_a_little();

// Sends `signal_number` to each group in `groups` that still lives, then
// waits until every one is empty or `deadline` has passed; the groups left.
std::set<pid_t> end_groups(std::set<pid_t> groups, int signal_number,
                           std::chrono::steady_clock::time_point deadline) {
    for (const pid_t group : groups) ::kill(-group, signal_number);
    while (!groups.empty() && std::chrono::steady_clock::now() < deadline) {
        for (auto group = groups.begin(); group != groups.end();) {
            group = group_lives(*group) ? std::next(group) : groups.erase(group);
        }
        if (!groups.empty()) pause_a_little();
    }
    return groups;
}

// --- The watcher -----------------------------------------------------------
// A process of its own, started before any case: study tells it through a
// pipe of each case's group as it starts ("+PGID") and before it is reaped
// ("-PGID"). When the pipe closes with groups left, study has gone without
// ending them (kill -9): the watcher ends them as study would have, then
// ends itself. It holds the watcher's part of the study's lock meanwhile.

[[noreturn]] void watch(int from_study, const std::optional<std::filesystem::path>& lock_file) {
    // Nothing of study's but the pipe: no terminal, no log, no lock of its own.
    constexpr int pipe_at = 3;
    ::dup2(from_study, pipe_at);
    from_study = pipe_at;
    ::close_range(pipe_at + 1, ~0u, 0);
    const int null_device = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) ::dup2(null_device, fd);
    if (null_device > pipe_at) ::close(null_device);
    // Out of the terminal's reach: study decides when its cases end.
    ::setpgid(0, 0);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) (void)::signal(signal_number, SIG_IGN);
    (void)::signal(SIGCHLD, SIG_DFL);
    if (lock_file) files::hold_watcher_part(*lock_file);
    std::set<pid_t> groups;
    std::string pending;
    char bytes[512];
    for (;;) {
        const ssize_t got = ::read(from_study, bytes, sizeof bytes);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        pending.append(bytes, static_cast<std::size_t>(got));
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            const auto group = whole_number<pid_t>(std::string_view(line).substr(1));
            if (!group || *group <= 0) continue;
            if (line[0] == '+') groups.insert(*group);
            if (line[0] == '-') groups.erase(*group);
        }
    }
    const auto left = end_groups(groups, SIGTERM, std::chrono::steady_clock::now() + termination_grace);
    for (const pid_t group : left) ::kill(-group, SIGKILL);
    ::_exit(0);
}

struct Watcher {
    pid_t pid = -1;
    int to_watcher = -1;

    // Nothing, or why the watcher could not start: a pipe or a process the
    // system would not give (a limit on descriptors or processes).
    std::optional<std::string> start(const std::optional<std::filesystem::path>& lock_file) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return std::strerror(errno);
        const pid_t child = ::fork();
        if (child == 0) watch(ends[0], lock_file);
        const int fork_error = errno;
        ::close(ends[0]);
        if (child < 0) {
            ::close(ends[1]);
            return std::strerror(fork_error);
        }
        pid = child;
        to_watcher = ends[1];
        return std::nullopt;
    }

    void tell(char sign, pid_t group) const {
        if (to_watcher < 0) return;
        const std::string line = sign + std::to_string(group) + "\n";
        [[maybe_unused]] const ssize_t written = ::write(to_watcher, line.data(), line.size());
    }

    // Lets the watcher go, with nothing left to end, and reaps it.
    void stop() {
        if (pid < 0) return;
        ::close(to_watcher);
        to_watcher = -1;
        reap_status(pid);
        pid = -1;
    }
};

// --- What left its group ---------------------------------------------------
// On Linux study is the subreaper of its cases: a process that left its
// case's group (setsid) becomes study's child when its parent ends, and
// is found among study's children here.

void become_subreaper() {
#ifdef __linux__
    ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
#endif
}

// Every child of study now, zombies too; nothing where the system cannot say.
std::vector<pid_t> children_of_study() {
    std::vector<pid_t> children;
#ifdef __linux__
    std::ifstream list("/proc/self/task/" + std::to_string(::getpid()) + "/children");
    for (pid_t child = 0; list >> child;) children.push_back(child);
#endif
    return children;
}

// A process of the set, leader of its group.
struct Member {
    pid_t pid = -1;
    // Of one being ended: when its grace is over, and its exit status once
    // it has been reaped while the rest of its group has not yet ended.
    std::optional<std::chrono::steady_clock::time_point> kill_at;
    std::optional<int> exit;
};

}  // namespace

struct ProcessSet::State {
    std::map<int, Member> running;  // by key
    int next_key = 1;
    Watcher watcher;
    std::optional<std::string> watcher_failure;

    bool is_known(pid_t pid) const {
        if (pid == watcher.pid) return true;
        return std::any_of(running.begin(), running.end(), [pid](const auto& entry) { return entry.second.pid == pid; });
    }

    bool any_being_ended() const {
        return std::any_of(running.begin(), running.end(), [](const auto& entry) { return entry.second.kill_at; });
    }

    // Reaps what left a case's group and has ended since.
    void reap_strays() const {
        for (const pid_t child : children_of_study()) {
            if (!is_known(child)) ::waitpid(child, nullptr, WNOHANG);
        }
    }

    // Ends what left a case's group and still lives: each in its own group
    // when it leads one, else alone; then reaps them.
    void end_strays(std::chrono::steady_clock::time_point deadline) const {
        std::set<pid_t> strays;
        for (const pid_t child : children_of_study()) {
            if (!is_known(child)) strays.insert(child);
        }
        if (strays.empty()) return;
        for (const pid_t stray : strays) ::kill(stray, SIGTERM);
        std::set<pid_t> left = end_groups(strays, SIGTERM, deadline);
        for (const pid_t stray : strays) {
            if (left.count(stray) > 0 || !has_ended(stray)) {
                ::kill(-stray, SIGKILL);
                ::kill(stray, SIGKILL);
            }
            reap_status(stray);
        }
    }

    // Ends the rest of the ended leader's group, lets the watcher forget
    // it, and reaps it.
    int reap(pid_t pid) const {
        ::kill(-pid, SIGKILL);
        watcher.tell('-', pid);
        return reap_status(pid);
    }

    // Whether the member being ended is through: its whole group has
    // ended (the leader is reaped on the way), or its grace is over and
    // what is left of the group is killed. Its exit status is then known.
    bool has_been_ended(Member& member, std::chrono::steady_clock::time_point now) const {
        if (!member.exit && has_ended(member.pid)) member.exit = reap_status(member.pid);
        // The grace ends when every process of the group has ended, not
        // when the leader has: a solver under a shell may still be cleaning up.
        const bool whole_group_ended = member.exit && !group_lives(member.pid);
        if (!whole_group_ended && now < *member.kill_at) return false;
        if (!whole_group_ended) ::kill(-member.pid, SIGKILL);
        if (!member.exit) member.exit = reap_status(member.pid);
        watcher.tell('-', member.pid);
        return true;
    }

    // The end of one process that has ended, reaped; nothing when none has.
    // One being ended ends when its whole group has.
    std::optional<WaitEnd> take_an_end() {
        const auto now = std::chrono::steady_clock::now();
        for (auto entry = running.begin(); entry != running.end(); ++entry) {
            Member& member = entry->second;
            if (member.kill_at ? !has_been_ended(member, now) : !has_ended(member.pid)) continue;
            const WaitEnd end{WaitEnd::ended, entry->first, member.kill_at ? *member.exit : reap(member.pid)};
            running.erase(entry);
            return end;
        }
        return std::nullopt;
    }
};

ProcessSet::ProcessSet(const std::optional<std::filesystem::path>& lock_file) : state_(std::make_unique<State>()) {
    open_wake_pipe();
    // A watcher that has gone must not end study when it is told of a case.
    (void)::signal(SIGPIPE, SIG_IGN);
    become_subreaper();
    state_->watcher_failure = state_->watcher.start(lock_file);
}

ProcessSet::~ProcessSet() {
    end_all();
    state_->end_strays(std::chrono::steady_clock::now() + termination_grace);
    state_->watcher.stop();
}

std::size_t ProcessSet::running() const { return state_->running.size(); }

std::optional<std::string> ProcessSet::watcher_failure() const { return state_->watcher_failure; }

namespace {

// The case's log, opened without waiting on a FIFO and never through a
// symbolic link, and refused unless it is a regular file of one name: a
// study copied as a tree of links writes nothing into the original's
// logs. It is cut only once it is known to be the case's own. -1 with the
// reason in `error`.
int open_output(const Launch& launch, std::string& error) {
    const int flags =
        O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | (launch.append_output ? O_APPEND : 0);
    const int output = ::open(launch.output_file.c_str(), flags, 0666);
    const int open_error = errno;
    struct stat status {};
    std::string why;
    if (output < 0) {
        const bool link = ::lstat(launch.output_file.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
        why = link ? "a symbolic link" : open_error == ENXIO ? "not a regular file" : std::strerror(open_error);
    } else if (::fstat(output, &status) != 0 || !S_ISREG(status.st_mode)) {
        why = "not a regular file";
    } else if (status.st_nlink > 1) {
        why = "a hard link (its file has " + std::to_string(status.st_nlink) + " names)";
    } else if (!launch.append_output && ::ftruncate(output, 0) != 0) {
        why = std::strerror(errno);
    } else {
        ::fcntl(output, F_SETFL, ::fcntl(output, F_GETFL) & ~O_NONBLOCK);
        return output;
    }
    error = "cannot write " + launch.output_file.string() + ": " + why;
    if (output >= 0) ::close(output);
    return -1;
}

// Beyond a few threads the starts wait for each other in the kernel.
constexpr std::size_t spawning_threads = 4;

// Starts `launch` with its standard output and error on `output`, in a
// process group of its own where `own_group`, else in study's; -1, with the
// reason in `error`, when it could not start.
pid_t start_with_output(const Launch& launch, bool own_group, int output, std::string& error) {
    const std::vector<std::string> environment = environment_with(launch.environment);
    const std::string folder = launch.folder.string();
    posix::Spawn spawn;
    spawn.arguments = &launch.arguments;
    spawn.environment = &environment;
    spawn.folder = folder.c_str();
    spawn.output = output;
    spawn.error_output = output;
    spawn.own_group = own_group;
    spawn.fresh_signals = true;
    int start_error = 0;
    const pid_t pid = posix::start(spawn, start_error);
    if (pid < 0) error = "cannot start " + launch.arguments[0] + " in " + folder + ": " + std::strerror(start_error);
    return pid;
}

// Starts `launch`, its output into its output file, as start_with_output.
pid_t start_launch(const Launch& launch, bool own_group, std::string& error) {
    if (launch.arguments.empty()) {
        error = "no command";
        return -1;
    }
    const int output = open_output(launch, error);
    if (output < 0) return -1;
    if (!launch.output_header.empty() &&
        ::write(output, launch.output_header.data(), launch.output_header.size()) < 0) {
        error = "cannot write " + launch.output_file.string() + ": " + std::strerror(errno);
        ::close(output);
        return -1;
    }
    const pid_t pid = start_with_output(launch, own_group, output, error);
    ::close(output);
    return pid;
}

// A pipe whose write end a started program gets as its output, while study
// reads the other. Both ends close on exec from the start: the program
// gets the write end through dup2 alone, and no other program started
// meanwhile (by another thread, or by the program itself) holds an end
// open.
struct Pipe {
    int read_end = -1;
    int write_end = -1;

    Pipe() = default;
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe() {
        close_end(read_end);
        close_end(write_end);
    }

    bool open() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return false;
        read_end = ends[0];
        write_end = ends[1];
        return true;
    }

    static void close_end(int& end) {
        if (end >= 0) ::close(end);
        end = -1;
    }
};

// A pipe to read, and where its bytes go.
struct PipeReading {
    int from = -1;
    std::string* bytes = nullptr;
};

// Everything written into each pipe of `readings` until its last writer
// closes it, all of them at once, so that none fills up while another is
// waited on.
void read_until_closed(std::vector<PipeReading> readings) {
    std::vector<pollfd> ends;
    for (const PipeReading& reading : readings) ends.push_back({reading.from, POLLIN, 0});
    std::size_t open_ends = ends.size();
    while (open_ends > 0) {
        if (::poll(ends.data(), ends.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (std::size_t i = 0; i < ends.size(); ++i) {
            if (ends[i].fd < 0 || ends[i].revents == 0) continue;
            char piece[4096];
            const ssize_t got = ::read(ends[i].fd, piece, sizeof piece);
            if (got > 0) {
                readings[i].bytes->append(piece, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                ends[i].fd = -1;
                --open_ends;
            }
        }
    }
}

}  // namespace

std::optional<int> ProcessSet::start(const Launch& launch, std::string& error) {
    std::vector<std::string> errors;
    std::optional<int> key = start_all({launch}, errors).front();
    if (!key) error = errors.front();
    return key;
}

std::vector<std::optional<int>> ProcessSet::start_all(const std::vector<Launch>& launches,
                                                      std::vector<std::string>& errors) {
    errors.assign(launches.size(), std::string());
    // Nothing starts that would outlive a kill -9 of study.
    if (state_->watcher_failure) {
        errors.assign(launches.size(), "cannot start the watcher: " + *state_->watcher_failure);
        return std::vector<std::optional<int>>(launches.size());
    }
    std::vector<pid_t> pids(launches.size(), -1);
    // posix_spawn returns once the program has been loaded: a few tenths of
    // a millisecond each, which a hundred cases started one after another
    // add up. Each is told to the watcher as soon as it runs (one write to
    // the pipe, whole whichever thread makes it).
    for_each_in_parallel(
        launches.size(),
        [&](std::size_t i) {
            pids[i] = start_launch(launches[i], true, errors[i]);
            if (pids[i] >= 0) state_->watcher.tell('+', pids[i]);
        },
        spawning_threads);
    std::vector<std::optional<int>> keys;
    for (const pid_t pid : pids) {
        if (pid < 0) {
            keys.emplace_back();
            continue;
        }
        const int key = state_->next_key++;
        state_->running.emplace(key, Member{pid, std::nullopt, std::nullopt});
        keys.emplace_back(key);
    }
    return keys;
}

namespace {

// How often the groups being ended are looked at: the end of a process
// deep in a group need not wake study.
constexpr std::chrono::milliseconds ending_look{100};

void pause_a_little() { sleep_until_woken(ending_look); }

}  // namespace

WaitEnd ProcessSet::wait_any(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (const std::optional<WaitEnd> end = state_->take_an_end()) return *end;
        state_->reap_strays();
        if (interrupt_seen) return {WaitEnd::interrupted};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return {WaitEnd::timed_out};
        sleep_until_woken(state_->any_being_ended() ? std::min(left, ending_look) : left);
    }
}

std::vector<int> ProcessSet::end_all() {
    std::vector<int> keys;
    for (const auto& [key, member] : state_->running) keys.push_back(key);
    // What left its group gets what is left of the same grace.
    const auto deadline = std::chrono::steady_clock::now() + termination_grace;
    begin_ending(keys);
    while (!state_->running.empty()) {
        if (!state_->take_an_end()) pause_a_little();
    }
    state_->end_strays(deadline);
    return keys;
}

void ProcessSet::begin_ending(const std::vector<int>& keys) {
    const auto kill_at = std::chrono::steady_clock::now() + termination_grace;
    for (const int key : keys) {
        const auto found = state_->running.find(key);
        // One already being ended keeps the grace it was given.
        if (found == state_->running.end() || found->second.kill_at) continue;
        ::kill(-found->second.pid, SIGTERM);
        found->second.kill_at = kill_at;
    }
}

std::optional<int> run_and_wait(const Launch& launch, std::string& output, std::string& error) {
    if (launch.arguments.empty()) {
        error = "no command";
        return std::nullopt;
    }
    Pipe pipe;
    if (!pipe.open()) {
        error = std::string("cannot make a pipe for what it prints: ") + std::strerror(errno);
        return std::nullopt;
    }
    const pid_t pid = start_with_output(launch, false, pipe.write_end, error);
    // The child's end of the pipe is the child's alone: the read ends when it ends.
    Pipe::close_end(pipe.write_end);
    if (pid < 0) return std::nullopt;
    read_until_closed({{pipe.read_end, &output}});
    return reap_status(pid);
}

ProgramOutput run_for_output(const std::vector<std::string>& arguments) {
    ProgramOutput result;
    Pipe out;
    Pipe err;
    if (arguments.empty() || !out.open() || !err.open()) {
        result.failure = std::strerror(errno);
        return result;
    }
    posix::Spawn spawn;
    spawn.arguments = &arguments;
    spawn.output = out.write_end;
    spawn.error_output = err.write_end;
    int error = 0;
    const pid_t child = posix::start(spawn, error);
    if (child < 0) {
        result.failure = error == ENOENT ? "not found on PATH" : std::strerror(error);
        return result;
    }
    result.started = true;
    Pipe::close_end(out.write_end);
    Pipe::close_end(err.write_end);
    read_until_closed({{out.read_end, &result.output}, {err.read_end, &result.error_output}});
    result.exit_status = reaped_exit_status(child).value_or(-1);
    return result;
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

bool is_interrupt_exit(int exit) {
    return exit == 128 + SIGINT || exit == 128 + SIGTERM || exit == 128 + SIGHUP;
}

bool possible_exit_status(long long exit) { return exit >= 0 && exit <= 255; }

void take_closed_standard_descriptors() {
    for (int fd = 0; fd < 3; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor: this very one.
        const int placeholder = ::open("/dev/null", O_RDWR);
        if (placeholder >= 0 && placeholder != fd) ::close(placeholder);
    }
}

}  // namespace study::process
