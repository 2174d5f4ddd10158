// The format text compiler: one pass over the text, left to right, that lays
// the edit descriptors out as the flat node list of format.h.
//
// Grammar. Blanks (byte 0x20) may stand between any two bytes, also inside
// numbers, and are skipped; letters are taken in either case.
//
//   format := "(" list ")"          anything after this ")" is never read
//   list   := [ item { [","] item } ]
//   item   := [r] "A" [w]
//           | [r] "I" w ["." m]     1 <= w <= 256, m <= w, m is 1 when absent
//           | [r] "F" w "." d       1 <= w <= 256, d <= w
//           | [n] "X"               n >= 1, 1 when absent
//           | [r] "(" list ")"      r >= 1 for A, I, F and groups
//
// A "," must stand between two items: after "(", after another "," or
// before ")" it fails with missing_edit.
//
// Order of checks. The text is read left to right and the first fault met is
// the one reported; a fault is met at the first byte (or the end of the text)
// that decides it:
// - a number is judged by what follows it, so "0," is repeat_not_allowed,
//   "0)" missing_edit, "0X" missing_constant, "0A0" invalid_repeat (the count
//   comes before the width), "0*" unrecognizable_edit;
// - a "-" where an item may begin is a count with a minus sign when a digit
//   follows it (invalid_repeat, whatever comes after the digits), and an
//   unrecognizable descriptor otherwise; after a repeat count "-" is just an
//   unrecognizable descriptor;
// - a number too large for 32 bits is missing_constant as soon as it is read,
//   before any range check of its own descriptor ("I2147483648");
// - for I and F the limit 256 of a number is checked before the relation
//   m <= w or d <= w ("I5.257" is field_count_too_large);
// - the end of the text inside a descriptor is simply "nothing more there":
//   "(I" is missing_constant, "(F5" missing_decimal_point, "(I5." and "(F5."
//   invalid_modifier, "(A0" invalid_width. Where an item, a "," or a ")"
//   could stand next ("(", "(A1", "(A1,", "(5"), the end is unmatched_parens;
// - every open group keeps a node in reserve for its ")". An item that does
//   not fit beside the nodes already laid out and those reserves is
//   format_too_large, even if the text would also turn out to be unmatched:
//   such a text could not fit the node array in any case.
#include "record_io/format.h"

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <limits>

namespace record_io {
namespace {

constexpr std::int32_t max_field_count = 256;  // I and F widths and digits
constexpr std::int32_t no_number = -1;
constexpr int end_of_text = -1;

// Reads the text byte by byte, skipping blanks, never past its end.
class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) {}

    // The next byte that is not a blank, letters folded to upper case, or
    // end_of_text. Does not consume it.
    int peek() {
        while (pos_ < text_.size() && text_[pos_] == ' ') {
            ++pos_;
        }
        if (pos_ == text_.size()) {
            return end_of_text;
        }
        const int c = static_cast<unsigned char>(text_[pos_]);
        return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
    }

    bool peek_digit() {
        const int c = peek();
        return c >= '0' && c <= '9';
    }

    // Consumes the byte peek() has just returned; not at end_of_text.
    int next() {
        const int c = peek();
        ++pos_;
        return c;
    }

