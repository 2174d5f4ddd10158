// Compiled formats: the edit descriptors of a format text laid out flat,
// with each group's open and close linked, and the reversion point.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "record_io/report.h"

namespace record_io {

enum class Descriptor : std::uint8_t {
    a,            // text field; width 0 means the item's own length
    i,            // integer field; digits is m
    f,            // fixed-point field; digits is d
    x,            // skip; width is the count n
    group_open,   // repeat is the group's repeat count; partner is its close
    group_close,  // partner is its open
};

struct FormatNode {
    Descriptor kind = Descriptor::a;
    std::int32_t repeat = 1;  // 1 for x and group_close
    std::int32_t width = 0;
    std::int32_t digits = 0;
    std::uint16_t partner = 0;
};

// A run-time format text of 80 bytes compiles to at most about 80 nodes;
// larger texts fail with Report::format_too_large.
inline constexpr std::size_t max_format_nodes = 128;

inline constexpr std::size_t max_planned_fields = 16;

// A field's kind and width as one number (see record_io.h), so that one
// comparison tells whether the next planned field is an A field as wide as
// a text item: the kind above the low 16 bits, the width in them. Widths
// that do not fit them (none fits a record) have no key; no planned field
// has the key no_field_key.
inline constexpr std::uint32_t no_field_key = 0xffffffffU;
constexpr std::uint32_t key_of_kind(Descriptor kind) { return static_cast<std::uint32_t>(kind) + 1; }
constexpr std::uint32_t field_key(Descriptor kind, std::size_t width) {
    if (width == 0 || width > 0xffffU) return no_field_key;
    return key_of_kind(kind) << 16 | static_cast<std::uint32_t>(width);
}

// One field of an execution plan: the columns skipped before it, then the
// field itself (kind a, i or f).
struct PlannedField {
    Descriptor kind = Descriptor::a;
    std::int32_t width = 0;
    std::int32_t digits = 0;
    std::uint32_t skip_before = 0;  // at most the columns of any record
    // The field_key of a field with no skip before it and a width of its
    // own, that lies in a record; 0 otherwise, and for the end of a plan.
    std::uint32_t at_column = 0;
    // For an Iw of at most eight columns and no minimum of digits (m 1):
    // 10^w, so that a value written below it is a narrow field, blanks
    // and its digits (see write_narrow_int_field). 0 for every other field.
    std::uint32_t narrow_below = 0;
    // An I field of at most eight columns whose first column and the seven
    // after it lie inside the plan's extent, which a read's record holds
    // whole: a read may load them as one word (see read_int_word).
    bool word_in_extent = false;
};

// The shape the programs use most: fields one after the other, some after
// skips, no group, at most max_planned_fields of them with their repeats
// laid out. A transfer through such a format hands its items the planned
// fields in order, without walking the format; an item after the last one
// goes on in the general executor, at the end of the format. Empty (count
// 0) for every other format.
struct Plan {
    std::uint8_t count = 0;
    // The columns from the first to the end of the last field, or 0 when a
    // field takes its width from its item (an A without a width): a read
    // from a record at least this long finds every planned field in it.
    std::uint32_t extent = 0;
    // fields[count] ends the plan: no item takes it.
    std::array<PlannedField, max_planned_fields + 1> fields{};
};

// The contents of the outer parentheses, in order. nodes[0 .. count-1].
struct Format {
    std::array<FormatNode, max_format_nodes> nodes{};
    std::uint16_t count = 0;
    // Index where processing resumes when the format is exhausted with items
    // left: the group_open of the last group directly inside the outer
    // parentheses, or 0 when there is none.
    std::uint16_t reversion_point = 0;
    // Chosen when the format is compiled.
    Plan plan;
};

// The plan of a compiled format's nodes (count 0 when it has none).
Plan plan_of(const Format& format);

// Compiles a format text. On failure returns the report and leaves `out`
// unspecified; on success returns Report::none.
Report compile_format_text(std::string_view text, Format& out);

// Compiles a format written with the program, once; a fixed format that
// does not compile is a programming error and aborts.
Format compile_fixed_format(std::string_view text);

}  // namespace record_io
