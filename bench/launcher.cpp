/*
 * Runs programs through a small helper process and measures each one. Launcher::start forks the
 * helper and keeps one end of each of two pipes; run sends a length and a block of NUL-separated
 * strings, then waits for a Reply. In the helper, serve unpacks each request and launch forks,
 * executes and times the program. Requests are handled one at a time, and start must come before
 * run.
 */
#include "bench/launcher.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bench {
namespace {

// Crosses the pipe as raw bytes, which works because both ends are the same forked program; it
// must stay free of pointers and owning members.
struct Reply {
    Sample sample;
    bool exited_ok;
};

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "bench launcher: %s\n", what);
    std::exit(1);
}

void put(int fd, const void* data, std::size_t size) {
    if (::write(fd, data, size) != static_cast<ssize_t>(size)) fail("cannot write to its pipe");
}

// A pipe may hand over fewer bytes than asked, so reading goes on until `size` is reached. False
// means the other end closed or the read failed, even partway.
bool get(int fd, void* data, std::size_t size) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, bytes, size);
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

double milliseconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
}

// Standard output of the program: `output_file` in `folder`, or /dev/null.
int open_output(const char* folder, const char* output_file) {
    if (*output_file == '\0') return ::open("/dev/null", O_WRONLY);
    return ::open((std::string(folder) + "/" + output_file).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
}

Sample launch(const char* folder, const char* output_file, const std::vector<char*>& argv, bool& exited_ok) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int output = open_output(folder, output_file);
        // The output is opened before the folder change, so a relative `folder` is resolved once,
        // from the helper's directory. A relative executable path is resolved after it, from
        // `folder`.
        if (output < 0 || ::dup2(output, STDOUT_FILENO) < 0 || ::chdir(folder) != 0) std::_Exit(127);
        ::close(output);
        ::execv(argv[0], argv.data());
        std::_Exit(127);
    }
    int status = 0;
    rusage usage{};
    // A failed fork gives -1, which wait4 would take as "any child", hence the test. wait4 reports
    // this child's usage alone, not a maximum over earlier ones.
    const bool waited = pid > 0 && ::wait4(pid, &status, 0, &usage) == pid;
    const auto end = std::chrono::steady_clock::now();
    exited_ok = waited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    Sample sample;
    sample.wall_ms = std::chrono::duration<double, std::milli>(end - start).count();
    sample.user_ms = milliseconds(usage.ru_utime);
    sample.sys_ms = milliseconds(usage.ru_stime);
    sample.peak_rss_kib = usage.ru_maxrss;
    return sample;
}

// A request: the folder, the output file and then the arguments, each
// ended by a NUL.
[[noreturn]] void serve(int requests, int replies) {
    std::uint32_t size = 0;
    std::vector<char> request;
    while (get(requests, &size, sizeof size)) {
        // The extra zero ends the last string, which run sends without a NUL. For folder "d", no
        // output file and arguments "p" and "-x", size is 7: the arguments start at 3 and 5, and
        // `at` stops at 8.
        request.assign(size + 1, '\0');
        if (!get(requests, request.data(), size)) break;
        const char* folder = request.data();
        const char* output_file = folder + std::strlen(folder) + 1;
        std::vector<char*> argv;
        std::size_t at = static_cast<std::size_t>(output_file - folder) + std::strlen(output_file) + 1;
        while (at < size) {
            argv.push_back(&request[at]);
            at += std::strlen(&request[at]) + 1;
        }
        argv.push_back(nullptr);
        Reply reply{};
        reply.sample = launch(folder, output_file, argv, reply.exited_ok);
        put(replies, &reply, sizeof reply);
    }
    // Leaves without exit handlers or flushing, which belong to the benchmark this process was
    // copied from.
    std::_Exit(0);
}

}  // namespace

void Launcher::start() {
    int requests[2];
    int replies[2];
    if (::pipe(requests) != 0 || ::pipe(replies) != 0) fail("cannot make pipes");
    const pid_t pid = ::fork();
    if (pid < 0) fail("cannot fork");
    // serve does not return, so only the benchmark reaches the code below. The helper closes its
    // copy of the request pipe's writing end; otherwise it would never see the end of input and
    // stop.
    if (pid == 0) {
        ::close(requests[1]);
        ::close(replies[0]);
        serve(requests[0], replies[1]);
    }
    ::close(requests[0]);
    ::close(replies[1]);
    requests_ = requests[1];
    replies_ = replies[0];
}

std::optional<Sample> Launcher::run(const std::string& folder, const std::vector<std::string>& argv,
                                    const std::string& output_file) {
    std::string request = folder + '\0' + output_file;
    for (const std::string& a : argv) request += '\0' + a;
    const auto size = static_cast<std::uint32_t>(request.size());
    put(requests_, &size, sizeof size);
    put(requests_, request.data(), request.size());
    Reply reply{};
    // No sample comes back if the helper is gone or if the program failed to start, was killed or
    // returned nonzero.
    if (!get(replies_, &reply, sizeof reply) || !reply.exited_ok) return std::nullopt;
    return reply.sample;
}

}  // namespace bench
