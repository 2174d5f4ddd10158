#include "study/model/fingerprint.h"

#include <array>
#include <fstream>

#include "study/base/string_helpers.h"
#include "study/os/file_system.h"

// Where the compiler can ask for carry-less multiplication in a function
// of its own (GCC and clang on x86-64), the CRC folds blocks with it on a
// processor that has it; elsewhere, the 32-bit Windows build among them,
// the tables alone.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define STUDY_CRC_BY_FOLDING 1
#include <immintrin.h>
#else
#define STUDY_CRC_BY_FOLDING 0
#endif

namespace study {

namespace {

constexpr std::uint32_t cksum_polynomial = 0x04C11DB7u;

// The register times x, mod P: one bit shifted through the CRC.
constexpr std::uint32_t times_x(std::uint32_t crc) {
    return (crc & 0x80000000u) != 0 ? (crc << 1) ^ cksum_polynomial : crc << 1;
}

// tables[0][b]: the CRC of the byte b; tables[k][b]: of b followed by k
// zero bytes. With them sixteen bytes are taken at a time (slicing by
// sixteen): result tables and case files run to megabytes.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 16>;

constexpr CrcTables crc_tables() {
    CrcTables tables{};
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        std::uint32_t crc = byte << 24;
        for (int bit = 0; bit < 8; ++bit) crc = times_x(crc);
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

#if STUDY_CRC_BY_FOLDING

// Folding. The bytes are a polynomial over GF(2), the first byte's top bit
// its highest power, and the CRC register after them is that polynomial
// times x^32 mod P (P = x^32 + the bits of cksum_polynomial), the register
// before them added to their first 32 bits. A 16-byte block, its bytes
// reversed, is then a 128-bit number whose bit i is the power x^i; since
// only the remainder mod P counts, a block followed by n more bits may be
// swapped for any polynomial congruent to it times x^n. Four lanes of
// 128 bits go forward by 64 bytes each step, then fold into one, which is
// reduced to the 32-bit register.

// x^power mod P, one power of x at a time.
constexpr std::uint32_t x_to_the_mod_p(unsigned power) {
    std::uint32_t remainder = 1;
    for (unsigned k = 0; k < power; ++k) remainder = times_x(remainder);
    return remainder;
}

constexpr std::uint64_t p_with_top = std::uint64_t{1} << 32 | cksum_polynomial;

// floor(x^64 / P), 33 bits: the quotient for Barrett's reduction of
// 64 bits. Long division, the dividend's bits from its top.
constexpr std::uint64_t x_to_the_64_over_p() {
    std::uint64_t remainder = 0;
    std::uint64_t quotient = 0;
    for (int power = 64; power >= 0; --power) {
        remainder = remainder << 1 | (power == 64 ? 1u : 0u);
        quotient <<= 1;
        if ((remainder >> 32) != 0) {
            remainder ^= p_with_top;
            quotient |= 1u;
        }
    }
    return quotient;
}

// The low 64 bits of the carry-less product, to check the quotient by.
constexpr std::uint64_t low_product(std::uint64_t a, std::uint64_t b) {
    std::uint64_t product = 0;
    for (unsigned bit = 0; bit < 64; ++bit) {
        if (((b >> bit) & 1u) != 0) product ^= a << bit;
    }
    return product;
}

constexpr std::uint64_t barrett_quotient = x_to_the_64_over_p();
static_assert(x_to_the_mod_p(32) == cksum_polynomial);
// x^64 = quotient * P + (x^64 mod P), so the product's low 64 bits are
// the remainder alone.
static_assert(barrett_quotient >> 32 == 1 && low_product(barrett_quotient, p_with_top) == x_to_the_mod_p(64));

// x_to_the_N is x^N mod P. A lane of 128 bits is moved forward by 512
// bits (four blocks) with x^576 and x^512, by 128 bits (one block) with
// x^192 and x^128; the register's reduction takes x^96 and x^64.
constexpr std::uint32_t x_to_the_576 = x_to_the_mod_p(512 + 64);
constexpr std::uint32_t x_to_the_512 = x_to_the_mod_p(512);
constexpr std::uint32_t x_to_the_192 = x_to_the_mod_p(128 + 64);
constexpr std::uint32_t x_to_the_128 = x_to_the_mod_p(128);
constexpr std::uint32_t x_to_the_96 = x_to_the_mod_p(96);
constexpr std::uint32_t x_to_the_64 = x_to_the_mod_p(64);

// Below this many bytes the tables are as quick: setting up the lanes and
// reducing them cost about what 160 bytes do through the tables.
constexpr std::size_t shortest_folded = 192;

bool processor_folds() {
    static const bool folds = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("pclmul") != 0 && __builtin_cpu_supports("ssse3") != 0;
    }();
    return folds;
}

// Two 32-bit factors in one register, `high` for the high 64 bits of the
// lane they multiply, `low` for the low 64 bits.
__attribute__((target("pclmul,ssse3"))) __m128i factors(std::uint32_t high, std::uint32_t low) {
    return _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
}

// The 16 bytes at `at` as a 128-bit polynomial: the first byte on top.
__attribute__((target("pclmul,ssse3"))) __m128i block_at(const unsigned char* at) {
    const __m128i reversed = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), reversed);
}

