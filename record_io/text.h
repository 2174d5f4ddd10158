// Text values: fixed-length byte strings, blank-padded or cut on assignment.
// Bytes are never converted; a blank is byte 0x20.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <new>
#include <string_view>
#include <type_traits>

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

// A static table of `Count` text values of N bytes, each written before it
// is read (a program's case table, of which a run uses a few entries): its
// bytes are all zero until then, the state a program starts in, so that it
// takes no room in the program file and no page of memory before an entry
// is written, where an array of texts would be filled with blanks at the
// start. An entry is a Text<N> made in the table's own bytes (a text is
// nothing but its bytes, and an array of bytes makes such objects where
// they are used).
template <std::size_t N, std::size_t Count>
class TextTable {
    static_assert(sizeof(Text<N>) == N && alignof(Text<N>) == 1 &&
                      std::is_trivially_copyable_v<Text<N>> && std::is_trivially_destructible_v<Text<N>>,
                  "a text is its bytes alone");

public:
    Text<N>& operator[](std::size_t index) {
        return *std::launder(reinterpret_cast<Text<N>*>(bytes_.data() + index * N));
    }
    const Text<N>& operator[](std::size_t index) const {
        return *std::launder(reinterpret_cast<const Text<N>*>(bytes_.data() + index * N));
    }
    static constexpr std::size_t size() { return Count; }

private:
    std::array<unsigned char, N * Count> bytes_;
};

// Compares two text values byte by byte as unsigned numbers, the shorter
// taken as padded with blanks: -1, 0 or 1.
int compare_text(std::string_view a, std::string_view b);

}  // namespace record_io
