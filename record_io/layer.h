// Internals shared by the sources of the record I/O layer; not for callers.
// The layer's state lives in one LayerState (layer_state.h) and the few
// objects beside it here, which start_program resets together. What the
// starts and items made inline in the programs reach has headers of its
// own, which record_io.h includes: transfer_terms.h, connection.h,
// layer_state.h, lane.h and short_starts.h; everything else stays here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "record_io/connection.h"
#include "record_io/format.h"
#include "record_io/lane.h"
#include "record_io/layer_state.h"
#include "record_io/os.h"
#include "record_io/report.h"
#include "record_io/short_starts.h"
#include "record_io/transfer_terms.h"

namespace record_io::detail {

// --- the rest of the layer's state ---------------------------------------------
//
// What the layer keeps between calls beside LayerState, which no start
// made inline reads.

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

// --- the long ways of the starts through a run-time text ----------------------

// The text is looked for among those kept: planned when it is, the whole
// way otherwise.
void start_text_read(LayerState& layer, Connection& c, std::string_view text, bool want_end);
void start_text_write(LayerState& layer, Connection& c, std::string_view text);

}  // namespace record_io::detail
