// The short way of the starts: the starts the programs make the most,
// inline where they are made (record_io.h), as the items are: a read of a
// line that lies whole in its unit's read-ahead, a write of a record built
// in its unit's buffer, through a format with a plan. The caller's
// compiler then sees the lane opened, and its items keep where the lane
// stands in registers. Every other start goes the long way, in
// transfer.cpp. Internals of the record I/O layer, apart from layer.h only
// for that.
#pragma once

#include <cstddef>

#include "record_io/connection.h"
#include "record_io/format.h"
#include "record_io/lane.h"
#include "record_io/layer_state.h"
#include "record_io/transfer_terms.h"

namespace record_io::detail {

// The long ways that the short way takes.
void start_any_read(Target target, FormatArg format, bool want_end);
void start_read_of_a_long_line(LayerState& layer, Connection& c, const Format& compiled, bool want_end);
// A planned read of a line shorter than the plan's fields, as the whole way
// reads it: copied into the transfer's record and padded with blanks (the
// whole way when the record does not hold every field).
void start_read_of_a_short_line(LayerState& layer, Connection& c, const Format& compiled, bool want_end,
                                const LineInPlace& line);
void start_any_write(Target target, FormatArg format);
// A planned write whose fields do not all lie inside a record, laid out
// whole.
void start_laid_out_write(LayerState& layer, Connection& c, const Format& compiled);

// The connection of a unit target, when no transfer is in progress;
// nullptr for every other target.
inline Connection* unit_between_transfers(const LayerState& layer, Target target) {
    if (transfer_in_progress() || !target.is_unit_up_to(highest_unit)) return nullptr;
    return layer.units[static_cast<std::size_t>(target.unit())].get();
}

// The connection of a unit target that is writing, with room in its buffer
// for the longest record; nullptr for every other target.
inline Connection* unit_writing_in_place(const LayerState& layer, Target target) {
    Connection* c = unit_between_transfers(layer, target);
    // (A unit that is writing was not read-only.)
    if (c == nullptr || !builds_in_place(*c)) return nullptr;
    return c;
}

// The connection of a unit target that is reading and has not met the end
// of its file; nullptr for every other target.
inline Connection* unit_reading(const LayerState& layer, Target target) {
    Connection* c = unit_between_transfers(layer, target);
    if (c == nullptr || c->writing || c->at_end) return nullptr;
    return c;
}

// A planned transfer in place whose every planned field lies in its
// record at `record`: it starts in its lane, the rest laid out later if
// need be (see Transfer::lane_only).
inline void start_in_lane(LayerState& layer, Direction direction, bool want_end, Connection& c,
                          const Format& compiled, char* record) {
    Transfer& t = layer.transfer;
    t.direction = direction;
    t.want_end = want_end;
    t.lane_only = true;
    t.connection = &c;
    t.in = record;
    t.cursor.start_planned(compiled);
    interrupt_state.transfer_started();
    ItemLane& lane = item_lane;
    lane.next = compiled.plan.fields.data();
    lane.reading = direction == Direction::read;
    lane.ends_here = true;
    lane.columns = record;
    if (!lane.reading) {
        lane.buffer = c.buffer.get();
        lane.buffered = &c.buffered;
    }
}

// A planned read of `line`, found in the read-ahead of `c`: where it lies
// when it holds every planned field, in the transfer's record when it is
// shorter and the record holds them; the whole way otherwise.
inline void start_read_of_line(LayerState& layer, Connection& c, const Format& compiled, bool want_end,
                               const LineInPlace& line) {
    // (The target is the connection's own unit, the format one that needs
    // no compiling.)
    if (line.taken == 0) return start_any_read(c.unit, compiled, want_end);
    if (line.length < compiled.plan.extent) return start_read_of_a_short_line(layer, c, compiled, want_end, line);
    take_line_in_place(c, line);
    start_in_lane(layer, Direction::read, want_end, c, compiled, line.bytes);
}

// A planned read of the line that lies in the read-ahead of `c`.
inline void start_read_in_place(LayerState& layer, Connection& c, const Format& compiled, bool want_end) {
    const char* line_end = line_feed_nearby(c);
    if (line_end == nullptr) return start_read_of_a_long_line(layer, c, compiled, want_end);
    start_read_of_line(layer, c, compiled, want_end, line_ending_at(c, line_end));
}

// Whether a transfer through `compiled` may take its plan in place; a
// read needs a plan whose every field has its own width.
inline bool plan_taken(const LayerState& layer, const Format& compiled, Direction direction) {
    if (layer.plans_off || compiled.plan.count == 0) return false;
    return direction != Direction::read || compiled.plan.extent != 0;
}

// A planned write of a record built in place: in its lane when every
// planned field lies in a record, the whole planned transfer laid out
// otherwise.
inline void start_planned_write(LayerState& layer, Connection& c, const Format& compiled) {
    if (compiled.plan.extent != 0 && compiled.plan.extent <= record_limit) {
        char* record = c.buffer.get() + c.buffered;  // its record_place
        return start_in_lane(layer, Direction::write, false, c, compiled, record);
    }
    start_laid_out_write(layer, c, compiled);
}

}  // namespace record_io::detail
