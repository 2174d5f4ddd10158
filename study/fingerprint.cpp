#include "study/fingerprint.h"

#include <array>
#include <fstream>

#include "study/files.h"
#include "study/text.h"

namespace study {

namespace {

constexpr std::uint32_t cksum_polynomial = 0x04C11DB7u;

constexpr std::array<std::uint32_t, 256> crc_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        std::uint32_t crc = byte << 24;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ cksum_polynomial : crc << 1;
        table[byte] = crc;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> table = crc_table();

std::uint32_t add_byte(std::uint32_t crc, unsigned char byte) {
    return (crc << 8) ^ table[((crc >> 24) ^ byte) & 0xFFu];
}

}  // namespace

void CksumCrc::add(std::string_view bytes) {
    std::uint32_t crc = crc_;
    for (const char c : bytes) crc = add_byte(crc, static_cast<unsigned char>(c));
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