    // Consumes the next byte if it is `c`.
    bool take(int c) {
        if (peek() != c) {
            return false;
        }
        ++pos_;
        return true;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// Reads an unsigned decimal number at the cursor: `value` is no_number when
// no digit stands there. A number above INT32_MAX is missing_constant.
Report read_number(Cursor& in, std::int32_t& value) {
    constexpr std::int32_t max = std::numeric_limits<std::int32_t>::max();
    value = no_number;
    while (in.peek_digit()) {
        const std::int32_t digit = in.next() - '0';
        if (value == no_number) {
            value = 0;
        }
        if (value > (max - digit) / 10) {
            return Report::missing_constant;
        }
        value = value * 10 + digit;
    }
    return Report::none;
}

// The width of an I or F field: required, 1 to 256.
Report read_field_width(Cursor& in, std::int32_t& width) {
    if (const Report r = read_number(in, width); r != Report::none) {
        return r;
    }
    if (width == no_number || width == 0) {
        return Report::missing_constant;
    }
    return width > max_field_count ? Report::field_count_too_large : Report::none;
}

// The m of Iw.m or the d of Fw.d, after its ".": required, at most 256 and
// at most the width.
Report read_field_digits(Cursor& in, std::int32_t width, std::int32_t& digits) {
    if (const Report r = read_number(in, digits); r != Report::none) {
        return r;
    }
    if (digits == no_number) {
        return Report::invalid_modifier;
    }
    if (digits > max_field_count) {
        return Report::field_count_too_large;
    }
    return digits > width ? Report::invalid_modifier : Report::none;
}

class Compiler {
public:
    explicit Compiler(std::string_view text, Format& out) : in_(text), out_(out) {}

    Report run();

private:
    enum class After { open, comma, item };  // what the list has just read

    Report item();
    Report field(Descriptor kind, std::int32_t repeat);
    Report open_group(std::int32_t repeat);
    void close_group();
    Report add(const FormatNode& node, std::size_t reserve);

    Cursor in_;
    Format& out_;
    // Indices of the group_open nodes whose ")" is still to come; each group
    // takes two nodes, so no more than half the nodes can be open at once.
    std::array<std::uint16_t, max_format_nodes / 2> open_{};
    std::size_t depth_ = 0;
};

Report Compiler::run() {
    // Only nodes[0 .. count-1] are ever read, so the nodes of an earlier
    // format left in `out_` need no clearing.
    out_.count = 0;
    out_.reversion_point = 0;
    if (!in_.take('(')) {
        return Report::missing_open_paren;
    }
    After after = After::open;
    for (;;) {
        const int c = in_.peek();
        if (c == end_of_text) {
            return Report::unmatched_parens;
        }
        if (c == ',') {
            if (after != After::item) {
                return Report::missing_edit;  // "(," or ",,"
            }
            in_.next();
            after = After::comma;
            continue;
        }
        if (c == ')') {
            if (after == After::comma) {
                return Report::missing_edit;  // ",)"
            }
            in_.next();
            if (depth_ == 0) {
                return Report::none;  // the ")" of the first "(": the end
            }
            close_group();
            after = After::item;
            continue;
        }
        const std::size_t depth_before = depth_;
        if (const Report r = item(); r != Report::none) {
            return r;
        }
        after = depth_ > depth_before ? After::open : After::item;
    }
}

// One item: its optional count, then its descriptor.
Report Compiler::item() {
    if (in_.take('-')) {
        return in_.peek_digit() ? Report::invalid_repeat : Report::unrecognizable_edit;
    }
    std::int32_t count = no_number;
    if (const Report r = read_number(in_, count); r != Report::none) {
        return r;
    }
    const int c = in_.peek();
    if (count != no_number) {
        if (c == ',') {
            return Report::repeat_not_allowed;
        }
        if (c == ')') {
            return Report::missing_edit;
        }
        if (c == end_of_text) {
            return Report::unmatched_parens;
        }
    }
    if (c == 'X') {
        in_.next();
        if (count == 0) {
            return Report::missing_constant;
        }
        const std::int32_t n = count == no_number ? 1 : count;
        return add({.kind = Descriptor::x, .repeat = 1, .width = n}, 0);
    }
    if (c != 'A' && c != 'I' && c != 'F' && c != '(') {
        return Report::unrecognizable_edit;
    }
    in_.next();
    if (count == 0) {
        return Report::invalid_repeat;
    }
    const std::int32_t repeat = count == no_number ? 1 : count;
    switch (c) {
    case 'A': return field(Descriptor::a, repeat);
    case 'I': return field(Descriptor::i, repeat);
    case 'F': return field(Descriptor::f, repeat);
    default: return open_group(repeat);
    }
}

// The numbers of an A, I or F descriptor, after its letter.
Report Compiler::field(Descriptor kind, std::int32_t repeat) {
    FormatNode node{.kind = kind, .repeat = repeat};
    if (kind == Descriptor::a) {
        if (const Report r = read_number(in_, node.width); r != Report::none) {
            return r;
        }
        if (node.width == 0) {
            return Report::invalid_width;
        }
        if (node.width == no_number) {
            node.width = 0;  // the item's own length
        }
        return add(node, 0);
    }
    if (const Report r = read_field_width(in_, node.width); r != Report::none) {
        return r;
    }
    if (in_.take('.')) {
        if (const Report r = read_field_digits(in_, node.width, node.digits);
            r != Report::none) {
            return r;
        }
    } else if (kind == Descriptor::f) {
        return Report::missing_decimal_point;
    } else {
        node.digits = 1;  // Iw is Iw.1
    }
    return add(node, 0);
}

Report Compiler::open_group(std::int32_t repeat) {
    const std::uint16_t index = out_.count;
    if (const Report r = add({.kind = Descriptor::group_open, .repeat = repeat}, 1);
        r != Report::none) {
        return r;
    }
    if (depth_ == 0) {
        out_.reversion_point = index;  // the last top-level group so far
    }
    open_[depth_++] = index;
    return Report::none;
}

// Its node was kept in reserve when the group opened, so it always fits.
void Compiler::close_group() {
    const std::uint16_t open = open_[--depth_];
    const std::uint16_t index = out_.count++;
    out_.nodes[index] = {.kind = Descriptor::group_close, .partner = open};
    out_.nodes[open].partner = index;
}

// Lays out `node`, keeping room for the ")" of every open group and for
// `reserve` more nodes.
Report Compiler::add(const FormatNode& node, std::size_t reserve) {
    if (out_.count + depth_ + 1 + reserve > max_format_nodes) {
        return Report::format_too_large;
    }
    out_.nodes[out_.count++] = node;
    return Report::none;
}

}  // namespace

namespace {

// See PlannedField::narrow_below.
std::uint32_t narrow_limit_of(const FormatNode& node) {
    if (node.kind != Descriptor::i || node.digits != 1 || node.width < 1 || node.width > 8) return 0;
    std::uint32_t limit = 1;
    for (std::int32_t digit = 0; digit < node.width; ++digit) limit *= 10;
    return limit;
}

}  // namespace

Plan plan_of(const Format& format) {
    // Columns beyond every record; more are never skipped.
    constexpr std::uint64_t far = std::uint64_t{1} << 30;
    Plan plan;
    std::uint64_t skip = 0;
    std::uint64_t extent = 0;
    bool extent_known = true;
    std::array<std::uint64_t, max_planned_fields> first_columns{};
    for (std::size_t i = 0; i < format.count; ++i) {
        const FormatNode& node = format.nodes[i];
        switch (node.kind) {
            case Descriptor::x:
                skip = std::min<std::uint64_t>(skip + static_cast<std::uint64_t>(node.width), far);
                break;
            case Descriptor::a:
            case Descriptor::i:
            case Descriptor::f:
                if (node.repeat < 1 ||
                    static_cast<std::size_t>(node.repeat) > max_planned_fields - plan.count) {
                    return {};
                }
                for (std::int32_t pass = 0; pass < node.repeat; ++pass) {
                    const std::uint32_t key =
                        skip == 0 ? field_key(node.kind, static_cast<std::size_t>(node.width)) : 0;
                    first_columns[plan.count] = extent + skip;
                    plan.fields[plan.count++] = {node.kind, node.width, node.digits,
                                                 static_cast<std::uint32_t>(skip),
                                                 key == no_field_key ? 0 : key, narrow_limit_of(node), false};
                    extent = std::min(extent + skip + static_cast<std::uint64_t>(node.width), far);
                    skip = 0;
                }
                if (node.width == 0) extent_known = false;
                break;
            case Descriptor::group_open:
            case Descriptor::group_close: return {};
        }
    }
    if (extent_known) {
        plan.extent = static_cast<std::uint32_t>(extent);
        for (std::size_t i = 0; i < plan.count; ++i) {
            PlannedField& field = plan.fields[i];
            field.word_in_extent = field.kind == Descriptor::i && field.width <= 8 && first_columns[i] + 8 <= extent;
        }
    }
    return plan;
}

Report compile_format_text(std::string_view text, Format& out) {
    const Report report = Compiler(text, out).run();
    out.plan = report == Report::none ? plan_of(out) : Plan{};
    return report;
}

Format compile_fixed_format(std::string_view text) {
    Format format;
    if (const Report r = compile_format_text(text, format); r != Report::none) {
        // The process aborts whether or not the message could be written.
        (void)std::fprintf(stderr, "record_io: fixed format \"%.*s\" does not compile: %s\n",
                           static_cast<int>(text.size()), text.data(), report_line(r).c_str());
        std::abort();
    }
    return format;
}

}  // namespace record_io
