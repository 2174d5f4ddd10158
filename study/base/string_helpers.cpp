#include "study/base/string_helpers.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <cstring>
#include <string>

namespace study {

std::string_view trimmed(std::string_view text, std::string_view blanks) {
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

namespace {

#if defined(__SSE2__)
// The bytes of the 16 from `bytes` that are `byte`, one bit each.
unsigned matches_among_16(const char* bytes, char byte) {
    const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(sixteen, _mm_set1_epi8(byte))));
}

unsigned blanks_among_16(const char* bytes) { return matches_among_16(bytes, ' '); }
#endif

// Whether the 64 bytes from `bytes` are all blanks.
bool blank_block(const char* bytes) {
#if defined(__SSE2__)
    return (blanks_among_16(bytes) & blanks_among_16(bytes + 16) & blanks_among_16(bytes + 32) &
            blanks_among_16(bytes + 48)) == 0xFFFF;
#else
    static const std::string blank_run(64, ' ');
    return std::memcmp(bytes, blank_run.data(), 64) == 0;
#endif
}

}  // namespace

std::string_view trimmed_right(std::string_view text) {
    // Lines read as records of 1024 columns end in a long run of blanks:
    // 64 of them at a time; then 16, where the last text's column is read
    // off the mask of blanks; then byte by byte.
    std::size_t end = text.size();
    while (end >= 64 && blank_block(text.data() + end - 64)) end -= 64;
#if defined(__SSE2__)
    for (; end >= 16; end -= 16) {
        const unsigned texts = ~blanks_among_16(text.data() + end - 16) & 0xFFFFu;
        if (texts != 0) return text.substr(0, end - 16 + static_cast<std::size_t>(std::bit_width(texts)));
    }
#endif
    while (end > 0 && text[end - 1] == ' ') --end;
    return text.substr(0, end);
}

std::size_t find_tabs(std::string_view line, std::size_t* at, std::size_t most) {
    // The fields of a job log's record are a few bytes each: the tabs are
    // read off a mask 16 bytes at a time, not searched for one by one.
    std::size_t found = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= line.size(); i += 16) {
        for (unsigned tabs = matches_among_16(line.data() + i, '\t'); tabs != 0; tabs &= tabs - 1) {
            if (found == most) return found;
            at[found++] = i + static_cast<std::size_t>(std::countr_zero(tabs));
        }
    }
#endif
    for (; i < line.size() && found < most; ++i) {
        if (line[i] == '\t') at[found++] = i;
    }
    return found;
}

std::vector<std::string_view> tab_separated_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
        const auto tab = line.find('\t');
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) return fields;
        line.remove_prefix(tab + 1);
    }
}

std::optional<std::chrono::seconds> duration_of(std::string_view text) {
    long long unit = 1;
    if (!text.empty() && (text.back() == 's' || text.back() == 'm' || text.back() == 'h')) {
        unit = text.back() == 'h' ? 3600 : text.back() == 'm' ? 60 : 1;
        text.remove_suffix(1);
    }
    const std::optional<long long> count = whole_number<long long>(text);
    if (!count || *count <= 0 || *count > 100LL * 365 * 86400 / unit) return std::nullopt;
    return std::chrono::seconds(*count * unit);
}

std::string fixed_text(double value, int decimals) {
    char digits[400];  // room for the largest double in fixed notation
    const auto written = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
    return std::string(digits, written.ptr);
}

std::string shell_quoted(std::string_view text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::string shell_word(std::string_view text) {
    constexpr std::string_view plain = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-+=./,:@%";
    if (!text.empty() && text.find_first_not_of(plain) == std::string_view::npos) return std::string(text);
    return shell_quoted(text);
}

}  // namespace study
