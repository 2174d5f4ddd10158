// POSIX implementation of study's files seam: open(2) with O_CLOEXEC and,
// for anything that may be a FIFO, O_NONBLOCK; fstat before any read or
// write; study's own files with O_NOFOLLOW; open-file-description locks
// (fcntl) for the study's lock, which children do not inherit and which
// F_OFD_GETLK can look at, and flock(2) on the study folder beside them.
#include "study/os/file_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace study::files {

namespace {

std::string reason(const std::filesystem::path& file, int error) {
    return file.string() + ": " + std::strerror(error);
}

// Owns one descriptor.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

// Opens `file` without waiting on a FIFO and refuses anything but a
// regular file; the descriptor is blocking again for the reads and writes.
int open_regular(const std::filesystem::path& file, int flags, std::string& error) {
    const int fd = ::open(file.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
    if (fd < 0) {
        // Opening a FIFO to write without a reader fails at once: say what it is.
        error = errno == ENXIO ? file.string() + " is not a regular file" : reason(file, errno);
        return -1;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        error = file.string() + " is not a regular file";
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Opens a file of study's own as open_regular does, but never through a
// symbolic link and, to write, never a file that has another name too: a
// link in place of one of study's files would have study write into, or
// cut, a file that is not its own (another's notes, the case list, the
// original study's records when a study is copied as a tree of links).
int open_own(const std::filesystem::path& file, int flags, std::string& error) {
    const int fd = open_regular(file, flags | O_NOFOLLOW, error);
    struct stat status {};
    if (fd < 0) {
        // O_NOFOLLOW refused it, or a link took the place of what was there.
        if (::lstat(file.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
            error = file.string() + " is a symbolic link; study follows no link for a file of its own";
        }
        return -1;
    }
    const bool writes = (flags & O_ACCMODE) != O_RDONLY;
    if (writes && ::fstat(fd, &status) == 0 && status.st_nlink > 1) {
        ::close(fd);
        error = file.string() + " is a hard link (its file has " + std::to_string(status.st_nlink) +
                " names); study writes no file of its own that has another name";
        return -1;
    }
    return fd;
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written == 0) errno = ENOSPC;  // a write that takes nothing says no more
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool read_from(int fd, const std::function<void(std::string_view)>& take) {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        take(std::string_view(buffer, static_cast<std::size_t>(got)));
    }
}

class PosixAppendFile final : public AppendFile {
public:
    PosixAppendFile(int fd, std::uint64_t size, char last, std::string head)
        : fd_(fd), size_(size), last_(last), head_(std::move(head)) {}
    bool append(std::string_view bytes, std::string& error) override {
        if (write_all(fd_.get(), bytes)) return true;
        error = std::strerror(errno);
        return false;
    }
    std::uint64_t size_at_open() const override { return size_; }
    char last_byte_at_open() const override { return last_; }
    const std::string& head_at_open() const override { return head_; }

private:
    Descriptor fd_;
    std::uint64_t size_;
    char last_;
    std::string head_;
};

// The two parts of the study's lock: a byte each.
constexpr off_t command_part = 0;
constexpr off_t watcher_part = 1;

// Locks of the open file itself where the system has them (Linux): a
// classic record lock is let go when its process closes any descriptor of
// the file, as a look at the lock by the holder itself would.
#ifdef F_OFD_SETLK
constexpr int set_lock = F_OFD_SETLK;
constexpr int get_lock = F_OFD_GETLK;
#else
constexpr int set_lock = F_SETLK;
constexpr int get_lock = F_GETLK;
#endif

struct flock region_of(off_t part) {
    struct flock region {};
    region.l_type = F_WRLCK;
    region.l_whence = SEEK_SET;
    region.l_start = part;
    region.l_len = 1;
    return region;
}

bool lock_part(int fd, off_t part) {
    struct flock region = region_of(part);
    return ::fcntl(fd, set_lock, &region) == 0;
}

// The process that holds `part` locked (-1 where the system does not
// say), or 0 when none does.
long holder_of(int fd, off_t part) {
    struct flock region = region_of(part);
    if (::fcntl(fd, get_lock, &region) != 0 || region.l_type == F_UNLCK) return 0;
    return region.l_pid > 0 ? static_cast<long>(region.l_pid) : -1;
}

std::string words_in(int fd) {
    std::string words;
    char buffer[512];
    ssize_t got = 0;
    off_t offset = 0;
    while ((got = ::pread(fd, buffer, sizeof buffer, offset)) > 0 && words.size() < 4096) {
        words.append(buffer, static_cast<std::size_t>(got));
        offset += got;
    }
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r')) words.pop_back();
    return words;
}

// Read locks on the study folder itself, which no removal of the lock's
// file lets go: one of each part's byte, the same bytes as the lock file's.
// A folder opens for reading only, so the folder's read lock stands for the
// watcher's part; a command's part is the folder's flock, which excludes.
bool lock_folder_part(int folder, off_t part) {
    struct flock region = region_of(part);
    region.l_type = F_RDLCK;
    return ::fcntl(folder, set_lock, &region) == 0;
}

bool folder_part_held(int folder, off_t part) { return holder_of(folder, part) != 0; }

// The study folder the lock's `file` lies in, opened as a folder to lock it.
int open_folder_of(const std::filesystem::path& file) {
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Takes the folder's flock; false only when another holds it. Where the
// file system locks no folder (a network file system may not), the lock's
// file alone stands.
bool lock_folder(int folder) {
    if (folder < 0) return true;
    while (::flock(folder, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return false;
        if (errno != EINTR) return true;
    }
    return true;
}

class PosixStudyLock final : public StudyLock {
public:
    PosixStudyLock(int fd, int folder) : fd_(fd), folder_(folder) {}
    ~PosixStudyLock() override {
        // Words of a holder that has gone would only mislead.
        [[maybe_unused]] const int cut = ::ftruncate(fd_.get(), 0);
    }

private:
    Descriptor fd_;
    Descriptor folder_;  // the folder's flock goes with it
};

}  // namespace

FileStamp stamp_of(const std::filesystem::path& file) {
    FileStamp stamp;
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) return stamp;
    stamp.exists = true;
    stamp.regular = S_ISREG(status.st_mode);
    stamp.size = static_cast<std::uint64_t>(status.st_size);
    stamp.modified_ns = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    stamp.device = static_cast<std::uint64_t>(status.st_dev);
    stamp.identity = static_cast<std::uint64_t>(status.st_ino);
    return stamp;
}

namespace {

std::int64_t nanoseconds_of(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

FileIdentity identity_from(const struct stat& status) {
    FileIdentity identity;
    identity.device = static_cast<std::uint64_t>(status.st_dev);
    identity.inode = static_cast<std::uint64_t>(status.st_ino);
    identity.size = static_cast<std::uint64_t>(status.st_size);
    identity.modified_ns = nanoseconds_of(status.st_mtim);
    identity.changed_ns = nanoseconds_of(status.st_ctim);
    return identity;
}

}  // namespace

std::optional<FileIdentity> identity_of(const std::filesystem::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return identity_from(status);
}

bool read_regular_file(const std::filesystem::path& file, const std::function<void(std::string_view)>& take,
                       std::optional<FileIdentity>& steady) {
    steady.reset();
    std::string error;
    const Descriptor fd(open_regular(file, O_RDONLY, error));
    struct stat opened {};
    if (!fd || ::fstat(fd.get(), &opened) != 0 || !read_from(fd.get(), take)) return false;
    struct stat read_through {};
    if (::fstat(fd.get(), &read_through) == 0 && identity_from(opened) == identity_from(read_through)) {
        steady = identity_from(opened);
    }
    return true;
}

std::optional<std::int64_t> file_system_time_now(const std::filesystem::path& own_file) {
    std::string error;
    // Study's own file: a link in its place is not followed.
    const Descriptor fd(open_regular(own_file, O_WRONLY | O_NOFOLLOW, error));
    struct stat status {};
    // Times left out are set to the file system's now, as a write sets them.
    if (!fd || ::futimens(fd.get(), nullptr) != 0 || ::fstat(fd.get(), &status) != 0) return std::nullopt;
    return nanoseconds_of(status.st_mtim);
}

bool read_regular_file(const std::filesystem::path& file, const std::function<void(std::string_view)>& take) {
    std::string error;
    const Descriptor fd(open_regular(file, O_RDONLY, error));
    return fd && read_from(fd.get(), take);
}

bool read_own_file(const std::filesystem::path& file, std::string& bytes, std::string& error) {
    bytes.clear();
    struct stat status {};
    if (::lstat(file.c_str(), &status) != 0 && errno == ENOENT) return true;
    const Descriptor fd(open_own(file, O_RDONLY, error));
    if (!fd) return false;
    // Room for the whole file at once: a long job log is read at every run.
    struct stat opened {};
    if (::fstat(fd.get(), &opened) == 0 && opened.st_size > 0) bytes.reserve(static_cast<std::size_t>(opened.st_size));
    if (read_from(fd.get(), [&bytes](std::string_view piece) { bytes.append(piece); })) return true;
    error = reason(file, errno);
    return false;
}

std::unique_ptr<AppendFile> AppendFile::open(const std::filesystem::path& file, std::string& error) {
    const int fd = open_own(file, O_RDWR | O_CREAT | O_APPEND, error);
    if (fd < 0) return nullptr;
    struct stat status {};
    ::fstat(fd, &status);
    const auto size = static_cast<std::uint64_t>(status.st_size);
    char last = 0;
    if (size > 0 && ::pread(fd, &last, 1, status.st_size - 1) != 1) last = 0;
    std::string head(std::min<std::uint64_t>(size, head_size), '\0');
    const ssize_t got = head.empty() ? 0 : ::pread(fd, head.data(), head.size(), 0);
    head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return std::make_unique<PosixAppendFile>(fd, size, last, std::move(head));
}

bool move_over(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error) {
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    error = "cannot move " + from.string() + " to " + reason(to, errno);
    return false;
}

std::string comparable_name(std::string name) { return name; }

namespace {

// Why a taker is refused while another command holds the study: the
// holder's words, when its lock file still holds them.
std::string held_refusal(int fd) {
    std::string words = fd >= 0 ? words_in(fd) : std::string();
    // A holder that has just taken the lock writes its words a moment later.
    for (int tries = 0; fd >= 0 && words.empty() && tries < 40 && holder_of(fd, command_part) != 0; ++tries) {
        ::usleep(25000);
        words = words_in(fd);
    }
    return "another study command holds this study" + (words.empty() ? std::string() : ": " + words);
}

std::string watcher_refusal(long watcher) {
    return "the cases of an earlier run are still being ended" +
           (watcher > 0 ? " (process " + std::to_string(watcher) + ")" : std::string()) + "; try again in a moment";
}

}  // namespace

std::unique_ptr<StudyLock> StudyLock::take(const std::filesystem::path& file, const std::string& holder,
                                           std::string& refusal) {
    const int fd = open_own(file, O_RDWR | O_CREAT, refusal);
    if (fd < 0) return nullptr;
    if (!lock_part(fd, command_part)) {
        refusal = held_refusal(fd);
        ::close(fd);
        return nullptr;
    }
    // The lock's file may have been removed under a holder, which then
    // locks a file of no name: the folder's lock keeps such a holder.
    const int folder = open_folder_of(file);
    auto lock = std::make_unique<PosixStudyLock>(fd, folder);
    if (!lock_folder(folder)) {
        refusal = held_refusal(-1);
        return nullptr;
    }
    if (const long watcher = holder_of(fd, watcher_part); watcher != 0) {
        refusal = watcher_refusal(watcher);
        return nullptr;
    }
    if (folder >= 0 && folder_part_held(folder, watcher_part)) {
        refusal = watcher_refusal(-1);
        return nullptr;
    }
    const std::string words = holder + "\n";
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, words.data(), words.size(), 0) != static_cast<ssize_t>(words.size())) {
        refusal = "cannot write " + reason(file, errno);
        return nullptr;
    }
    return lock;
}

std::optional<std::string> lock_holder(const std::filesystem::path& file) {
    std::string error;
    const Descriptor fd(open_own(file, O_RDONLY, error));
    if (!fd || holder_of(fd.get(), command_part) == 0) return std::nullopt;
    return words_in(fd.get());
}

bool hold_watcher_part(const std::filesystem::path& file) {
    std::string error;
    // Both kept open for the life of the process: closing either would release its part.
    const int folder = open_folder_of(file);
    if (folder >= 0) lock_folder_part(folder, watcher_part);
    const int fd = open_own(file, O_RDWR, error);
    return fd >= 0 && lock_part(fd, watcher_part);
}

std::string host_name() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return "?";
    return name;
}

long process_id() { return static_cast<long>(::getpid()); }

}  // namespace study::files