// A lane H * x^64 + L moved forward by n bits, with the factors of n:
// the lane times x^n is congruent to H * (x^(n+64) mod P) + L * (x^n mod P),
// of 96 bits; then the next block is added.
__attribute__((target("pclmul,ssse3"))) __m128i fold(__m128i lane, __m128i by, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(lane, by, 0x11), _mm_clmulepi64_si128(lane, by, 0x00)),
                         next);
}

// The CRC register of a 128-bit polynomial R = H * x^64 + L: R * x^32 mod P.
__attribute__((target("pclmul,ssse3"))) std::uint32_t reduce(__m128i lane) {
    // R * x^32 = H * x^96 + L * x^32, congruent to H * (x^96 mod P) + L * x^32,
    // 96 bits: T = T_H * x^64 + T_L, T_H of 32 bits.
    const __m128i t = _mm_xor_si128(_mm_clmulepi64_si128(lane, factors(0, x_to_the_96), 0x01),
                                    _mm_slli_si128(_mm_move_epi64(lane), 4));
    // T congruent to U = T_H * (x^64 mod P) + T_L, 64 bits.
    const __m128i u = _mm_xor_si128(_mm_clmulepi64_si128(t, factors(0, x_to_the_64), 0x01), _mm_move_epi64(t));
    // Barrett: the quotient of U by P is floor(floor(U / x^32) * floor(x^64 / P) / x^32)
    // exactly (no carries), and U mod P the low 32 bits of U + quotient * P.
    const __m128i quotient = _mm_srli_epi64(
        _mm_clmulepi64_si128(_mm_srli_epi64(u, 32), _mm_set_epi64x(0, static_cast<long long>(barrett_quotient)), 0x00),
        32);
    const __m128i multiple = _mm_clmulepi64_si128(quotient, factors(0, cksum_polynomial), 0x00);
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_xor_si128(u, multiple)));
}

// The CRC register after `blocks` 16-byte blocks at `next`, at least four.
// (Four named lanes: in an array, GCC keeps them in memory.)
__attribute__((target("pclmul,ssse3"))) std::uint32_t fold_blocks(std::uint32_t crc, const unsigned char* next,
                                                                 std::size_t blocks) {
    // The register before the bytes is added to their first 32 bits.
    __m128i lane0 = _mm_xor_si128(block_at(next), _mm_slli_si128(_mm_cvtsi32_si128(static_cast<int>(crc)), 12));
    __m128i lane1 = block_at(next + 16);
    __m128i lane2 = block_at(next + 32);
    __m128i lane3 = block_at(next + 48);
    next += 64;
    blocks -= 4;

    const __m128i by_four_blocks = factors(x_to_the_576, x_to_the_512);
    for (; blocks >= 4; blocks -= 4, next += 64) {
        lane0 = fold(lane0, by_four_blocks, block_at(next));
        lane1 = fold(lane1, by_four_blocks, block_at(next + 16));
        lane2 = fold(lane2, by_four_blocks, block_at(next + 32));
        lane3 = fold(lane3, by_four_blocks, block_at(next + 48));
    }
    const __m128i by_one_block = factors(x_to_the_192, x_to_the_128);
    __m128i folded = fold(fold(fold(lane0, by_one_block, lane1), by_one_block, lane2), by_one_block, lane3);
    for (; blocks > 0; --blocks, next += 16) folded = fold(folded, by_one_block, block_at(next));
    return reduce(folded);
}

#endif

}  // namespace

namespace detail {

std::uint32_t crc_by_tables(std::uint32_t crc, std::string_view bytes) {
    const auto* next = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t left = bytes.size();
    for (; left >= 16; left -= 16, next += 16) crc = add_sixteen(crc, next);
    for (; left > 0; --left, ++next) crc = add_byte(crc, *next);
    return crc;
}

std::optional<std::uint32_t> crc_by_folding(std::uint32_t crc, std::string_view bytes) {
#if STUDY_CRC_BY_FOLDING
    if (!processor_folds()) return std::nullopt;
    if (bytes.size() < shortest_folded) return crc_by_tables(crc, bytes);
    const std::size_t blocks = bytes.size() / 16;
    crc = fold_blocks(crc, reinterpret_cast<const unsigned char*>(bytes.data()), blocks);
    return crc_by_tables(crc, bytes.substr(blocks * 16));
#else
    static_cast<void>(crc);
    static_cast<void>(bytes);
    return std::nullopt;
#endif
}

}  // namespace detail

void CksumCrc::add(std::string_view bytes) {
    const std::optional<std::uint32_t> folded = detail::crc_by_folding(crc_, bytes);
    crc_ = folded ? *folded : detail::crc_by_tables(crc_, bytes);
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

std::optional<Fingerprint> fingerprint_of(const std::filesystem::path& file,
                                          std::optional<files::FileIdentity>& steady) {
    CksumCrc crc;
    if (!files::read_regular_file(file, [&crc](std::string_view bytes) { crc.add(bytes); }, steady)) {
        return std::nullopt;
    }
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
