#include "record_io/compiled_texts.h"

#include <algorithm>
#include <cstring>

namespace record_io {

// The first eight bytes, zeros after a shorter text.
std::uint64_t CompiledTexts::head_of(std::string_view text) {
    std::uint64_t head = 0;
    if (text.size() >= sizeof head) {
        std::memcpy(&head, text.data(), sizeof head);  // one load, not a call
    } else if (!text.empty()) {
        std::memcpy(&head, text.data(), text.size());
    }
    return head;
}

// Where the search for a text starts: a hash of its head and its length.
std::size_t CompiledTexts::first_slot(std::uint64_t head, std::size_t size) {
    static_assert(slots == 128, "the top seven bits of the hash pick the slot");
    const std::uint64_t mixed = (head ^ (head >> 29) ^ size) * 0x9e3779b97f4a7c15u;
    return static_cast<std::size_t>(mixed >> 57);
}

namespace {

std::uint64_t word_at(const char* bytes) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// Whether the bytes after the first eight of two texts of `size` bytes are
// the same (their first eight are told apart by the head), eight at a time
// with the last eight taken where they stand: the texts are short, and a
// call to memcmp would cost more than the comparison.
bool same_tail(const char* a, const char* b, std::size_t size) {
    if (size <= 8) return true;
    for (std::size_t at = 8; at + 8 < size; at += 8) {
        if (word_at(a + at) != word_at(b + at)) return false;
    }
    return word_at(a + size - 8) == word_at(b + size - 8);
}

}  // namespace

const Format* CompiledTexts::find(std::string_view text, Report& failure) {
    if (text.size() > longest_kept_text) return compile_uncached(text, failure);
    const std::uint64_t head = head_of(text);
    std::size_t slot = first_slot(head, text.size());
    for (; keys_[slot].used; slot = (slot + 1) % slots) {
        const Key& key = keys_[slot];
        if (key.head == head && key.size == text.size() &&
            same_tail(key.text.data(), text.data(), text.size())) {
            failure = Report::none;
            return &*formats_[slot];
        }
    }
    return compile_and_keep(text, slot, failure);
}

const Format* CompiledTexts::compile_uncached(std::string_view text, Report& failure) {
    failure = compile_format_text(text, uncached_.emplace());
    return failure == Report::none ? &*uncached_ : nullptr;
}

const Format* CompiledTexts::compile_and_keep(std::string_view text, std::size_t free_slot,
                                              Report& failure) {
    const std::uint64_t head = head_of(text);
    std::size_t slot = free_slot;
    if (count_ == most_texts) {
        clear();
        slot = first_slot(head, text.size());
    }
    failure = compile_format_text(text, formats_[slot].emplace());
    if (failure != Report::none) return nullptr;
    Key& key = keys_[slot];
    key.head = head;
    std::copy(text.begin(), text.end(), key.text.begin());
    key.size = static_cast<std::uint8_t>(text.size());
    key.used = true;
    ++count_;
    return &*formats_[slot];
}

void CompiledTexts::clear() {
    if (count_ == 0) return;
    for (Key& key : keys_) key.used = false;
    count_ = 0;
}

}  // namespace record_io
