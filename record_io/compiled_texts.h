// Run-time format texts compiled lately and what they compiled to. The
// programs build a text anew for every record, most often one of a few
// dozen ("(a" n ")" for every line length), so each is compiled once and
// found again by its bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "record_io/format.h"
#include "record_io/report.h"

namespace record_io {

class CompiledTexts {
public:
    // The compiled form of `text` when it is kept; nullptr otherwise. The
    // search alone, short, for the transfers that find their text.
    const Format* find(std::string_view text) const {
        if (text.size() - 1 >= longest_kept_text) return nullptr;  // empty, or never kept
        const Tag& tag = tags_[slot_of(text, head_of(text))];
        return tag.size != 0 ? &*formats_[tag.kept] : nullptr;
    }

    // The compiled form of a text that find did not find, kept from now
    // on; or nullptr with `failure` set when the text does not compile. A
    // text that fails is never kept. The format stays valid until the next
    // call.
    [[gnu::noinline]] const Format* compile(std::string_view text, Report& failure);

    // Forgets every text.
    void clear();

private:
    // A small open-addressing table found by a hash of a text's first
    // bytes, where the texts of one program differ, so that a text kept is
    // found again at the cost of comparing its bytes once. The table has
    // five slots for every text it keeps, so that most searches meet their
    // text in its first slot. When it keeps most_texts it is emptied and
    // fills again. Texts longer than any the programs build are compiled
    // every time.
    static constexpr std::size_t slots = 512;
    static constexpr std::size_t most_texts = 96;
    static constexpr std::size_t longest_kept_text = 80;

    // What a search looks at first, for every slot it meets: sixteen bytes,
    // so that the tags of the whole table lie in a few cache lines. (A
    // zero table is an empty one: it takes no room in the program file
    // and no memory until a slot is used.)
    struct Tag {
        std::uint64_t head = 0;  // the first eight bytes: other texts told apart at once
        std::uint32_t size = 0;  // 0 for a free slot: an empty text never compiles
        std::uint32_t kept = 0;  // where its text and format are kept
    };

    static std::uint64_t word_at(const char* bytes) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes, sizeof word);  // one load, not a call
        return word;
    }
    // The first eight bytes, zeros after a shorter text.
    static std::uint64_t head_of(std::string_view text) {
        if (text.size() >= sizeof(std::uint64_t)) return word_at(text.data());
        std::uint64_t head = 0;
        std::memcpy(&head, text.data(), text.size());
        return head;
    }
    // Where the search for a text starts: a hash of its head, whose top
    // bits depend on all of its bytes. (Texts with the same head and other
    // lengths are rare: the length is only compared.)
    static std::size_t first_slot(std::uint64_t head) {
        static_assert(slots == 512, "the top nine bits of the hash pick the slot");
        return static_cast<std::size_t>((head * 0x9e3779b97f4a7c15U) >> 55);
    }
    // Whether the bytes after the first eight of two texts of `size` bytes
    // are the same (their first eight are told apart by the head), eight at
    // a time with the last eight taken where they stand: the texts are
    // short, and a call to memcmp would cost more than the comparison.
    static bool same_tail(const char* a, const char* b, std::size_t size) {
        if (size <= 8) return true;
        for (std::size_t at = 8; at + 8 < size; at += 8) {
            if (word_at(a + at) != word_at(b + at)) return false;
        }
        return word_at(a + size - 8) == word_at(b + size - 8);
    }
    // The slot that holds `text` (of `head`), or the free slot where it
    // would go.
    std::size_t slot_of(std::string_view text, std::uint64_t head) const {
        std::size_t slot = first_slot(head);
        for (; tags_[slot].size != 0; slot = (slot + 1) % slots) {
            const Tag& tag = tags_[slot];
            if (tag.head == head && tag.size == text.size() &&
                same_tail(texts_[tag.kept].data(), text.data(), text.size())) {
                break;
            }
        }
        return slot;
    }

    std::array<Tag, slots> tags_{};
    // The texts kept, in the order they came, whole for the bytes after
    // the head, and what they compiled to.
    std::array<std::array<char, longest_kept_text>, most_texts> texts_{};
    // (An empty optional is all zero, unlike a Format.)
    std::array<std::optional<Format>, most_texts> formats_{};
    std::size_t count_ = 0;
    std::optional<Format> uncached_;
};

}  // namespace record_io
