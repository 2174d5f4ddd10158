// Text values: fixed-length byte strings, blank-padded or cut on assignment.
// Bytes are never converted; a blank is byte 0x20.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace record_io {

inline constexpr char blank = ' ';

template <std::size_t N>
class Text {
    static_assert(N >= 1, "a text value holds at least one byte");

public:
    Text() { bytes_.fill(blank); }
    Text(std::string_view value) { assign(value); }  // NOLINT: a text takes any string as a value

    // Stores `value`: padded on the right with blanks, or cut to N bytes.
    void assign(std::string_view value) {
        const std::size_t kept = std::min(value.size(), N);
        std::copy_n(value.data(), kept, bytes_.data());
        std::fill(bytes_.begin() + static_cast<std::ptrdiff_t>(kept), bytes_.end(), blank);
    }
    Text& operator=(std::string_view value) {
        assign(value);
        return *this;
    }

    static constexpr std::size_t size() { return N; }
    char* data() { return bytes_.data(); }
    const char* data() const { return bytes_.data(); }
    std::string_view view() const { return {bytes_.data(), N}; }
    operator std::string_view() const { return view(); }  // NOLINT: a text reads as its bytes

    // Columns count from 1, as in a record.
    char& column(std::size_t number) { return bytes_[number - 1]; }
    char column(std::size_t number) const { return bytes_[number - 1]; }

private:
    std::array<char, N> bytes_;
};

// Compares two text values byte by byte as unsigned numbers, the shorter
// taken as padded with blanks: -1, 0 or 1.
int compare_text(std::string_view a, std::string_view b);

}  // namespace record_io
