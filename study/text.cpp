/*
 * Trims, splits, parses, formats and quotes short texts, with no state that changes between calls.
 * The trimming and splitting functions return views into the caller's text, which must outlive
 * them; the formatting and quoting ones return strings of their own.
 */
#include "study/text.h"

#include <cstring>
#include <string>

namespace study {

std::string_view trimmed(std::string_view text, std::string_view blanks) {
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Removes spaces only; a tab or line end at the end stays and stops the trimming.
std::string_view trimmed_right(std::string_view text) {
    // Lines read as records of 1024 columns end in a long run of blanks:
    // 64 of them at a time, then byte by byte.
    static constexpr std::size_t run = 64;
    static const std::string blank_run(run, ' ');
    std::size_t end = text.size();
    while (end >= run && std::memcmp(text.data() + end - run, blank_run.data(), run) == 0) end -= run;
    while (end > 0 && text[end - 1] == ' ') --end;
    return text.substr(0, end);
}

// Empty fields are kept, so n tabs give n + 1 fields: "a", tab, tab, "b" gives "a", "" and "b",
// and an empty line gives one empty field.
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
    // Dividing the limit of 100 years by the unit keeps the product below from overflowing: with
    // 'h' the largest count is 876000. "90m" passes and gives 5400 seconds.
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
            // A single quote cannot stand inside single quotes, so the quoting is closed, an
            // escaped quote added and the quoting opened again: it's becomes 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::string shell_word(std::string_view text) {
    constexpr std::string_view plain = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-+=./,:@%";
    // An empty text must be quoted, or the shell would see no word at all.
    if (!text.empty() && text.find_first_not_of(plain) == std::string_view::npos) return std::string(text);
    return shell_quoted(text);
}

}  // namespace study
