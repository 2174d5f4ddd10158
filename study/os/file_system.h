// The operating-system seam of study for the files it keeps of its own
// (the attempt log, the lock, the cases' logs) and the files it judges
// (the result tables): what tells that a file was written, reading a
// regular file without ever blocking on a FIFO or a device, appending
// records, the study's lock, and whether two names name one file. One
// source per platform; nothing above this header knows which one is built.
// Every handle opened here is kept from the processes study starts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace study::files {

// What tells that a file was written: its size, its modification time and
// its identity (device and inode; volume and file index on Windows).
struct FileStamp {
    bool exists = false;
    bool regular = false;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;  // since 1970
    std::uint64_t device = 0;
    std::uint64_t identity = 0;

    // Whether the file was written or replaced between `before` and this.
    bool written_since(const FileStamp& before) const {
        if (!exists) return false;
        if (!before.exists) return true;
        return modified_ns != before.modified_ns || identity != before.identity || device != before.device ||
               size != before.size;
    }
};

FileStamp stamp_of(const std::filesystem::path& file);

// A regular file's identity and times, every one of which a write or a
// replacement of the file moves: device and inode (volume and file index
// on Windows), size, and the modification and change times. The change
// time moves also where the modification time is set back by hand.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;  // since 1970
    std::int64_t changed_ns = 0;   // since 1970
    bool operator==(const FileIdentity&) const = default;
};

// None when the file is missing or is no regular file.
std::optional<FileIdentity> identity_of(const std::filesystem::path& file);

// As read_regular_file below; `steady` is then the file's identity where
// it was the same when opened and when read to its end, none where the
// file changed while it was read.
bool read_regular_file(const std::filesystem::path& file, const std::function<void(std::string_view)>& take,
                       std::optional<FileIdentity>& steady);

// The file system's time now, as it would stamp a file written now: set
// as the modification time of `own_file`, an existing file of study's
// own, and read back, so that it is of the file system's own clock and
// steps (which may lag the system's clock, or count whole seconds).
// None when the file cannot be touched.
std::optional<std::int64_t> file_system_time_now(const std::filesystem::path& own_file);

// Hands the bytes of a regular file to `take`, piece by piece. False when
// the file is missing, is no regular file (a FIFO is never waited on) or
// cannot be read.
bool read_regular_file(const std::filesystem::path& file, const std::function<void(std::string_view)>& take);

// Reads a file of study's own records whole. A missing file reads as
// empty; anything but a regular file (a FIFO, a folder, a device, a
// symbolic link) is refused with `error` naming it.
bool read_own_file(const std::filesystem::path& file, std::string& bytes, std::string& error);

// A file of study's own records opened to append to, created when missing.
class AppendFile {
public:
    // Nothing, with the reason in `error`, when the file cannot be opened,
    // is no regular file, or is a link (a symbolic link, or a file that has
    // another name too): study writes through no link.
    static std::unique_ptr<AppendFile> open(const std::filesystem::path& file, std::string& error);
    virtual ~AppendFile() = default;
    // Writes all of `bytes` at the end of the file; false on any error,
    // with the system's reason in `error`. A failed append may have
    // written a part of `bytes`.
    virtual bool append(std::string_view bytes, std::string& error) = 0;
    // The size of the file and its last byte when it was opened (0 when empty).
    virtual std::uint64_t size_at_open() const = 0;
    virtual char last_byte_at_open() const = 0;
    // Its first bytes when it was opened, up to `head_size` of them: room
    // for a header line.
    virtual const std::string& head_at_open() const = 0;
    static constexpr std::size_t head_size = 512;
};

// Renames the file `from` over `to` in the same file system, so that a
// reader of `to` sees the old file or the new one, never a part. False,
// with the reason in `error`, when it could not.
bool move_over(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error);

// `name` as the file system tells the names of its files apart, so that
// two spellings of one file's name compare equal: as it is on POSIX; on
// Windows, which finds a file whatever the case of its ASCII letters,
// with those letters in lower case.
std::string comparable_name(std::string name);

// The study's lock, a file in the study folder. A command that changes
// the study holds its first part; the watcher of a run's cases holds its
// second part until every case of that run has ended, also when study
// itself was killed. Both are released by the system when their holder
// ends.
class StudyLock {
public:
    // Takes the lock, writing `holder` (who holds it) into the file. Nothing
    // when another holds either part, with the holder's own words (or why
    // the file cannot be locked) in `refusal`.
    static std::unique_ptr<StudyLock> take(const std::filesystem::path& file, const std::string& holder,
                                           std::string& refusal);
    virtual ~StudyLock() = default;
};

// Whether a command holds the study's lock now; its words when it does.
std::optional<std::string> lock_holder(const std::filesystem::path& file);

// Holds the second part of the lock in the calling process until it ends
// (the watcher's part); false when it cannot.
bool hold_watcher_part(const std::filesystem::path& file);

// This machine's name and this process's id, for the lock's words.
std::string host_name();
long process_id();

}  // namespace study::files
