// Small text helpers that study's parts share: blanks, whole-text numbers,
// fixed decimals and shell words.
#pragma once

#include <charconv>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace study {

// `text` without the `blanks` around it (by default blanks alone, as
// fixed-column fields are padded).
std::string_view trimmed(std::string_view text, std::string_view blanks = " ");

// `text` without the blanks after it.
std::string_view trimmed_right(std::string_view text);

// `text` read whole as a number, with nothing before or after it; none for
// an empty text or any other.
template <typename Number>
std::optional<Number> whole_number(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// "90", "90s", "15m", "2h" as a duration; none for anything else, zero, or
// more than a hundred years.
std::optional<std::chrono::seconds> duration_of(std::string_view text);
// The indexes of the first tabs of `line`, up to `most` of them, into
// `at`; how many it found.
std::size_t find_tabs(std::string_view line, std::size_t* at, std::size_t most);
// The fields of a line of tab-separated records: "a\tb\t" gives "a", "b", "".
std::vector<std::string_view> tab_separated_fields(std::string_view line);

// `value` with `decimals` digits after the point: 12.5 as "12.500".
std::string fixed_text(double value, int decimals);

// `text` as one word of a POSIX shell: in single quotes, a quote inside as '\''.
std::string shell_quoted(std::string_view text);

// The same, but a word of plain characters alone as it stands ("sh",
// "ff.bat"), for lines a reader reads.
std::string shell_word(std::string_view text);

}  // namespace study
