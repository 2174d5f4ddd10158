// The fingerprints `run` took of the cases' solver inputs, each kept with
// the file's identity and times as it was read: its stamp. The done rule
// reads a done case's input to learn whether it is still the one the last
// attempt ran on; where the input's identity and times are still those of
// its stamp, and they were already older than the moment its fingerprint
// was taken, it still holds what was read then, and is not read again.
//
// A file written in the same step of the file system's clock as its
// fingerprint was taken could change again within that step without its
// times showing it: such a stamp never holds (the rule of a version
// control system's index, whose racy entries are read again).
//
// The stamps are a shortcut alone: a missing, stale, cut or foreign stamp
// file costs reading the inputs, never a wrong state. `run` writes them,
// under the study's lock, as it takes the fingerprints of its attempts;
// the other commands only read them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "study/model/fingerprint.h"
#include "study/os/file_system.h"

namespace study {

namespace files {
class AppendFile;
}

struct FingerprintStamp {
    Fingerprint fingerprint;
    files::FileIdentity identity;  // of the file as it was read
    std::int64_t taken_ns = 0;     // the file system's time just before it was read
    bool operator==(const FingerprintStamp&) const = default;
};

// Whether a file whose identity and times are `now` still holds the
// stamp's fingerprint: nothing of them moved, and the file was last
// written strictly before the fingerprint was taken.
bool stamp_holds(const FingerprintStamp& stamp, const files::FileIdentity& now);

// The first line of the stamp file, without its line end; a file that
// does not start with it is of no form this reads.
inline constexpr const char* fingerprint_stamps_header =
    "file\tcrc\tsize\tdevice\tinode\tmodified_ns\tchanged_ns\ttaken_ns";

// A stamp as its line, without the line end: the file's name as the case
// list gives it, then the fields of the header.
std::string stamp_line(const std::string& file, const FingerprintStamp& stamp);

// What a stamp file holds: the last stamp of each file.
class FingerprintStamps {
public:
    // None at all when the file is missing, cannot be read or is of
    // another form; a line that does not read as a stamp is passed over.
    static FingerprintStamps read(const std::filesystem::path& file);

    // The fingerprint of `file`: its stamp's where the stamp holds, else
    // read from the file. None for a missing file, as fingerprint_of.
    std::optional<Fingerprint> fingerprint_of(const std::filesystem::path& file) const;

    const FingerprintStamp* find(const std::string& file) const;
    const std::unordered_map<std::string, FingerprintStamp>& by_file() const { return by_file_; }
    // Whether the file began with the header (or was missing or empty, and
    // may be written as new).
    bool of_this_form() const { return of_this_form_; }
    // The stamp lines it held, the ones a later line replaces among them.
    std::size_t lines() const { return lines_; }

private:
    friend class FingerprintStamper;  // which adds what it stamps

    std::unordered_map<std::string, FingerprintStamp> by_file_;
    bool of_this_form_ = true;
    std::size_t lines_ = 0;
};

// Takes fingerprints for a run that holds the study's lock, and keeps a
// stamp of each one that may later spare reading its file. Nothing of it
// is said: where the stamp file cannot be written, no stamps are kept.
class FingerprintStamper {
public:
    explicit FingerprintStamper(std::filesystem::path file);
    ~FingerprintStamper();
    FingerprintStamper(const FingerprintStamper&) = delete;
    FingerprintStamper& operator=(const FingerprintStamper&) = delete;

    // The fingerprint of `file`, read from it; its stamp kept where it
    // holds what the stamp file did not know yet.
    std::optional<Fingerprint> fingerprint_of(const std::filesystem::path& file);

private:
    // The stamp file opened to append to, at the first stamp; false when
    // it cannot be.
    bool open();
    void keep(const std::string& file, const FingerprintStamp& stamp);

    std::filesystem::path file_;
    bool opened_ = false;  // tried to open
    FingerprintStamps known_;
    std::unique_ptr<files::AppendFile> out_;
};

}  // namespace study
