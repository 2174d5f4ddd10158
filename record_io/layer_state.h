// The part of the record I/O layer's state that the short way of the
// starts (short_starts.h) reads and writes: the units, the transfer in
// progress, the run-time texts compiled lately and whether a transfer
// takes a plan. Internals of the layer, apart from layer.h only so that
// the starts made inline in the programs can reach them without a call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "record_io/compiled_texts.h"
#include "record_io/connection.h"
#include "record_io/executor.h"
#include "record_io/format.h"
#include "record_io/lane.h"
#include "record_io/transfer_terms.h"

namespace record_io::detail {

using Record = std::array<char, record_limit>;

enum class Direction : std::uint8_t { read, write, list_write };

// The transfer in progress, or the last one.
struct Transfer {
    bool active = false;
    Direction direction = Direction::read;
    // (The flags side by side, so that a start sets them in one store.)
    bool to_console = false;
    bool want_end = false;
    bool reached_end = false;
    // A planned transfer in place starts in its lane (record_io.h) with
    // only its direction, want_end, its connection, its format (in the
    // cursor) and for a read `in` set: the lane alone knows where it
    // stands, and the rest is laid out, by lay_out, only when the lane
    // closes before the transfer ends. (False in a fresh layer, whose
    // state is all zero: it takes no room in the program file.)
    bool lane_only = false;
    Connection* connection = nullptr;  // null for the console and internal records
    char* internal = nullptr;
    // Of an internal record only:
    std::size_t internal_length = 0;
    int records_ended = 0;

    FormatCursor cursor;
    // The planned fields still to take, when the format has a plan and the
    // layer may use it; both null otherwise and once they are taken.
    const PlannedField* next_planned = nullptr;
    const PlannedField* planned_end = nullptr;

    Record record{};
    // Where the fields of an input record are read from: `record`, or for
    // a planned read of a line that lies whole in the unit's read-ahead
    // and holds every planned field, that line itself (then it is not
    // copied). The general executor only ever reads `record`: an item
    // past the plan starts a new record.
    char* in = nullptr;
    // Where an output record is built: `record`, or for a unit already
    // writing right in its file buffer, after the records waiting there,
    // when the buffer has room for the longest record (then it is not
    // copied again).
    char* out = nullptr;
    bool out_in_place = false;
    // Every byte of `record` from blank_from on is a blank, so that a new
    // output record or a short input record is blanked only as far as
    // needed. Until the record is first blanked nothing is known.
    bool blanked = false;
    std::size_t blank_from = 0;
    std::size_t record_length = 0;  // input: bytes readable; output: the record limit
    std::size_t column = 0;         // next column, counted from 0
    std::size_t high_water = 0;     // output: columns written so far

    bool reading() const { return direction == Direction::read; }
};

// The layer's state that the starts of the transfers meet: the units, the
// transfer, the run-time texts compiled lately and whether a transfer
// takes a plan. (The texts beside the rest, so that a start through one
// reaches them from the same register.) Its zero state is a fresh layer's,
// so that it takes no room in the program file. The rest of what the
// layer keeps between calls lies apart, in layer.h, and so do the item
// lane and the interrupt marks (lane.h).
struct LayerState {
    std::array<std::unique_ptr<Connection>, highest_unit + 1> units;
    // One past the highest unit number connected since the start: no unit
    // above it was ever connected, so closing every unit looks no further
    // (a program uses a few low numbers of the thousand).
    int units_in_use = 0;
    Transfer transfer;
    CompiledTexts compiled_texts;
    // Transfers take no plan, only the general executor: for comparing
    // the two. A fresh layer takes them when plans_taken_at_start.
    bool plans_off = false;
};

// The one LayerState of the process.
extern LayerState layer_state;
inline LayerState& layer() { return layer_state; }

// Whether a transfer is in progress: one laid out, or one that started in
// its lane and will end there.
inline bool transfer_in_progress() { return layer_state.transfer.active || item_lane.ends_here; }

}  // namespace record_io::detail
