#include "study/report/converted_table.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "record_io/numeric.h"

namespace study {

namespace {

// Columns of a row line, from 0.
constexpr std::size_t number_start = 0, number_width = 5;
constexpr std::size_t first_start = 6, second_start = 17, value_width = 10;
constexpr std::size_t title_start = 5;

// Of a line, the report looks at the title's 80 columns and a row's 27 at
// most; what lies past this is dropped as it is read.
constexpr std::size_t kept_line_size = 256;
// Small enough to come from the heap again and again rather than be mapped
// and unmapped for every table.
constexpr std::size_t block_size = std::size_t{64} * 1024;

std::string_view columns(std::string_view line, std::size_t start, std::size_t width) {
    if (start >= line.size()) return {};
    return line.substr(start, width);
}

// Splits what a file holds into lines, block by block, each line cut to
// its first kept_line_size bytes and without its CR LF (or LF) end.
class LineSplitter {
public:
    template <typename OnLine>
    void add(std::string_view block, OnLine&& on_line) {
        while (!block.empty()) {
            // Rows are short: a plain look for the line end beats a call.
            std::size_t end = 0;
            while (end < block.size() && block[end] != '\n') ++end;
            if (end == block.size()) {
                keep(block);  // the line goes on in the next block
                return;
            }
            if (pending_size_ == 0 && !cut_) {
                // A whole line inside the block is handed on where it lies.
                std::string_view line = block.substr(0, std::min(end, kept_line_size));
                if (end <= kept_line_size && !line.empty() && line.back() == '\r') line.remove_suffix(1);
                on_line(line);
            } else {
                keep(block.substr(0, end));
                end_line(on_line);
            }
            block.remove_prefix(end + 1);
        }
    }

    // The last line, when the file does not end with a line end.
    template <typename OnLine>
    void finish(OnLine&& on_line) {
        if (pending_size_ != 0 || cut_) end_line(on_line);
    }

private:
    void keep(std::string_view part) {
        const std::size_t room = kept_line_size - pending_size_;
        if (part.size() > room) cut_ = true;
        const std::size_t taken = std::min(room, part.size());
        std::copy_n(part.begin(), taken, pending_.begin() + static_cast<std::ptrdiff_t>(pending_size_));
        pending_size_ += taken;
    }

    template <typename OnLine>
    void end_line(OnLine&& on_line) {
        std::string_view line(pending_.data(), pending_size_);
        if (!cut_ && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        on_line(line);
        pending_size_ = 0;
        cut_ = false;
    }

    std::array<char, kept_line_size> pending_{};
    std::size_t pending_size_ = 0;
    bool cut_ = false;
};

}  // namespace

std::string table_title(std::string_view title_line) {
    if (title_line.size() <= title_start) return {};
    return std::string(trimmed(title_line.substr(title_start)));
}

TableRead read_converted_table(const std::filesystem::path& file, TableVisitor& visitor) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return TableRead::missing;
    std::ifstream in(file, std::ios::binary);
    if (!in) return TableRead::unreadable;

    std::size_t line_number = 0;
    const auto on_line = [&](std::string_view line) {
        if (line_number++ == 0) {
            // The count as tabconv read it: an I5 field of the layer.
            std::string count_field(columns(line, number_start, number_width));
            count_field.resize(number_width, ' ');
            const record_io::IntFieldResult count = record_io::read_int_field(count_field);
            visitor.title_line(line, count ? std::optional<int>(count.value) : std::nullopt);
            return;
        }
        visitor.row({line_number - 1, columns(line, number_start, number_width),
                     columns(line, first_start, value_width), columns(line, second_start, value_width)});
    };

    LineSplitter lines;
    std::vector<char> block(block_size);
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        lines.add(std::string_view(block.data(), static_cast<std::size_t>(in.gcount())), on_line);
    }
    if (in.bad()) return TableRead::unreadable;
    lines.finish(on_line);
    return TableRead::read;
}

namespace {

// Exact powers of ten: every one up to 10^22 is a double without rounding.
constexpr std::array<double, 23> exact_powers_of_ten = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Any number from_chars reads: the slow way, for the rare forms the fast one leaves.
[[gnu::noinline]] std::optional<double> read_number_slowly(std::string_view text) {
    // from_chars takes a minus but no plus, and E alone.
    std::string plain(text.substr(!text.empty() && text.front() == '+' ? 1 : 0));
    for (char& c : plain) {
        if (c == 'D' || c == 'd') c = 'e';
    }
    double value = 0.0;
    const auto [end, fault] = std::from_chars(plain.data(), plain.data() + plain.size(), value, std::chars_format::general);
    if (fault != std::errc{} || end != plain.data() + plain.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

std::optional<double> read_number(std::string_view field) {
    const std::string_view text = field_text(field);
    // The form: [+-] digits [. digits] [(E|e|D|d) [+-] digits], at least one
    // digit before the exponent. The digits are gathered as one integer
    // while it is exact in a double, and the place of the point.
    constexpr std::uint64_t largest_exact_integer = std::uint64_t{1} << 53;
    std::size_t at = 0;
    const std::size_t size = text.size();
    bool negative = false;
    if (at < size && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    std::uint64_t digits = 0;
    int exponent = 0;
    bool any_digit = false;
    bool exact = true;
    // The digits before the point, then those after it.
    const auto take_digits = [&](bool after_point) {
        for (; at < size && is_digit(text[at]); ++at) {
            any_digit = true;
            if (digits >= largest_exact_integer / 10) {
                exact = false;  // from_chars rounds it
                continue;
            }
            digits = digits * 10 + static_cast<std::uint64_t>(text[at] - '0');
            if (after_point) --exponent;
        }
    };
    take_digits(false);
    if (at < size && text[at] == '.') {
        ++at;
        take_digits(true);
    }
    if (!any_digit) return std::nullopt;
    if (at < size && (text[at] == 'E' || text[at] == 'e' || text[at] == 'D' || text[at] == 'd')) {
        ++at;
        bool exponent_negative = false;
        if (at < size && (text[at] == '+' || text[at] == '-')) exponent_negative = text[at++] == '-';
        if (at == size) return std::nullopt;
        int written = 0;
        for (; at < size && is_digit(text[at]); ++at) {
            if (written < 100000) written = written * 10 + (text[at] - '0');
        }
        exponent += exponent_negative ? -written : written;
        if (written >= 100000) exact = false;
    }
    if (at != size) return std::nullopt;
    // Digits and a power of ten that are both doubles without rounding give
    // a correctly rounded quotient or product: the same as from_chars.
    if (!exact || exponent < -22 || exponent > 22) return read_number_slowly(text);
    const auto value = static_cast<double>(digits);
    const double scaled = exponent < 0 ? value / exact_powers_of_ten[static_cast<std::size_t>(-exponent)]
                                       : value * exact_powers_of_ten[static_cast<std::size_t>(exponent)];
    return negative ? -scaled : scaled;
}

}  // namespace study
