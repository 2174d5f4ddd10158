// The format executor: a cursor over a compiled format. It walks the edit
// descriptors in order, repeats fields and groups, and goes back to the
// reversion point when the format runs out with items left. What it meets
// it hands to its caller one step at a time (a field for the next item,
// columns to skip, the end of a record), so it knows nothing of records,
// units or items, and a test can drive it alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "record_io/format.h"
#include "record_io/report.h"

namespace record_io {

// Columns beyond every record: a skip never takes the column further.
inline constexpr std::size_t far_column = std::size_t{1} << 30;

struct FormatStep {
    enum class Kind : std::uint8_t {
        field,       // `field` is the descriptor for the next item
        skip,        // move the column on by `columns` (at most far_column)
        record_end,  // the format ran out: end this record, go on in the next
        done,        // nothing more before the next item, or the format's end
        failed,      // the format cannot go on: `failure`
    };
    Kind kind = Kind::done;
    const FormatNode* field = nullptr;
    std::size_t columns = 0;
    Report failure = Report::none;
};

class FormatCursor {
public:
    // Places the cursor before the first descriptor of `format`, which must
    // outlive the walk.
    void start(const Format& format);

    const Format& format() const { return *format_; }

    // Places the cursor on `format` for a transfer that takes the fields of
    // its plan first; after_plan then sets it where they end.
    void start_planned(const Format& format) { format_ = &format; }

    // Places the cursor at the end of the format, after the fields of its
    // plan were taken without it: an item after them reverts. (The counts
    // of fields and skips are only ever compared with themselves.)
    void after_plan() {
        next_ = format_->count;
        repeats_left_ = 0;
        depth_ = 0;
        field_seen_ = true;
    }

    // The next step. With an item waiting the walk goes on until it meets a
    // field descriptor, passing the end of the format as often as needed
    // (each time a record_end step); without one it stops at the next field
    // descriptor or at the end of the format, with a done step.
    FormatStep next(bool item_waiting) {
        // Most items meet their field descriptor right at the cursor.
        if (item_waiting && next_ < format_->count) {
            const FormatNode& node = format_->nodes[next_];
            if (is_field(node.kind)) return take_field(node);
        }
        return walk(item_waiting);
    }

    static bool is_field(Descriptor kind) {
        return kind == Descriptor::a || kind == Descriptor::i || kind == Descriptor::f;
    }

private:
    struct GroupLevel {
        std::uint16_t open = 0;       // index of the group's group_open
        std::int32_t remaining = 0;   // passes still to run, this one included
        std::uint64_t fields_at_pass_start = 0;
        std::uint64_t skipped_at_pass_start = 0;
    };

    FormatStep take_field(const FormatNode& node) {
        if (repeats_left_ == 0) repeats_left_ = node.repeat;
        field_seen_ = true;
        ++fields_taken_;
        if (--repeats_left_ == 0) ++next_;
        return {FormatStep::Kind::field, &node, 0, Report::none};
    }

    FormatStep walk(bool item_waiting);
    FormatStep skip(std::uint64_t columns);
    std::uint64_t close_group();

    const Format* format_ = nullptr;
    std::uint16_t next_ = 0;         // node to process next
    std::int32_t repeats_left_ = 0;  // of the field at `next_`; 0 before it starts
    std::array<GroupLevel, max_format_nodes> groups_{};
    std::size_t depth_ = 0;
    bool field_seen_ = false;        // since the start or the last reversion
    std::uint64_t fields_taken_ = 0;
    // Columns skipped since the start, each skip counted at most as
    // far_column: a pass of a group takes the difference.
    std::uint64_t skipped_ = 0;
};

}  // namespace record_io
