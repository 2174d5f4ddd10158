// The fingerprints of study's records: the CRC and size that POSIX cksum
// prints, so that a job script on a cluster node records with cksum what
// study computes. Held against a bit-by-bit CRC written here from cksum's
// definition, on texts around every length the table-driven code takes in
// pieces, and against cksum itself where there is one.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "study/model/fingerprint.h"
#include "tests/run_program.h"

namespace study_testing {
namespace {

// cksum's CRC one bit at a time: the bytes, then their count in as few
// bytes as it needs, least significant first, through CRC-32 with the
// polynomial 0x04C11DB7, most significant bit first, complemented.
std::uint32_t crc_bit_by_bit(const std::string& bytes) {
    std::uint32_t crc = 0;
    const auto add = [&crc](unsigned char byte) {
        for (unsigned bit = 8; bit-- > 0;) {
            const bool top = ((crc >> 31) ^ ((static_cast<unsigned>(byte) >> bit) & 1u)) != 0;
            crc = (crc << 1) ^ (top ? 0x04C11DB7u : 0u);
        }
    };
    for (const char c : bytes) add(static_cast<unsigned char>(c));
    for (std::uint64_t count = bytes.size(); count != 0; count >>= 8) add(static_cast<unsigned char>(count & 0xFFu));
    return ~crc;
}

// Texts of every length around the pieces the CRC takes, of every byte value.
std::vector<std::string> texts() {
    std::vector<std::string> all;
    for (const std::size_t length : std::vector<std::size_t>{0, 1, 2, 3, 4, 7, 8, 15, 16, 17, 31, 32, 33, 63, 64, 65,
                                                             255, 256, 1000, 70001}) {
        std::string text(length, '\0');
        for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>((i * 131 + length) & 0xFFu);
        all.push_back(text);
    }
    return all;
}

TEST(Fingerprint, ItsTextReadsBackAndNothingElseDoes) {
    struct Row {
        std::string_view text;
        bool valid;
        std::optional<study::Fingerprint> read;
    };
    const Row rows[] = {
        {"-", true, std::nullopt},  // no file
        {"2909581867 724", true, study::Fingerprint{2909581867u, 724}},
        {"0 0", true, study::Fingerprint{0, 0}},
        {"4294967295 18446744073709551615", true, study::Fingerprint{4294967295u, 18446744073709551615u}},
        {"4294967296 1", false, std::nullopt},  // past 32 bits
        {"1 18446744073709551616", false, std::nullopt},
        {"99999999999 1", false, std::nullopt},
        {"", false, std::nullopt},
        {"12", false, std::nullopt},
        {"12 ", false, std::nullopt},
        {" 12 3", false, std::nullopt},
        {"+1 2", false, std::nullopt},
        {"1 -2", false, std::nullopt},
        {"1 2x", false, std::nullopt},
        {"1 2 3", false, std::nullopt},
        {"1/ 2", false, std::nullopt},  // the bytes just below and above the digits
        {"1: 2", false, std::nullopt},
    };
    for (const Row& row : rows) {
        bool valid = !row.valid;
        EXPECT_EQ(study::read_fingerprint(row.text, valid), row.read) << row.text;
        EXPECT_EQ(valid, row.valid) << row.text;
    }
    const study::Fingerprint written{3735928559u, 123456789012};
    bool valid = false;
    EXPECT_EQ(study::read_fingerprint(study::fingerprint_text(written), valid), written);
}

TEST(Fingerprint, IsTheCrcAndSizeOfCksum) {
    for (const std::string& text : texts()) {
        const study::Fingerprint fingerprint = study::fingerprint_of_bytes(text);
        EXPECT_EQ(fingerprint.crc, crc_bit_by_bit(text)) << text.size() << " bytes";
        EXPECT_EQ(fingerprint.size, text.size());
        // The same in pieces of any size.
        study::CksumCrc pieces;
        for (std::size_t at = 0; at < text.size(); at += 7) pieces.add(std::string_view(text).substr(at, 7));
        EXPECT_EQ(pieces.finish(), fingerprint) << text.size() << " bytes in pieces";
    }
    // cksum's own answer for an empty input.
    EXPECT_EQ(study::fingerprint_text(study::fingerprint_of_bytes("")), "4294967295 0");
}

std::string random_bytes(std::size_t length, std::mt19937& random) {
    std::string bytes(length, '\0');
    std::uniform_int_distribution<int> byte(0, 255);
    for (char& c : bytes) c = static_cast<char>(byte(random));
    return bytes;
}

// The register before the bytes: 0 at the start, anything after a piece.
constexpr std::uint32_t registers_before[] = {0u, 0xFFFFFFFFu, 0x80000001u, 0x12345678u};

TEST(Fingerprint, FoldingAgreesWithTheTablesOnEveryShortLengthAndAlignment) {
    if (!study::detail::crc_by_folding(0, std::string(256, 'x'))) GTEST_SKIP() << "no carry-less multiplication";
    std::mt19937 random(20240611);
    const std::string buffer = random_bytes(16 + 600, random);
    for (std::size_t start = 0; start < 16; ++start) {
        for (std::size_t length = 0; length <= 600; ++length) {
            const std::string_view bytes = std::string_view(buffer).substr(start, length);
            for (const std::uint32_t before : registers_before) {
                ASSERT_EQ(study::detail::crc_by_folding(before, bytes), study::detail::crc_by_tables(before, bytes))
                    << length << " bytes from " << start << ", register before " << before;
            }
        }
    }
}

TEST(Fingerprint, FoldingAgreesWithTheTablesOnLongInputs) {
    if (!study::detail::crc_by_folding(0, std::string(256, 'x'))) GTEST_SKIP() << "no carry-less multiplication";
    std::mt19937 random(7);
    const std::size_t megabyte = std::size_t{1} << 20;
    const std::vector<std::string> inputs = {random_bytes(megabyte, random), random_bytes(megabyte + 13, random),
                                             std::string(megabyte + 13, '\0'), std::string(megabyte + 13, '\xFF'),
                                             std::string(4096, '\0'), std::string(4096, '\xFF')};
    for (const std::string& bytes : inputs) {
        for (const std::uint32_t before : registers_before) {
            EXPECT_EQ(study::detail::crc_by_folding(before, bytes), study::detail::crc_by_tables(before, bytes))
                << bytes.size() << " bytes of which the first is " << static_cast<int>(bytes[0]) << ", register before "
                << before;
        }
    }
}

// A file comes in pieces of any size: the same bytes in random pieces, short
// and long, give the CRC of cksum.
TEST(Fingerprint, IsTheSameInRandomPieces) {
    std::mt19937 random(11);
    const std::string bytes = random_bytes((std::size_t{1} << 20) + 13, random);
    const std::uint32_t expected = crc_bit_by_bit(bytes);
    std::uniform_int_distribution<std::size_t> short_piece(0, 300);
    std::uniform_int_distribution<std::size_t> long_piece(0, 70000);
    for (int split = 0; split < 20; ++split) {
        study::CksumCrc pieces;
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t length = split % 2 == 0 ? short_piece(random) : long_piece(random);
            pieces.add(std::string_view(bytes).substr(at, length));
            at += length;
        }
        EXPECT_EQ(pieces.finish(), (study::Fingerprint{expected, bytes.size()})) << "split " << split;
    }
}

#ifndef _WIN32
TEST(Fingerprint, AgreesWithCksumWhereThereIsOne) {
    if (!std::filesystem::exists("/usr/bin/cksum")) GTEST_SKIP() << "no cksum";
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "study_fingerprint_test.bin";
    for (const std::string& text : texts()) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        const RunResult result = run_program("/usr/bin/cksum", {file.string()}, {});
        EXPECT_EQ(result.output, study::fingerprint_text(study::fingerprint_of(file)) + " " + file.string() + "\n");
    }
    std::filesystem::remove(file);
}
#endif

}  // namespace
}  // namespace study_testing
