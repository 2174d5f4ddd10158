#include "tests/run_program.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <thread>

namespace study_testing {

namespace {

// What the child tells its parent when the program never started: the step
// that failed and its errno. It goes through a pipe that a successful exec
// closes, so the parent reads either this or nothing.
enum class StartStep : int { enter_folder, drop_rights, exec };

struct StartFailure {
    StartStep step;
    int error;
};

[[noreturn]] void start_failed(int report_write, StartStep step) {
    const StartFailure failure{step, errno};
    // Nothing more can be done here if the report cannot be written: the
    // parent then sees the exit status alone.
    [[maybe_unused]] const ssize_t written = ::write(report_write, &failure, sizeof failure);
    ::_exit(127);
}

// The study folder is entered before the rights are dropped: only its own
// permission bits count for the unprivileged user then, not those of the
// folders above it.
void child(const std::string& path, const std::vector<std::string>& arguments,
           const RunOptions& options, int out_write, int out_read, int err_write, int report_write) {
    if (::chdir(options.folder.c_str()) != 0) start_failed(report_write, StartStep::enter_folder);
    ::close(out_read);
    switch (options.output) {
        case StandardOutputUse::pipe:
        case StandardOutputUse::closed_pipe: ::dup2(out_write, STDOUT_FILENO); break;
        case StandardOutputUse::closed: ::close(STDOUT_FILENO); break;
        case StandardOutputUse::full_device: {
            const int full = ::open("/dev/full", O_WRONLY);
            ::dup2(full, STDOUT_FILENO);
            ::close(full);
            break;
        }
    }
    if (options.error_closed) {
        ::close(STDERR_FILENO);
    } else {
        ::dup2(err_write, STDERR_FILENO);
    }
    if (options.output != StandardOutputUse::closed || out_write != STDOUT_FILENO) ::close(out_write);
    ::close(err_write);
    ::signal(SIGPIPE, SIG_DFL);
    if (options.as_unprivileged_user && ::geteuid() == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(unprivileged_id) != 0 ||
            ::setuid(unprivileged_id) != 0) {
            start_failed(report_write, StartStep::drop_rights);
        }
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(path.c_str(), argv.data());
    start_failed(report_write, StartStep::exec);
}

bool drops_rights(const RunOptions& options) { return options.as_unprivileged_user && ::geteuid() == 0; }

// A copy of a program, alone in a fresh folder under the temporary folder
// that every user may enter: the build may lie where the unprivileged user
// cannot reach it, in root's home folder for one. Removed with its folder.
class ReachableCopy {
public:
    explicit ReachableCopy(const std::string& program) {
        namespace fs = std::filesystem;
        std::string name = (fs::temp_directory_path() / "unprivileged_run_XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr) {
            throw std::runtime_error("cannot make a folder for " + name + ": " + std::strerror(errno));
        }
        folder_ = name;
        const fs::perms reachable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec;
        fs::permissions(folder_, reachable);
        path_ = folder_ / fs::path(program).filename();
        fs::copy_file(program, path_);
        fs::permissions(path_, reachable);
    }
    ReachableCopy(const ReachableCopy&) = delete;
    ReachableCopy& operator=(const ReachableCopy&) = delete;
    ~ReachableCopy() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    std::string path() const { return path_.string(); }

private:
    std::filesystem::path folder_;
    std::filesystem::path path_;
};

std::string start_failure_text(const std::string& path, const RunOptions& options,
                               const StartFailure& failure) {
    const std::string reason = std::strerror(failure.error);
    switch (failure.step) {
        case StartStep::enter_folder:
            return "cannot start " + path + " in " + options.folder.string() + ": " + reason;
        case StartStep::drop_rights:
            return "cannot start " + path + ": cannot become the unprivileged user " +
                   std::to_string(unprivileged_id) + ": " + reason;
        case StartStep::exec: break;
    }
    return "cannot start " + path + (drops_rights(options) ? " as the unprivileged user: " : ": ") + reason;
}

// Waits for the word of a child that did not start its program; false once
// the program runs.
bool read_start_failure(int report_read, StartFailure& failure) {
    ssize_t n = 0;
    do {
        n = ::read(report_read, &failure, sizeof failure);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof failure);
}

// Reads both pipes until the program has closed them.
void collect(int out_read, int err_read, RunResult& result) {
    std::array<pollfd, 2> fds{{{out_read, POLLIN, 0}, {err_read, POLLIN, 0}}};
    std::array<std::string*, 2> sinks{&result.output, &result.error_output};
    int open_pipes = 2;
    if (out_read < 0) {
        fds[0].fd = -1;
        --open_pipes;
    }
    std::array<char, 4096> chunk{};
    while (open_pipes > 0) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, chunk.data(), chunk.size());
            if (n > 0) {
                sinks[i]->append(chunk.data(), static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_pipes;
            }
        }
    }
}

}  // namespace

RunResult run_program(const std::string& path, const std::vector<std::string>& arguments,
                      const RunOptions& options) {
    std::optional<ReachableCopy> copy;
    if (drops_rights(options)) copy.emplace(path);
    const std::string program = copy ? copy->path() : path;

    std::array<int, 2> out{};
    std::array<int, 2> err{};
    std::array<int, 2> report{};
    if (::pipe2(out.data(), O_CLOEXEC) != 0 || ::pipe2(err.data(), O_CLOEXEC) != 0 ||
        ::pipe2(report.data(), O_CLOEXEC) != 0) {
        std::abort();
    }
    const pid_t pid = ::fork();
    if (pid == 0) child(program, arguments, options, out[1], out[0], err[1], report[1]);
    ::close(out[1]);
    ::close(err[1]);
    ::close(report[1]);
    StartFailure failure{};
    const bool not_started = read_start_failure(report[0], failure);
    ::close(report[0]);
    if (not_started) {
        ::close(out[0]);
        ::close(err[0]);
        ::waitpid(pid, nullptr, 0);
        throw std::runtime_error(start_failure_text(program, options, failure));
    }
    int out_read = out[0];
    if (options.output == StandardOutputUse::closed_pipe) {
        ::close(out_read);
        out_read = -1;
    }
    std::thread helper;
    if (options.while_running) helper = std::thread(options.while_running, pid);
    RunResult result;
    collect(out_read, err[0], result);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (helper.joinable()) helper.join();
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace study_testing
