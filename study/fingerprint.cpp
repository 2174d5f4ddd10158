#include "study/fingerprint.h"

#include <array>
#include <fstream>

#include "study/files.h"
#include "study/text.h"

namespace study {

namespace {

constexpr std::uint32_t cksum_polynomial = 0x04C11DB7u;

// tables[0][b]: the CRC of the byte b; tables[k][b]: of b followed by k
// zero bytes. With them eight bytes are taken at a time (slicing by
// eight): result tables and solver inputs run to megabytes.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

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

// The CRC after eight more bytes, the first of them the most significant.
std::uint32_t add_eight(std::uint32_t crc, const unsigned char* bytes) {
    const std::uint32_t first = crc ^ (std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
                                       std::uint32_t{bytes[2]} << 8 | std::uint32_t{bytes[3]});
    return tables[7][first >> 24] ^ tables[6][(first >> 16) & 0xFFu] ^ tables[5][(first >> 8) & 0xFFu] ^
           tables[4][first & 0xFFu] ^ tables[3][bytes[4]] ^ tables[2][bytes[5]] ^ tables[1][bytes[6]] ^
           tables[0][bytes[7]];
}

}  // namespace

void CksumCrc::add(std::string_view bytes) {
    std::uint32_t crc = crc_;
    const auto* next = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t left = bytes.size();
    for (; left >= 8; left -= 8, next += 8) crc = add_eight(crc, next);
    for (; left > 0; --left, ++next) crc = add_byte(crc, *next);
    crc_ = crc;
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
