// POSIX implementation of the operating-system seam.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "record_io/os.h"

namespace record_io::os {

namespace {

Cause cause_of_open_error(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG: return Cause::no_such_file;
        case EACCES:
        case EPERM:
        case EBUSY:
        case ETXTBSY:
        case EISDIR: return Cause::permission_denied;
        case EMFILE:
        case ENFILE: return Cause::too_many_open_files;
        case EROFS: return Cause::read_only_file_system;
        case ENODEV:
        case ENXIO: return Cause::no_such_device;
        case EAGAIN: return Cause::try_again;
        case ENOSPC: return Cause::no_space;
        case EBADF: return Cause::invalid_handle;
        default: return Cause::io_error;
    }
}

// A write that cannot store its bytes because the disk is full is reported
// as such, whatever the system calls it.
Cause cause_of_write_error(int error) {
    if (error == ENOSPC || error == EDQUOT) return Cause::disk_full;
    return cause_of_open_error(error);
}

// Windows names separate folders with a backslash.
std::string posix_path(std::string_view name) {
    std::string path(name);
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

}  // namespace

std::string native_file_name(std::string_view name) { return posix_path(name); }

namespace {

int to_fd(FileHandle file) { return static_cast<int>(file); }

bool refused_for_writing(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

IoResult write_all(int fd, std::uint64_t offset, const char* data, std::size_t size,
                   bool positioned) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n =
            positioned ? ::pwrite(fd, data + done, size - done, static_cast<off_t>(offset + done))
                       : ::write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return {done, cause_of_write_error(errno)};
        }
        if (n == 0) return {done, Cause::disk_full};
        done += static_cast<std::size_t>(n);
    }
    return {done, Cause::none};
}

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

// A standard descriptor that is closed at start would be the next file the
// run opens: the case list would become standard error, and a report would
// be written over its first bytes. Each one closed is kept taken on
// /dev/null before any file is opened. (Writes to standard output still
// count as writes to an invalid handle when it was closed.)
void keep_standard_descriptors_taken() {
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (is_open(fd)) continue;
        // The lowest free descriptor: `fd` itself, as the ones below it are taken.
        const int placeholder = ::open("/dev/null", O_RDWR);
        if (placeholder >= 0 && placeholder != fd) {
            ::dup2(placeholder, fd);
            ::close(placeholder);
        }
    }
}

// Opens an existing file for reading and writing, or for reading only when
// the user may only read it. `error` receives the system's error number (0
// on success): ENOENT when there is no file, also when the name is a
// symbolic link to a missing one.
OpenResult open_existing(const std::string& path, int& error) {
    OpenResult result;
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && refused_for_writing(errno)) {
        const int write_error = errno;
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) errno = write_error;
        result.read_only = fd >= 0;
    }
    error = fd < 0 ? errno : 0;
    if (fd < 0) {
        result.error = cause_of_open_error(error);
        return result;
    }
    result.handle = fd;
    result.existed = true;
    return result;
}

// Makes the missing file `path` and opens it. O_EXCL tells a file made here
// from one that another program made meanwhile, which is opened as it is.
// A symbolic link to a missing file always gives EEXIST there: it is then
// opened as the system follows it, which makes its target or fails with
// the cause the target cannot be made for. Nothing is tried again.
OpenResult create_missing(const std::string& path) {
    OpenResult result;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) {
        int error = 0;
        result = open_existing(path, error);
        if (error != ENOENT) return result;
        result = OpenResult{};
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    }
    if (fd < 0) {
        result.error = cause_of_open_error(errno);
        return result;
    }
    result.handle = fd;
    return result;
}

class PosixSystem final : public System {
public:
    OpenResult open_file(std::string_view name) override {
        const std::string path = posix_path(name);
        int error = 0;
        const OpenResult existing = open_existing(path, error);
        if (error != ENOENT) return existing;
        return create_missing(path);
    }

    IoResult read_file(FileHandle file, std::uint64_t offset, char* data,
                       std::size_t size) override {
        for (;;) {
            const ssize_t n = ::pread(to_fd(file), data, size, static_cast<off_t>(offset));
            if (n >= 0) return {static_cast<std::size_t>(n), Cause::none};
            if (errno != EINTR) return {0, cause_of_open_error(errno)};
        }
    }

    IoResult write_file(FileHandle file, std::uint64_t offset, const char* data,
                        std::size_t size) override {
        return write_all(to_fd(file), offset, data, size, true);
    }

    Cause cut_file(FileHandle file, std::uint64_t size) override {
        while (::ftruncate(to_fd(file), static_cast<off_t>(size)) != 0) {
            if (errno != EINTR) return cause_of_open_error(errno);
        }
        return Cause::none;
    }

    Cause close_file(FileHandle file) override {
        if (::close(to_fd(file)) != 0 && errno != EINTR) return cause_of_write_error(errno);
        return Cause::none;
    }

    StandardOutput prepare_standard_output() override {
        // A closed pipe on standard output is a write failure like any other.
        // (Should the system refuse, such a pipe ends the process as it
        // always would: there is nothing else to do.)
        (void)::signal(SIGPIPE, SIG_IGN);
        stdout_valid_ = is_open(STDOUT_FILENO);
        keep_standard_descriptors_taken();
        if (!stdout_valid_) return StandardOutput::invalid;
        struct stat info {};
        if (::fstat(STDOUT_FILENO, &info) != 0) return StandardOutput::invalid;
        return S_ISCHR(info.st_mode) ? StandardOutput::character_device
                                     : StandardOutput::redirected;
    }

    IoResult write_standard_output(const char* data, std::size_t size) override {
        if (!stdout_valid_) return {0, Cause::invalid_handle};
        return write_all(STDOUT_FILENO, 0, data, size, false);
    }

    // No message box here: standard error is where a console user looks.
    // Two writes, so that a report needs no memory of its own.
    void show_report(std::string_view line) override {
        if (write_all(STDERR_FILENO, 0, line.data(), line.size(), false).error == Cause::none) {
            write_all(STDERR_FILENO, 0, "\r\n", 2, false);
        }
    }

    void install_interrupt_handler(void (*on_interrupt)(Interrupt)) override {
        interrupt_callback_ = on_interrupt;
        struct sigaction action {};
        action.sa_handler = &PosixSystem::on_signal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        for (const int signal_number : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
            ::sigaction(signal_number, &action, nullptr);
        }
    }

    [[noreturn]] void exit_process(int status) override { std::_Exit(status); }

private:
    // SIGINT is Ctrl+C and SIGQUIT Ctrl+Break (Ctrl+\ on a terminal); SIGTERM
    // and SIGHUP ask the program to stop.
    static void on_signal(int signal_number) {
        if (interrupt_callback_ == nullptr) return;
        const bool keyboard = signal_number == SIGINT || signal_number == SIGQUIT;
        interrupt_callback_(keyboard ? Interrupt::keyboard : Interrupt::stop);
    }

    static inline void (*interrupt_callback_)(Interrupt) = nullptr;
    bool stdout_valid_ = true;
};

}  // namespace

System& platform_system() {
    static PosixSystem posix;
    return posix;
}

}  // namespace record_io::os
