#include "record_io/executor.h"

#include <algorithm>

namespace record_io {

void FormatCursor::start(const Format& format) {
    format_ = &format;
    next_ = 0;
    repeats_left_ = 0;
    depth_ = 0;  // the group levels above it are stale and never read
    field_seen_ = false;
    fields_taken_ = 0;
    skipped_ = 0;
}

FormatStep FormatCursor::skip(std::uint64_t columns) {
    const std::size_t taken = static_cast<std::size_t>(std::min<std::uint64_t>(columns, far_column));
    skipped_ += taken;
    return {FormatStep::Kind::skip, nullptr, taken, Report::none};
}

// Ends a pass of the group whose close is at the cursor: another pass, or
// the end of the group. Returns the columns still to skip, if any.
std::uint64_t FormatCursor::close_group() {
    GroupLevel& level = groups_[depth_ - 1];
    if (--level.remaining > 0 && fields_taken_ == level.fields_at_pass_start) {
        // A pass without a field: every pass left would only skip the same
        // columns again, so they are done at once.
        const std::uint64_t pass = skipped_ - level.skipped_at_pass_start;
        const auto passes = static_cast<std::uint64_t>(level.remaining);
        --depth_;
        ++next_;
        if (pass == 0) return 0;
        return far_column / pass < passes ? far_column : pass * passes;
    }
    if (level.remaining > 0) {
        next_ = static_cast<std::uint16_t>(level.open + 1);
        level.fields_at_pass_start = fields_taken_;
        level.skipped_at_pass_start = skipped_;
    } else {
        --depth_;
        ++next_;
    }
    return 0;
}

FormatStep FormatCursor::walk(bool item_waiting) {
    for (;;) {
        if (next_ == format_->count) {
            if (!item_waiting) return {};
            if (!field_seen_) return {FormatStep::Kind::failed, nullptr, 0, Report::missing_repeatable};
            next_ = format_->reversion_point;
            repeats_left_ = 0;
            depth_ = 0;
            field_seen_ = false;
            return {FormatStep::Kind::record_end, nullptr, 0, Report::none};
        }
        const FormatNode& node = format_->nodes[next_];
        switch (node.kind) {
            case Descriptor::group_open:
                groups_[depth_++] = {next_, node.repeat, fields_taken_, skipped_};
                ++next_;
                break;
            case Descriptor::group_close:
                if (const std::uint64_t columns = close_group(); columns != 0) return skip(columns);
                break;
            case Descriptor::x:
                ++next_;
                return skip(static_cast<std::uint64_t>(node.width));
            case Descriptor::a:
            case Descriptor::i:
            case Descriptor::f:
                if (!item_waiting) return {};
                return take_field(node);
        }
    }
}

}  // namespace record_io
