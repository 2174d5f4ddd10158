#include "study/fingerprint.h"

#include <array>
#include <fstream>

#include "study/files.h"
#include "study/text.h"

namespace study {

namespace {

constexpr std::uint32_t cksum_polynomial = 0x04C11DB7u;

// tables[0][b]: the CRC of the byte b; tables[k][b]: of b followed by k
// zero bytes. With them sixteen bytes are taken at a time (slicing by
// sixteen): result tables and case files run to megabytes.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 16>;

constexpr CrcTables crc_tables() {
    CrcTables tables{};
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        std::uint32_t crc = byte << 24;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ cksum_polynomial : crc << 1;
        tables[0][byte] = crc;
    }
    for (std::size_t k = 1; k < tables.size(); ++k) {
        for (std::size_t byte = 0; byte < 256; ++byte) {
            const std::uint32_t before = tables[k - 1][byte];
            tables[k][byte] = (before << 8) ^ tables[0][before >> 24];
        }
    }
    return tables;
}

constexpr CrcTables tables = crc_tables();

std::uint32_t add_byte(std::uint32_t crc, unsigned char byte) {
    return (crc << 8) ^ tables[0][((crc >> 24) ^ byte) & 0xFFu];
}

// The CRC after sixteen more bytes: the CRC so far folded into the first
// four, each byte then looked up by how many bytes follow it.
std::uint32_t add_sixteen(std::uint32_t crc, const unsigned char* b) {
    const std::uint32_t first =
        crc ^ (std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | std::uint32_t{b[3]});
    return tables[15][first >> 24] ^ tables[14][(first >> 16) & 0xFFu] ^ tables[13][(first >> 8) & 0xFFu] ^
           tables[12][first & 0xFFu] ^ tables[11][b[4]] ^ tables[10][b[5]] ^ tables[9][b[6]] ^ tables[8][b[7]] ^
           tables[7][b[8]] ^ tables[6][b[9]] ^ tables[5][b[10]] ^ tables[4][b[11]] ^ tables[3][b[12]] ^
           tables[2][b[13]] ^ tables[1][b[14]] ^ tables[0][b[15]];
}

}  // namespace

namespace detail {

std::uint32_t crc_by_tables(std::uint32_t crc, std::string_view bytes) {
    const auto* next = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t left = bytes.size();
    for (; left >= 16; left -= 16, next += 16) crc = add_sixteen(crc, next);
    for (; left > 0; --left, ++next) crc = add_byte(crc, *next);
    return crc;
}

}  // namespace detail

void CksumCrc::add(std::string_view bytes) {
    crc_ = detail::crc_by_tables(crc_, bytes);
    size_ += bytes.size();
}

Fingerprint CksumCrc::finish() const {
    // The count follows the bytes, least significant byte first, in as
    // few bytes as it needs.
    std::uint32_t crc = crc_;
    for (std::uint64_t count = size_; count != 0; count >>= 8) {
        crc = add_byte(crc, static_cast<unsigned char>(count & 0xFFu));
    }
    return {~crc, size_};
}

Fingerprint fingerprint_of_bytes(std::string_view bytes) {
    CksumCrc crc;
    crc.add(bytes);
    return crc.finish();
}

std::optional<Fingerprint> fingerprint_of(const std::filesystem::path& file) {
    CksumCrc crc;
    if (!files::read_regular_file(file, [&crc](std::string_view bytes) { crc.add(bytes); })) return std::nullopt;
    return crc.finish();
}

std::string fingerprint_text(const std::optional<Fingerprint>& fingerprint) {
    if (!fingerprint) return "-";
    return std::to_string(fingerprint->crc) + " " + std::to_string(fingerprint->size);
}

std::optional<Fingerprint> read_fingerprint(std::string_view text, bool& valid) {
    valid = true;
    if (text == "-") return std::nullopt;
    const auto blank = text.find(' ');
    const auto crc = whole_number<std::uint32_t>(text.substr(0, blank));
    const auto size =
        blank == std::string_view::npos ? std::nullopt : whole_number<std::uint64_t>(text.substr(blank + 1));
    valid = crc && size;
    if (!valid) return std::nullopt;
    return Fingerprint{*crc, *size};
}

}  // namespace study
