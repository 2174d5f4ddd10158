// What a file held, told by its size and the CRC that POSIX cksum prints
// for it, so that a job script on a cluster node records the same with
// cksum as study computes here. The attempt records keep the fingerprints
// of a case's solver input and result table: a copy of a study keeps its
// files' contents, not their times.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "study/os/file_system.h"

namespace study {

struct Fingerprint {
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    bool operator==(const Fingerprint&) const = default;
};

// The CRC of cksum: CRC-32 (polynomial 0x04C11DB7, most significant bit
// first) of the bytes and then of their count, complemented.
class CksumCrc {
public:
    void add(std::string_view bytes);
    Fingerprint finish() const;

private:
    std::uint32_t crc_ = 0;
    std::uint64_t size_ = 0;
};

Fingerprint fingerprint_of_bytes(std::string_view bytes);

// The fingerprint of a regular file; none when it is missing or is no
// regular file or cannot be read.
std::optional<Fingerprint> fingerprint_of(const std::filesystem::path& file);

// The same, with the file's identity and times as it was read in `steady`:
// none where it changed while it was read.
std::optional<Fingerprint> fingerprint_of(const std::filesystem::path& file,
                                          std::optional<files::FileIdentity>& steady);

// "CRC SIZE", as cksum prints its first two fields; "-" for none.
std::string fingerprint_text(const std::optional<Fingerprint>& fingerprint);

// The fingerprint a text of fingerprint_text names; `valid` is false for a
// text that is neither.
std::optional<Fingerprint> read_fingerprint(std::string_view text, bool& valid);

namespace detail {

// The CRC register after the bytes, from its value before them (0 at the
// start; the count is not in it and it is not complemented), by the tables
// that serve every processor.
std::uint32_t crc_by_tables(std::uint32_t crc, std::string_view bytes);

// The same by folding 16-byte blocks with carry-less multiplication, the
// last few bytes and short inputs by the tables; none where this build or
// this processor has no carry-less multiplication. CksumCrc::add takes it
// where there is one.
std::optional<std::uint32_t> crc_by_folding(std::uint32_t crc, std::string_view bytes);

}  // namespace detail

}  // namespace study
