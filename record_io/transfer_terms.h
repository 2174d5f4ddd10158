// The terms a transfer is started on, as the programs name them and the
// layer takes them: where it goes (a Target), through what format (a
// FormatArg), how it ended, and the sizes of records, buffers and unit
// numbers. Apart from record_io.h so that the layer's own headers can
// take them without the programs' whole interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "record_io/format.h"
#include "record_io/text.h"

namespace record_io {

inline constexpr std::size_t record_limit = 1024;   // longest record read or written
// Whole records wait here before they go to the file; large enough that a
// write of it costs no more than a write of the whole file would.
inline constexpr std::size_t file_buffer_size = std::size_t{512} * 1024;
inline constexpr std::size_t console_buffer_size = 128;
inline constexpr int highest_unit = 999;

// Where a transfer goes: a unit, the console, or an internal record (a
// text variable used as a file of one record).
struct Console {};
inline constexpr Console console{};

class Target {
public:
    Target(int unit) : where_(unit) {}  // NOLINT: a unit number names a target
    Target(Console) : where_(console_mark) {}  // NOLINT
    Target(char* record, std::size_t length)
        : record_(record), where_(static_cast<std::int64_t>(length)) {}
    template <std::size_t N>
    Target(Text<N>& record) : record_(record.data()), where_(N) {}  // NOLINT

    bool is_console() const { return record_ == nullptr && where_ == console_mark; }
    bool is_internal() const { return record_ != nullptr; }
    // Whether it is a unit from 0 to `highest`. (Neither the console's
    // mark nor a negative number is one, as unsigned numbers.)
    bool is_unit_up_to(int highest) const {
        return record_ == nullptr && static_cast<std::uint64_t>(where_) <= static_cast<std::uint64_t>(highest);
    }
    int unit() const { return static_cast<int>(where_); }
    char* record() const { return record_; }
    std::size_t length() const { return static_cast<std::size_t>(where_); }

private:
    // Two words, so that a target is passed in registers: every record
    // names one. No int unit number is the console's mark.
    static constexpr std::int64_t console_mark = INT64_MIN;
    char* record_ = nullptr;
    std::int64_t where_ = 0;  // the unit, or the record's length
};

// A run-time format text: compiled each time a transfer uses it.
// It views the caller's bytes, also those of a temporary text: that is safe
// only because start_read and start_write compile the text before they
// return, and nothing keeps the view beyond them.
struct FormatText {
    std::string_view text;
};

class FormatArg {
public:
    FormatArg(const Format& fixed) : where_(&fixed), size_(fixed_mark) {}  // NOLINT
    // The transfer keeps the address of its format: a temporary one would
    // be gone before the first item.
    FormatArg(const Format&& fixed) = delete;
    FormatArg(FormatText runtime) : where_(runtime.text.data()), size_(runtime.text.size()) {}  // NOLINT

    // Null for a run-time text.
    const Format* fixed() const { return is_fixed() ? static_cast<const Format*>(where_) : nullptr; }
    // Empty for a compiled format.
    std::string_view text() const {
        return is_fixed() ? std::string_view{} : std::string_view{static_cast<const char*>(where_), size_};
    }

private:
    // Two words, so that it is passed in registers: the format or the
    // text's bytes, and the text's size or the mark of a compiled format,
    // which no text is as long as.
    static constexpr std::size_t fixed_mark = SIZE_MAX;
    bool is_fixed() const { return size_ == fixed_mark; }
    const void* where_;
    std::size_t size_;
};

enum class TransferEnd : std::uint8_t { ok, end_of_file };

}  // namespace record_io
