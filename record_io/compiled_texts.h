// Run-time format texts compiled lately and what they compiled to. The
// programs build a text anew for every record, most often one of a few
// dozen ("(a" n ")" for every line length), so each is compiled once and
// found again by its bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "record_io/format.h"
#include "record_io/report.h"

namespace record_io {

class CompiledTexts {
public:
    // The compiled form of `text`, or nullptr with `failure` set when the
    // text does not compile. A text that fails is never kept. The format
    // stays valid until the next call.
    const Format* find(std::string_view text, Report& failure);

    // Forgets every text.
    void clear();

private:
    // A small open-addressing table found by a hash of a text's length and
    // first bytes, where the texts of one program differ, so that a text
    // kept is found again at the cost of comparing its bytes once. When
    // the table is three quarters full it is emptied and fills again.
    // Texts longer than any the programs build are compiled every time.
    static constexpr std::size_t slots = 128;
    static constexpr std::size_t most_texts = slots / 4 * 3;
    static constexpr std::size_t longest_kept_text = 80;

    // The keys apart from the formats, so that a search touches only them.
    // (A zero table is an empty one: it takes no room in the program file
    // and no memory until a slot is used.)
    struct Key {
        std::uint64_t head = 0;  // the first eight bytes: other texts told apart at once
        std::array<char, longest_kept_text> text{};
        std::uint8_t size = 0;
        bool used = false;
    };

    // The ways of a text not kept, apart from the search, which is short.
    [[gnu::noinline]] const Format* compile_uncached(std::string_view text, Report& failure);
    [[gnu::noinline]] const Format* compile_and_keep(std::string_view text, std::size_t free_slot,
                                                     Report& failure);

    static std::uint64_t head_of(std::string_view text);
    static std::size_t first_slot(std::uint64_t head, std::size_t size);

    std::array<Key, slots> keys_{};
    // (An empty optional is all zero, unlike a Format.)
    std::array<std::optional<Format>, slots> formats_{};
    std::size_t count_ = 0;
    std::optional<Format> uncached_;
};

}  // namespace record_io
