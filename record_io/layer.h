// Internals shared by the sources of the record I/O layer; not for callers.
// The layer's whole state lives in one LayerState, which start_program
// resets.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "record_io/compiled_texts.h"
#include "record_io/executor.h"
#include "record_io/lane.h"
#include "record_io/os.h"
#include "record_io/record_io.h"

namespace record_io::detail {

// A unit connected to a file. The one buffer holds either bytes read ahead
// of `position` or whole records waiting to be written at `position`.
struct Connection {
    int unit = 0;
    std::string name;
    bool existed = false;
    bool read_only = false;
    os::FileHandle file = -1;

    std::unique_ptr<char[]> buffer;
    std::uint64_t position = 0;         // next byte read, or where pending output starts
    std::size_t buffered = 0;           // bytes of the buffer in use
    std::size_t read_cursor = 0;        // next byte of read-ahead to take
    std::size_t ctrl_z_at = 0;          // the first Ctrl-Z of the read-ahead, or its end
    bool writing = false;               // the buffer holds output
    bool cut_done = false;              // old content beyond the first record is gone
    bool cut_owed = false;              // the cut after a failed write failed too
    bool at_end = false;                // a read met the end of the file
    bool record_truncated = false;      // the last line read was longer than a record
};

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

// Everything the layer keeps between calls. Its zero state is a fresh
// layer (so that it takes no room in the program file), with standard
// output taken as redirected until start_program looks at it.
struct LayerState {
    std::array<std::unique_ptr<Connection>, highest_unit + 1> units;
    // One past the highest unit number connected since the start: no unit
    // above it was ever connected, so closing every unit looks no further
    // (a program uses a few low numbers of the thousand).
    int units_in_use = 0;
    ConsoleState console;
    Transfer transfer;
    CompiledTexts compiled_texts;
    ReportState reports;
    // (The interrupt marks are interrupt_state, in lane.h.)
    // Transfers take no plan, only the general executor: for comparing
    // the two. A fresh layer takes them when plans_taken_at_start.
    bool plans_off = false;
    // Buffers of units closed, for the next units opened: the programs
    // open one file after another, and a buffer is large.
    std::array<std::unique_ptr<char[]>, 4> spare_buffers;

    // A file buffer of file_buffer_size bytes, a spare one when there is;
    // throws std::bad_alloc.
    std::unique_ptr<char[]> take_buffer();
    void keep_buffer(std::unique_ptr<char[]> buffer);

    // A fresh layer: no unit connected, no transfer, no compiled text kept,
    // the console of `kind`. Connections left by an earlier run in the same
    // process are closed with nothing more written.
    void reset(os::StandardOutput kind);
};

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

// The next line of a unit that is reading, when it lies whole in the
// read-ahead as a record no longer than record_limit, with nothing in it
// that read_record treats otherwise than as a byte of the record, and
// holds at least `reaching` bytes: its bytes start at `bytes`; `taken`
// bytes of the file (its line end too) make it. `taken` is 0 when the
// line is not found so (then read_record reads it).
struct LineInPlace {
    char* bytes = nullptr;
    std::size_t length = 0;
    std::size_t taken = 0;
};
LineInPlace line_in_place(const Connection& connection, std::size_t reaching);
// The same, once the first LF of the read-ahead is known (nullptr: none
// within the longest record and its line end).
LineInPlace line_ending_at(const Connection& connection, const char* line_feed, std::size_t reaching);
// The first LF of a short line: among the first bytes of the read-ahead,
// searched a block at a time where the processor has the instructions for
// it, without a call. nullptr when it lies farther on or is not searched
// for so; line_in_place then searches the whole way.
const char* line_feed_nearby(const Connection& connection);
// Takes the line that line_in_place found, as read_record would have.
inline void take_line_in_place(Connection& c, const LineInPlace& line) {
    c.read_cursor += line.taken;
    c.position += line.taken;
    c.record_truncated = false;
}

// Appends one record (its bytes, then CR LF) to the file.
void write_record(Connection& connection, const char* bytes, std::size_t length);
// Whether the next record of a unit can be built in its buffer: the unit
// is writing, and the buffer has room for the longest record.
inline bool builds_in_place(const Connection& c) {
    return c.writing && file_buffer_size - c.buffered >= record_limit + 2;
}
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

}  // namespace record_io::detail
