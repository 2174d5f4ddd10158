#include "record_io/compiled_texts.h"

#include <algorithm>
#include <cstring>

namespace record_io {

// Where the search for a text starts: a hash of its length and its first
// eight bytes.
std::size_t CompiledTexts::first_slot(std::string_view text) {
    static_assert(slots == 128, "the top seven bits of the hash pick the slot");
    std::uint64_t head = 0;
    if (!text.empty()) std::memcpy(&head, text.data(), std::min(text.size(), sizeof head));
    return static_cast<std::size_t>(((head + text.size()) * 0x9e3779b97f4a7c15u) >> 57);
}

namespace {

// Whether `size` bytes at a and b are the same, eight at a time: the texts
// are short, and a call to memcmp would cost more than the comparison.
bool same_bytes(const char* a, const char* b, std::size_t size) {
    std::uint64_t differing = 0;
    std::size_t at = 0;
    for (; at + 8 <= size; at += 8) {
        std::uint64_t x = 0;
        std::uint64_t y = 0;
        std::memcpy(&x, a + at, 8);
        std::memcpy(&y, b + at, 8);
        differing |= x ^ y;
    }
    for (; at < size; ++at) differing |= static_cast<std::uint64_t>(a[at] != b[at]);
    return differing == 0;
}

}  // namespace

const Format* CompiledTexts::find(std::string_view text, Report& failure) {
    failure = Report::none;
    if (text.size() > longest_kept_text) {
        failure = compile_format_text(text, uncached_.emplace());
        return failure == Report::none ? &*uncached_ : nullptr;
    }
    std::size_t slot = first_slot(text);
    for (; keys_[slot].used; slot = (slot + 1) % slots) {
        const Key& key = keys_[slot];
        if (key.size == text.size() && same_bytes(key.text.data(), text.data(), text.size())) {
            return &*formats_[slot];
        }
    }
    if (count_ == most_texts) {
        clear();
        slot = first_slot(text);
    }
    failure = compile_format_text(text, formats_[slot].emplace());
    if (failure != Report::none) return nullptr;
    Key& key = keys_[slot];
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
