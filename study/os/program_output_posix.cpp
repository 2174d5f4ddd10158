// POSIX implementation of the seam for outside programs.
#include "study/os/program_output.h"

#include "study/os/posix_spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace study::process {

namespace {

struct Pipe {
    int read_end = -1;
    int write_end = -1;
    // Both ends close on exec: the program gets the write end as its
    // output through dup2 alone, and no other program started meanwhile
    // (nor the program's own children) holds an end open.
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
    ~Pipe() {
        close_end(read_end);
        close_end(write_end);
    }
};

// Reads both pipes until the program has closed them, so that neither
// fills up while the other is waited on.
void read_both(Pipe& out, Pipe& err, ProgramOutput& result) {
    pollfd ends[2] = {{out.read_end, POLLIN, 0}, {err.read_end, POLLIN, 0}};
    std::string* texts[2] = {&result.output, &result.error_output};
    int open_ends = 2;
    while (open_ends > 0) {
        if (::poll(ends, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (int i = 0; i < 2; ++i) {
            if (ends[i].fd < 0 || ends[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t count = ::read(ends[i].fd, buffer, sizeof buffer);
            if (count > 0) {
                texts[i]->append(buffer, static_cast<std::size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                ends[i].fd = -1;
                --open_ends;
            }
        }
    }
}

int wait_for(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return posix::exit_status_of(status);
}

}  // namespace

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
    read_both(out, err, result);
    result.exit_status = wait_for(child);
    return result;
}

}  // namespace study::process
