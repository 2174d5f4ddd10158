#include "study/base/atomic_file.h"

#include <cerrno>
#include <chrono>
#include <cstring>

namespace study {

namespace {

constexpr std::size_t buffer_size = std::size_t{1} << 20;

// A name beside `file` that no file has: ".NAME.XXXXXXXX.tmp".
std::filesystem::path temporary_name(const std::filesystem::path& file) {
    static unsigned long long counter = 0;
    const auto now = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::filesystem::path candidate;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const unsigned long long mixed = (now ^ (now >> 29)) + ++counter * 0x9E3779B97F4A7C15ull;
        char suffix[32];
        // A 32-byte buffer holds the suffix: the result needs no check.
        (void)std::snprintf(suffix, sizeof suffix, ".%08llx.tmp", (mixed >> 16) & 0xffffffffull);
        // Joined as names, not as text: the name's characters stay as they are.
        std::filesystem::path name = ".";
        name += file.filename();
        name += suffix;
        candidate = file;
        candidate.replace_filename(name);
        std::error_code error;
        if (!std::filesystem::exists(std::filesystem::symlink_status(candidate, error))) break;
    }
    return candidate;
}

}  // namespace

WholeFile::~WholeFile() {
    if (file_.is_open()) {
        file_.close();
        remove_temporary();
    }
}

bool WholeFile::open(const std::filesystem::path& file) {
    target_ = file;
    temporary_ = temporary_name(file);
    errno = 0;
    file_.open(temporary_, std::ios::binary | std::ios::trunc);
    if (!file_.is_open()) {
        error_ = errno != 0 ? std::strerror(errno) : "cannot create a file there";
        return false;
    }
    buffer_.reserve(buffer_size);
    return true;
}

void WholeFile::fail_with_errno() {
    if (error_.empty()) error_ = errno != 0 ? std::strerror(errno) : "write error";
}

void WholeFile::flush_buffer() {
    if (!buffer_.empty() && error_.empty()) put(buffer_);
    buffer_.clear();
}

void WholeFile::put(std::string_view bytes) {
    errno = 0;
    if (!file_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()))) fail_with_errno();
}

void WholeFile::write(std::string_view bytes) {
    if (!file_.is_open() || !error_.empty()) return;
    if (buffer_.size() + bytes.size() > buffer_size) flush_buffer();
    // A large piece goes out as it is, not copied into the buffer first.
    if (bytes.size() >= buffer_size / 16) {
        flush_buffer();
        put(bytes);
        return;
    }
    buffer_ += bytes;
}

void WholeFile::remove_temporary() const {
    std::error_code ignored;
    std::filesystem::remove(temporary_, ignored);
}

bool WholeFile::commit() {
    if (!file_.is_open()) return false;
    flush_buffer();
    errno = 0;
    if (!file_.flush()) fail_with_errno();
    // The close reports a write the system put off (a network file system, a quota) too.
    errno = 0;
    file_.close();
    if (file_.fail()) fail_with_errno();
    if (error_.empty()) {
        std::error_code error;
        // Over the old file in one step: rename(2) on POSIX, MoveFileEx
        // with replace on Windows.
        std::filesystem::rename(temporary_, target_, error);
        if (error) error_ = error.message();
    }
    if (!error_.empty()) {
        remove_temporary();
        return false;
    }
    return true;
}

bool write_whole_file(const std::filesystem::path& file, std::string_view text) {
    WholeFile whole;
    if (!whole.open(file)) return false;
    whole.write(text);
    return whole.commit();
}

}  // namespace study
