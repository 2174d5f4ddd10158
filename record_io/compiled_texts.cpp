/*
 * Fills the table that find searches: a text of 1 to 80 bytes compiles into the next free entry,
 * and its tag is set only on success.
 */
#include "record_io/compiled_texts.h"

#include <algorithm>
#include <cstring>

namespace record_io {

const Format* CompiledTexts::compile(std::string_view text, Report& failure) {
    if (text.size() > longest_kept_text || text.empty()) {
        failure = compile_format_text(text, uncached_.emplace());
        return failure == Report::none ? &*uncached_ : nullptr;
    }
    // Emptied before the search, because clearing changes which slot the text belongs in.
    if (count_ == most_texts) clear();
    const std::uint64_t head = head_of(text);
    const std::size_t slot = slot_of(text, head);
    failure = Report::none;
    if (tags_[slot].size != 0) return &*formats_[tags_[slot].kept];  // kept already
    const std::size_t kept = count_;
    failure = compile_format_text(text, formats_[kept].emplace());
    // The tag and count_ are untouched, so the next text compiled overwrites this entry.
    if (failure != Report::none) return nullptr;
    tags_[slot] = {head, static_cast<std::uint32_t>(text.size()), static_cast<std::uint32_t>(kept)};
    std::copy(text.begin(), text.end(), texts_[kept].begin());
    ++count_;
    return &*formats_[kept];
}

void CompiledTexts::clear() {
    if (count_ == 0) return;
    // Size 0 alone frees a slot; old formats stay until emplace replaces them.
    for (Tag& tag : tags_) tag.size = 0;
    count_ = 0;
}

}  // namespace record_io
