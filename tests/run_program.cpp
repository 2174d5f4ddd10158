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
#include <thread>

namespace study_testing {

namespace {

void child(const std::string& path, const std::vector<std::string>& arguments,
           const RunOptions& options, int out_write, int out_read, int err_write) {
    if (::chdir(options.folder.c_str()) != 0) ::_exit(126);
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
            ::_exit(125);
        }
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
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
    std::array<int, 2> out{};
    std::array<int, 2> err{};
    if (::pipe2(out.data(), O_CLOEXEC) != 0 || ::pipe2(err.data(), O_CLOEXEC) != 0) std::abort();
    const pid_t pid = ::fork();
    if (pid == 0) child(path, arguments, options, out[1], out[0], err[1]);
    ::close(out[1]);
    ::close(err[1]);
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
