// Win32 implementation of study's files seam: CreateFileW with handles no
// child inherits, the names in UTF-16, GetFileType before any read or write
// (a named pipe or a device is refused), study's own files opened as they
// are, never through a symbolic link (FILE_FLAG_OPEN_REPARSE_POINT), and
// LockFileEx on the two parts of the study's lock, whose file its holder
// keeps from being removed.
#include "study/os/file_system.h"

#include "study/os/win32_spawn.h"
#include "study/os/windows_error.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace study::files {

namespace {

using process::win32::Handle;

std::string reason(const std::filesystem::path& file, DWORD error) {
    return process::win32::shown(file) + ": " + process::system_error_text(error);
}

// Who may open a file beside study: anyone, to read, write or remove it.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens `file` (never inherited) and refuses anything but a file on a disk.
HANDLE open_regular(const std::filesystem::path& file, DWORD access, DWORD disposition, std::string& error) {
    const HANDLE handle =
        ::CreateFileW(file.c_str(), access, share_all, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = reason(file, ::GetLastError());
        return handle;
    }
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        ::CloseHandle(handle);
        error = process::win32::shown(file) + " is not a regular file";
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

// The file's identity: the same file whatever name it was opened by.
bool same_file(HANDLE one, HANDLE other) {
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    return ::GetFileInformationByHandle(one, &first) && ::GetFileInformationByHandle(other, &second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber && first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
}

// Opens a file of study's own as open_regular does, but never through a
// symbolic link and, to write, never a file that has another name too: a
// link in place of one of study's files would have study write into, or
// cut, a file that is not its own (another's notes, the case list, the
// original study's records when a study is copied as a tree of links).
// The name is opened as it is, a link itself rather than what it names.
HANDLE open_own(const std::filesystem::path& file, DWORD access, DWORD disposition, DWORD share, std::string& error) {
    const std::string name = process::win32::shown(file);
    Handle handle(::CreateFileW(file.c_str(), access, share, nullptr, disposition,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle) {
        error = reason(file, ::GetLastError());
        return INVALID_HANDLE_VALUE;
    }
    if (::GetFileType(handle.get()) != FILE_TYPE_DISK) {
        error = name + " is not a regular file";
        return INVALID_HANDLE_VALUE;
    }
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (::GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &tag, sizeof tag) &&
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        if (IsReparseTagNameSurrogate(tag.ReparseTag)) {
            error = name + " is a symbolic link; study follows no link for a file of its own";
            return INVALID_HANDLE_VALUE;
        }
        // A file that a file system filter keeps (a file of a cloud
        // folder) is opened again through the filter: the same file.
        Handle through(::CreateFileW(file.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!through || !same_file(handle.get(), through.get())) {
            error = through ? name + " changed while it was opened" : reason(file, ::GetLastError());
            return INVALID_HANDLE_VALUE;
        }
        handle = std::move(through);
    }
    BY_HANDLE_FILE_INFORMATION information{};
    const bool writes = (access & (GENERIC_WRITE | FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0;
    if (writes && ::GetFileInformationByHandle(handle.get(), &information) && information.nNumberOfLinks > 1) {
        error = name + " is a hard link (its file has " + std::to_string(information.nNumberOfLinks) +
                " names); study writes no file of its own that has another name";
        return INVALID_HANDLE_VALUE;
    }
    return handle.release();
}

bool write_all(HANDLE handle, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD written = 0;
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        if (!::WriteFile(handle, bytes.data(), piece, &written, nullptr) || written == 0) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

bool read_from(HANDLE handle, const std::function<void(std::string_view)>& take) {
    char buffer[1 << 16];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(handle, buffer, sizeof buffer, &got, nullptr)) return false;
        if (got == 0) return true;
        take(std::string_view(buffer, got));
    }
}

std::uint64_t joined(DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; }

class Win32AppendFile final : public AppendFile {
public:
    Win32AppendFile(HANDLE handle, std::uint64_t size, char last, std::string head)
        : handle_(handle), size_(size), last_(last), head_(std::move(head)) {}
    bool append(std::string_view bytes, std::string& error) override {
        LARGE_INTEGER end{};
        if (::SetFilePointerEx(handle_.get(), end, nullptr, FILE_END) && write_all(handle_.get(), bytes)) return true;
        error = process::system_error_text(::GetLastError());
        return false;
    }
    std::uint64_t size_at_open() const override { return size_; }
    char last_byte_at_open() const override { return last_; }
    const std::string& head_at_open() const override { return head_; }

private:
    Handle handle_;
    std::uint64_t size_;
    char last_;
    std::string head_;
};

constexpr DWORD command_part = 0;
constexpr DWORD watcher_part = 1;

bool lock_part(HANDLE handle, DWORD part) {
    OVERLAPPED at{};
    at.Offset = part;
    return ::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

void unlock_part(HANDLE handle, DWORD part) {
    OVERLAPPED at{};
    at.Offset = part;
    ::UnlockFileEx(handle, 0, 1, 0, &at);
}

// The holder's words: the lock's parts are not readable while held, so
// they follow the two locked bytes.
std::string words_in(HANDLE handle) {
    std::string words;
    LARGE_INTEGER start{};
    start.QuadPart = 2;
    if (!::SetFilePointerEx(handle, start, nullptr, FILE_BEGIN)) return words;
    read_from(handle, [&words](std::string_view piece) { words.append(piece); });
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r')) words.pop_back();
    return words;
}

class Win32StudyLock final : public StudyLock {
public:
    explicit Win32StudyLock(HANDLE handle) : handle_(handle) {}
    ~Win32StudyLock() override {
        LARGE_INTEGER start{};
        start.QuadPart = 2;
        if (::SetFilePointerEx(handle_.get(), start, nullptr, FILE_BEGIN)) ::SetEndOfFile(handle_.get());
    }

private:
    Handle handle_;
};

}  // namespace

FileStamp stamp_of(const std::filesystem::path& file) {
    FileStamp stamp;
    const Handle handle(::CreateFileW(file.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION information{};
    if (!handle || !::GetFileInformationByHandle(handle.get(), &information)) return stamp;
    stamp.exists = true;
    stamp.regular = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                    ::GetFileType(handle.get()) == FILE_TYPE_DISK;
    stamp.size = joined(information.nFileSizeHigh, information.nFileSizeLow);
    // Steps of 100 ns since 1601.
    const std::uint64_t ticks = joined(information.ftLastWriteTime.dwHighDateTime, information.ftLastWriteTime.dwLowDateTime);
    stamp.modified_ns = static_cast<std::int64_t>(ticks - 116444736000000000ull) * 100;
    stamp.device = information.dwVolumeSerialNumber;
    stamp.identity = joined(information.nFileIndexHigh, information.nFileIndexLow);
    return stamp;
}

namespace {

// Steps of 100 ns since 1601, as nanoseconds since 1970.
std::int64_t nanoseconds_of(std::int64_t ticks) { return (ticks - 116444736000000000ll) * 100; }

std::int64_t ticks_of(const FILETIME& time) {
    return static_cast<std::int64_t>(joined(time.dwHighDateTime, time.dwLowDateTime));
}

// The change time is kept apart from the rest, in the file's basic information.
std::optional<FileIdentity> identity_from(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION information{};
    FILE_BASIC_INFO basic{};
    if (!::GetFileInformationByHandle(handle, &information) ||
        !::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
        return std::nullopt;
    }
    FileIdentity identity;
    identity.device = information.dwVolumeSerialNumber;
    identity.inode = joined(information.nFileIndexHigh, information.nFileIndexLow);
    identity.size = joined(information.nFileSizeHigh, information.nFileSizeLow);
    identity.modified_ns = nanoseconds_of(ticks_of(information.ftLastWriteTime));
    identity.changed_ns = nanoseconds_of(basic.ChangeTime.QuadPart);
    return identity;
}

}  // namespace

std::optional<FileIdentity> identity_of(const std::filesystem::path& file) {
    const Handle handle(::CreateFileA(file.string().c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION information{};
    if (!handle || !::GetFileInformationByHandle(handle.get(), &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || ::GetFileType(handle.get()) != FILE_TYPE_DISK) {
        return std::nullopt;
    }
    return identity_from(handle.get());
}

bool read_regular_file(const std::filesystem::path& file, const std::function<void(std::string_view)>& take,
                       std::optional<FileIdentity>& steady) {
    steady.reset();
    std::string error;
    const Handle handle(open_regular(file, GENERIC_READ, OPEN_EXISTING, error));
    if (!handle) return false;
    const std::optional<FileIdentity> opened = identity_from(handle.get());
    if (!read_from(handle.get(), take)) return false;
    if (opened && identity_from(handle.get()) == opened) steady = opened;
    return true;
}

std::optional<std::int64_t> file_system_time_now(const std::filesystem::path& own_file) {
    std::string error;
    const Handle handle(open_regular(own_file, GENERIC_READ | FILE_WRITE_ATTRIBUTES, OPEN_EXISTING, error));
    if (!handle) return std::nullopt;
    // The system time as the file system takes it for a write; read back,
    // it is in the file system's own steps (two seconds on FAT).
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::SetFileTime(handle.get(), nullptr, nullptr, &now) ||
        !::GetFileInformationByHandle(handle.get(), &information)) {
        return std::nullopt;
    }
    return nanoseconds_of(ticks_of(information.ftLastWriteTime));
}

bool read_regular_file(const std::filesystem::path& file, const std::function<void(std::string_view)>& take) {
    std::string error;
    const Handle handle(open_regular(file, GENERIC_READ, OPEN_EXISTING, error));
    return handle && read_from(handle.get(), take);
}

bool read_own_file(const std::filesystem::path& file, std::string& bytes, std::string& error) {
    bytes.clear();
    if (::GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES &&
        (::GetLastError() == ERROR_FILE_NOT_FOUND || ::GetLastError() == ERROR_PATH_NOT_FOUND)) {
        return true;
    }
    const Handle handle(open_own(file, GENERIC_READ, OPEN_EXISTING, share_all, error));
    if (!handle) return false;
    if (read_from(handle.get(), [&bytes](std::string_view piece) { bytes.append(piece); })) return true;
    error = reason(file, ::GetLastError());
    return false;
}

std::unique_ptr<AppendFile> AppendFile::open(const std::filesystem::path& file, std::string& error) {
    const HANDLE handle = open_own(file, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, share_all, error);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    LARGE_INTEGER size{};
    ::GetFileSizeEx(handle, &size);
    char last = 0;
    if (size.QuadPart > 0) {
        LARGE_INTEGER at{};
        at.QuadPart = size.QuadPart - 1;
        DWORD got = 0;
        if (!::SetFilePointerEx(handle, at, nullptr, FILE_BEGIN) || !::ReadFile(handle, &last, 1, &got, nullptr) ||
            got != 1) {
            last = 0;
        }
    }
    std::string head(static_cast<std::size_t>(std::min<LONGLONG>(size.QuadPart, head_size)), '\0');
    LARGE_INTEGER start{};
    DWORD got = 0;
    if (head.empty() || !::SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) ||
        !::ReadFile(handle, head.data(), static_cast<DWORD>(head.size()), &got, nullptr)) {
        got = 0;
    }
    head.resize(got);
    return std::make_unique<Win32AppendFile>(handle, static_cast<std::uint64_t>(size.QuadPart), last, std::move(head));
}

bool move_over(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error) {
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    error = "cannot move " + process::win32::shown(from) + " to " + reason(to, ::GetLastError());
    return false;
}

std::string comparable_name(std::string name) {
    // ASCII letters alone, whatever the C library's locale says of other
    // bytes. The names come as std::filesystem::path gives them (UTF-8),
    // where no byte of another character is an ASCII letter.
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
}

std::unique_ptr<StudyLock> StudyLock::take(const std::filesystem::path& file, const std::string& holder,
                                           std::string& refusal) {
    // Not shared to be removed: while it is held, the lock's file stays.
    const HANDLE handle = open_own(file, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, FILE_SHARE_READ | FILE_SHARE_WRITE, refusal);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    if (!lock_part(handle, command_part)) {
        // A holder that has just taken the lock writes its words a moment later.
        std::string words = words_in(handle);
        for (int tries = 0; words.empty() && tries < 40; ++tries) {
            ::Sleep(25);
            words = words_in(handle);
        }
        refusal = "another study command holds this study" + (words.empty() ? std::string() : ": " + words);
        ::CloseHandle(handle);
        return nullptr;
    }
    auto lock = std::make_unique<Win32StudyLock>(handle);
    if (!lock_part(handle, watcher_part)) {
        refusal = "the cases of an earlier run are still being ended; try again in a moment";
        return nullptr;
    }
    unlock_part(handle, watcher_part);
    LARGE_INTEGER start{};
    start.QuadPart = 2;
    const std::string words = holder + "\r\n";
    if (!::SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) || !::SetEndOfFile(handle) ||
        !write_all(handle, words)) {
        refusal = "cannot write " + reason(file, ::GetLastError());
        return nullptr;
    }
    return lock;
}

std::optional<std::string> lock_holder(const std::filesystem::path& file) {
    std::string error;
    const Handle handle(open_own(file, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, share_all, error));
    if (!handle) return std::nullopt;
    // A lock taken and let go at once: there is no way to look without it.
    if (lock_part(handle.get(), command_part)) {
        unlock_part(handle.get(), command_part);
        return std::nullopt;
    }
    return words_in(handle.get());
}

bool hold_watcher_part(const std::filesystem::path& file) {
    std::string error;
    const HANDLE handle = open_own(file, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, share_all, error);
    return handle != INVALID_HANDLE_VALUE && lock_part(handle, watcher_part);
}

std::string host_name() {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof name;
    return ::GetComputerNameA(name, &size) ? std::string(name, size) : "?";
}

long process_id() { return static_cast<long>(::GetCurrentProcessId()); }

}  // namespace study::files
