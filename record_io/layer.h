// Internals shared by the sources of the record I/O layer; not for callers,
// though record_io.h includes it for the short way of the starts (at the
// end here), which callers make inline. The layer's state lives in one
// LayerState and the few objects beside it, which start_program resets
// together.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "record_io/compiled_texts.h"
#include "record_io/connection.h"
#include "record_io/executor.h"
#include "record_io/lane.h"
#include "record_io/os.h"
#include "record_io/record_io.h"

namespace record_io::detail {

using Record = std::array<char, record_limit>;

// The console unit: standard output and, when it is redirected, a small
// buffer in front of it.
struct ConsoleState {
    // How standard output was found at program start. (Kept as two flags,
    // so that a layer used without start_program finds it redirected.)
    bool direct = false;   // a character device: each record written at once
    bool invalid = false;  // not a valid handle
    std::array<char, console_buffer_size> buffer{};
    std::size_t buffered = 0;
};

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

// How a run ends and where its reports go.
struct ReportState {
    // Once a report could not be written because standard output is not a
    // valid handle, every later report goes to the platform's display.
    bool reports_displayed = false;
    // A report raised while the units are closed must not close them again.
    bool ending = false;
    // The exit status of a run that a report ended.
    int exit_status = 0;
};

// The layer's state that the starts of the transfers meet: the units, the
// transfer, the run-time texts compiled lately and whether a transfer
// takes a plan. (The texts beside the rest, so that a start through one
// reaches them from the same register.) Its zero state is a fresh layer's,
// so that it takes no room in the program file. The rest of what the
// layer keeps between calls lies apart, below, and so do the item lane and
// the interrupt marks (lane.h).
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

// The console unit's state, with standard output taken as redirected until
// start_program looks at it.
extern ConsoleState console_state;
extern ReportState report_state;

// A file buffer of file_buffer_size bytes, a spare one when there is;
// throws std::bad_alloc.
std::unique_ptr<char[]> take_buffer();
// Keeps the buffer of a unit closed as a spare one, for the next units
// opened: the programs open one file after another, and a buffer is large.
void keep_buffer(std::unique_ptr<char[]> buffer);

// A fresh layer: no unit connected, no transfer, no compiled text kept,
// the console of `kind`. Connections left by an earlier run in the same
// process are closed with nothing more written.
void reset_layer(os::StandardOutput kind);

// Whether a fresh layer takes the plans of its formats (plans_taken.cpp).
extern const bool plans_taken_at_start;

// The one LayerState of the process.
extern LayerState layer_state;
inline LayerState& layer() { return layer_state; }

// Whether a transfer is in progress: one laid out, or one that started in
// its lane and will end there.
inline bool transfer_in_progress() { return layer_state.transfer.active || item_lane.ends_here; }

[[noreturn]] void programming_error(const char* what);

// The connection of `unit`, after checking the number; raises when the unit
// is not connected.
[[noreturn]] Connection& unconnected_unit(int unit);
inline Connection& connection_of(int unit) {
    if (unit >= 0 && unit <= highest_unit) {
        if (Connection* c = layer().units[static_cast<std::size_t>(unit)].get()) return *c;
    }
    return unconnected_unit(unit);
}

// Reads the next line into `record`; returns false at the end of the file
// (and sets at_end). `length` receives the bytes taken, at most record_limit.
bool read_record(Connection& connection, Record& record, std::size_t& length);

// The next line of a unit that is reading, found in place (see LineInPlace)
// wherever it ends in the read-ahead.
LineInPlace line_in_place(const Connection& connection);

// Appends one record (its bytes, then CR LF) to the file.
void write_record(Connection& connection, const char* bytes, std::size_t length);
// Where the next record of a unit is built in its buffer, when it
// builds_in_place; nullptr otherwise.
inline char* record_place(Connection& c) {
    return builds_in_place(c) ? c.buffer.get() + c.buffered : nullptr;
}
// Appends the record of `length` bytes built at record_place, as
// write_record would: the unit is writing and the record has room, so
// write_record would neither cut the file nor write out the buffer first.
inline void end_record_in_place(Connection& c, std::size_t length) {
    char* out = c.buffer.get() + c.buffered;
    out[length] = '\r';
    out[length + 1] = '\n';
    c.buffered += length + 2;
}

// The console unit.
void console_write_record(const char* bytes, std::size_t length);
// Writes what the console buffer holds; returns the failure, if any.
os::Cause console_flush();
bool console_known_invalid();

// Writes one report line where reports go, without ending the run.
void write_report(Report report, std::string_view cause);

// The interrupt handler: a keyboard press marks the transfer that runs, a
// request to stop marks the run whenever it comes.
void on_interrupt(os::Interrupt interrupt);
// Forgets the transfer in progress when a run-time error ends the run.
void abandon_transfer();

// --- the record of the transfer in progress (transfer.cpp) ---------------------

// Notes that the record's bytes before `end` may no longer be blanks.
inline void record_used_to(Transfer& t, std::size_t end) {
    // (Before the record is first blanked, blank_from is not read.)
    if (end > t.blank_from) t.blank_from = end;
}
// Stops taking planned fields: the general executor goes on.
inline void leave_plan(Transfer& t) {
    t.next_planned = nullptr;
    t.planned_end = nullptr;
}
// Opens the item lane (record_io.h) on the planned fields of a transfer
// that has just started, when they all lie inside its record. (A plan
// with a field as wide as its item has no extent.)
inline void open_lane(Transfer& t, const Plan& plan) {
    if (t.next_planned == nullptr || plan.extent == 0 || plan.extent > t.record_length) return;
    item_lane = {t.next_planned, t.reading(), false, t.reading() ? t.in : t.out};
}
// Lays out the rest of a transfer that started in its lane.
void lay_out(Transfer& t);
// Closes the item lane: the transfer takes back where it stands, the
// fields of the lane laid one after the other from the first column.
inline void close_lane(Transfer& t) {
    ItemLane& lane = item_lane;
    if (!lane.open()) return;
    if (t.lane_only) lay_out(t);
    t.next_planned = lane.next;
    t.column = static_cast<std::size_t>(lane.columns - (t.reading() ? t.in : t.out));
    if (!t.reading()) {
        t.high_water = t.column;
        if (!t.out_in_place) record_used_to(t, t.column);
    }
    lane = {};
}

// Writes the output record and starts the next, blank.
void end_output_record(Transfer& t);
// Reads the next input record, padded with blanks; false at the end of the
// file when the transfer asked for an end branch (otherwise the run ends).
bool next_input_record(Transfer& t);
// Ends the current record at the end of the format, for a reversion. False
// when a read met the end of the file there.
bool next_record(Transfer& t);

// --- the short way of the starts ------------------------------------------------
//
// The starts the programs make the most, inline where they are made, as
// the items are: a read of a line that lies whole in its unit's
// read-ahead, a write of a record built in its unit's buffer, through a
// format with a plan. The caller's compiler then sees the lane opened,
// and its items keep where the lane stands in registers. Every other
// start goes the long way, in transfer.cpp.

// The long ways.
void start_any_read(Target target, FormatArg format, bool want_end);
void start_read_of_a_long_line(LayerState& layer, Connection& c, const Format& compiled, bool want_end);
// A planned read of a line shorter than the plan's fields, as the whole way
// reads it: copied into the transfer's record and padded with blanks (the
// whole way when the record does not hold every field).
void start_read_of_a_short_line(LayerState& layer, Connection& c, const Format& compiled, bool want_end,
                                const LineInPlace& line);
// Through a run-time text: the text is looked for among those kept.
void start_text_read(LayerState& layer, Connection& c, std::string_view text, bool want_end);
void start_any_write(Target target, FormatArg format);
void start_text_write(LayerState& layer, Connection& c, std::string_view text);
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

namespace record_io {

// Most reads of the programs: a line of a unit that is reading, found
// whole in its read-ahead and long enough for every field of a planned
// format. Its fields are read where the line lies, and the read starts
// with only what it needs set; every other read goes the whole way, which
// meets every failure in its order. Nothing is changed before a read is
// known to be one of them.
inline void start_read(Target target, const Format& format, bool want_end) {
    detail::LayerState& layer = detail::layer();
    detail::Connection* c = detail::unit_reading(layer, target);
    if (c == nullptr || !detail::plan_taken(layer, format, detail::Direction::read)) {
        return detail::start_any_read(target, format, want_end);
    }
    detail::start_read_in_place(layer, *c, format, want_end);
}

// Most writes of the programs: a record to a unit that is writing and has
// room for it in its buffer, through a format with a plan. Such a write
// starts with only what it needs set, and the record is built in place;
// every other goes the whole way, which meets every failure in its order.
// Nothing is changed before a write is known to be one of them.
inline void start_write(Target target, const Format& format) {
    detail::LayerState& layer = detail::layer();
    detail::Connection* c = detail::unit_writing_in_place(layer, target);
    if (c == nullptr || !detail::plan_taken(layer, format, detail::Direction::write)) {
        return detail::start_any_write(target, format);
    }
    detail::start_planned_write(layer, *c, format);
}

inline void start_read(Target target, FormatArg format, bool want_end) {
    if (const Format* fixed = format.fixed()) return start_read(target, *fixed, want_end);
    start_read(target, FormatText{format.text()}, want_end);
}

inline void start_write(Target target, FormatArg format) {
    if (const Format* fixed = format.fixed()) return start_write(target, *fixed);
    start_write(target, FormatText{format.text()});
}

}  // namespace record_io
