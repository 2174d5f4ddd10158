// Transfers: one read or write of a list of items against a unit, the
// console or an internal record, laid out by a format or list-directed.
// This file starts and finishes them and moves their records; the items
// are in items.cpp, the walk through the format in executor.cpp.
#include <algorithm>
#include <cstring>

#include "record_io/layer.h"
#include "record_io/record_io.h"

namespace record_io {

namespace detail {

// --- records ---------------------------------------------------------------

namespace {

// An output record is not blanked ahead: a field that starts past the
// columns written so far blanks the gap first, and an internal record gets
// blanks after the last field when it ends.
void start_output_record(Transfer& t) {
    t.column = 0;
    t.high_water = 0;
    char* place = t.connection != nullptr ? record_place(*t.connection) : nullptr;
    t.out_in_place = place != nullptr;
    t.out = t.out_in_place ? place : t.record.data();
}

}  // namespace

namespace {

// Writes the output record where the transfer goes.
void put_output_record(Transfer& t) {
    if (t.out_in_place) {
        // Most records: built in the file buffer already.
        end_record_in_place(*t.connection, t.high_water);
    } else if (t.internal != nullptr) {
        if (++t.records_ended > 1) run_time_error(Report::internal_file_full);
        std::fill(t.record.begin() + static_cast<std::ptrdiff_t>(t.high_water),
                  t.record.begin() + static_cast<std::ptrdiff_t>(t.internal_length), blank);
        record_used_to(t, t.internal_length);
        std::memcpy(t.internal, t.record.data(), t.internal_length);
    } else if (t.to_console) {
        console_write_record(t.record.data(), t.high_water);
    } else {
        write_record(*t.connection, t.record.data(), t.high_water);
    }
}

}  // namespace

void end_output_record(Transfer& t) {
    put_output_record(t);
    start_output_record(t);
}

namespace {

// Where the bytes of the record known to be blanks start: all of them
// from there on, none known before the record is first blanked.
std::size_t blanks_known_from(const Transfer& t) { return t.blanked ? t.blank_from : record_limit; }

// Pads an input record of `length` bytes, just stored, with blanks: only
// the bytes up to `blank_before`, from where they were blanks already.
void pad_input_record(Transfer& t, std::size_t length, std::size_t blank_before) {
    if (blank_before > length) {
        std::fill_n(t.record.begin() + static_cast<std::ptrdiff_t>(length), blank_before - length, blank);
    }
    t.blanked = true;
    t.blank_from = length;
}

}  // namespace

bool next_input_record(Transfer& t) {
    t.column = 0;
    t.in = t.record.data();
    if (t.internal != nullptr) {
        if (t.records_ended++ == 0) {
            record_used_to(t, t.internal_length);
            std::memcpy(t.record.data(), t.internal, t.internal_length);
            t.record_length = t.internal_length;
            return true;
        }
    } else {
        // The read stores an unknown number of bytes until it has finished.
        const std::size_t blank_before = blanks_known_from(t);
        t.blanked = true;
        t.blank_from = record_limit;
        std::size_t length = 0;
        // A read without an internal record has a unit: the console is
        // never read (begin refuses it).
        // NOLINTNEXTLINE(clang-analyzer-core.NonNullParamChecker)
        if (read_record(*t.connection, t.record, length)) {
            pad_input_record(t, length, blank_before);
            t.record_length = record_limit;
            return true;
        }
    }
    if (!t.want_end) {
        run_time_error(Report::system_file_error, os::cause_text(os::Cause::end_of_file));
    }
    t.reached_end = true;
    leave_plan(t);
    return false;
}

bool next_record(Transfer& t) {
    if (t.reading()) return next_input_record(t);
    end_output_record(t);
    return true;
}

// --- the interrupt ---------------------------------------------------------------

void on_interrupt(os::Interrupt interrupt) {
    InterruptState& state = interrupt_state;
    if (interrupt == os::Interrupt::stop) {
        // Between transfers too: the next one to end reports it.
        state.mark(InterruptState::stop);
    } else if (state.transfer_running.load(std::memory_order_relaxed)) {
        state.mark(InterruptState::key_pressed);
    }
}

// A run-time error abandons the transfer in progress.
void abandon_transfer() {
    layer().transfer.active = false;
    item_lane = {};
    leave_plan(layer().transfer);
    interrupt_state.transfer_running.store(false, std::memory_order_relaxed);
}

}  // namespace detail

// --- starting and finishing ----------------------------------------------------

namespace {

using detail::Direction;
using detail::Transfer;

void begin(Target target, Direction direction, bool want_end) {
    detail::LayerState& layer = detail::layer();
    Transfer& t = layer.transfer;
    if (detail::transfer_in_progress()) detail::programming_error("a transfer started inside another");
    t.direction = direction;
    t.want_end = want_end;
    t.reached_end = false;
    t.to_console = false;
    t.lane_only = false;
    t.connection = nullptr;
    t.internal = nullptr;
    if (target.is_internal()) {
        if (target.length() > record_limit) detail::programming_error("internal record too long");
        t.internal = target.record();
        t.internal_length = target.length();
        t.records_ended = 0;
    } else if (target.is_console()) {
        if (direction == Direction::read) detail::programming_error("the console is not read");
        t.to_console = true;
    } else {
        t.connection = &detail::connection_of(target.unit());
    }
    t.active = true;
    detail::interrupt_state.transfer_started();
}

// A run-time text not kept yet: compiled, or the run ends with the reason.
[[gnu::noinline]] const Format& compile_new_text(std::string_view text) {
    Report failure = Report::none;
    const Format* compiled = detail::layer().compiled_texts.compile(text, failure);
    if (compiled == nullptr) run_time_error(failure);
    return *compiled;
}

// The format of a transfer when it needs no compiling: a compiled one, or
// a run-time text kept; nullptr otherwise.
const Format* ready_format(const detail::LayerState& layer, FormatArg format) {
    if (const Format* fixed = format.fixed()) return fixed;
    return layer.compiled_texts.find(format.text());
}

const Format& use_format(FormatArg format) {
    detail::LayerState& layer = detail::layer();
    const Format* compiled = ready_format(layer, format);
    if (compiled == nullptr) compiled = &compile_new_text(format.text());
    Transfer& t = layer.transfer;
    if (layer.plans_off || compiled->plan.count == 0) {
        t.cursor.start(*compiled);
        detail::leave_plan(t);
    } else {
        t.cursor.start_planned(*compiled);
        t.next_planned = compiled->plan.fields.data();
        t.planned_end = t.next_planned + compiled->plan.count;
    }
    return *compiled;
}

void begin_output(Direction direction) {
    Transfer& t = detail::layer().transfer;
    if (t.connection != nullptr && t.connection->read_only) {
        run_time_error(Report::not_consistent);
    }
    t.record_length = t.internal != nullptr ? t.internal_length : record_limit;
    if (direction == Direction::list_write) t.record_length = record_limit;
    detail::start_output_record(t);
}

}  // namespace

// --- the long ways of the starts (the short ways are in short_starts.h) ------

[[gnu::noinline]] void detail::start_any_read(Target target, FormatArg format, bool want_end) {
    begin(target, Direction::read, want_end);
    const Format& compiled = use_format(format);
    Transfer& t = detail::layer().transfer;
    if (t.connection != nullptr && t.connection->at_end) {
        run_time_error(Report::past_end_of_file);
    }
    detail::next_input_record(t);
    detail::open_lane(t, compiled.plan);
}

// (Apart, so that a short line's read pays for no call and saves no
// register.)
[[gnu::noinline]] void detail::start_read_of_a_long_line(LayerState& layer, Connection& c,
                                                         const Format& compiled, bool want_end) {
    start_read_of_line(layer, c, compiled, want_end, line_in_place(c));
}

// (Apart, as a long line's: the most lines hold their fields.)
[[gnu::noinline]] void detail::start_read_of_a_short_line(LayerState& layer, Connection& c, const Format& compiled,
                                                          bool want_end, const LineInPlace& line) {
    if (compiled.plan.extent > record_limit) return start_any_read(c.unit, compiled, want_end);
    Transfer& t = layer.transfer;
    const std::size_t blank_before = blanks_known_from(t);
    std::memcpy(t.record.data(), line.bytes, line.length);
    pad_input_record(t, line.length, blank_before);
    take_line_in_place(c, line);
    start_in_lane(layer, Direction::read, want_end, c, compiled, t.record.data());
}

namespace {

// The planned starts of the transfers through a kept text. (Apart, so that
// the text search saves no register for them.)
[[gnu::noinline]] void start_kept_read(detail::LayerState& layer, detail::Connection& c, const Format& kept,
                                       bool want_end) {
    detail::start_read_in_place(layer, c, kept, want_end);
}

[[gnu::noinline]] void start_kept_write(detail::LayerState& layer, detail::Connection& c, const Format& kept) {
    detail::start_planned_write(layer, c, kept);
}

}  // namespace

// A read through a run-time text: planned when the text is kept, the
// whole way otherwise. (The text search is left out of the start of the
// transfers through compiled formats.)
[[gnu::noinline]] void detail::start_text_read(LayerState& layer, Connection& c, std::string_view text,
                                               bool want_end) {
    const Format* kept = layer.compiled_texts.find(text);
    if (kept == nullptr || !plan_taken(layer, *kept, Direction::read)) {
        return start_any_read(c.unit, FormatText{text}, want_end);
    }
    start_kept_read(layer, c, *kept, want_end);
}

[[gnu::noinline]] void detail::start_laid_out_write(LayerState& layer, Connection& c, const Format& compiled) {
    Transfer& t = layer.transfer;
    t.direction = Direction::write;
    t.want_end = false;
    t.reached_end = false;
    t.to_console = false;
    t.lane_only = false;
    t.connection = &c;
    t.internal = nullptr;
    t.active = true;
    detail::interrupt_state.transfer_started();
    t.cursor.start_planned(compiled);
    t.next_planned = compiled.plan.fields.data();
    t.planned_end = t.next_planned + compiled.plan.count;
    t.record_length = record_limit;
    t.column = 0;
    t.high_water = 0;
    t.out_in_place = true;
    t.out = c.buffer.get() + c.buffered;  // its record_place
}

[[gnu::noinline]] void detail::start_any_write(Target target, FormatArg format) {
    begin(target, Direction::write, false);
    const Format& compiled = use_format(format);
    begin_output(Direction::write);
    detail::open_lane(detail::layer().transfer, compiled.plan);
}

// A write through a run-time text, as a read through one.
[[gnu::noinline]] void detail::start_text_write(LayerState& layer, Connection& c, std::string_view text) {
    const Format* kept = layer.compiled_texts.find(text);
    if (kept == nullptr || !plan_taken(layer, *kept, Direction::write)) {
        return start_any_write(c.unit, FormatText{text});
    }
    start_kept_write(layer, c, *kept);
}

// A read or a write through a run-time text: planned, as through a
// compiled format, when the text is kept; the whole way otherwise.
void start_read(Target target, FormatText format, bool want_end) {
    detail::LayerState& layer = detail::layer();
    detail::Connection* c = detail::unit_reading(layer, target);
    if (c == nullptr) return detail::start_any_read(target, format, want_end);
    detail::start_text_read(layer, *c, format.text, want_end);
}

void start_write(Target target, FormatText format) {
    detail::LayerState& layer = detail::layer();
    detail::Connection* c = detail::unit_writing_in_place(layer, target);
    if (c == nullptr) return detail::start_any_write(target, format);
    detail::start_text_write(layer, *c, format.text);
}

void start_list_write(Target target) {
    begin(target, Direction::list_write, false);
    detail::leave_plan(detail::layer().transfer);
    begin_output(Direction::list_write);
}

namespace {

// The skips after the last field of a format walked by the general
// executor: they move only the column, which ends with the record.
[[gnu::noinline]] void skip_to_the_format_end(Transfer& t) {
    for (FormatStep step = t.cursor.next(false); step.kind == FormatStep::Kind::skip;
         step = t.cursor.next(false)) {
        t.column = std::min(t.column + step.columns, far_column);
    }
}

}  // namespace

namespace {

// Ends a transfer whose lane is open and whose record is read, or built in
// place: the lane's fields lie one after the other from the first column,
// so the record ends where the lane stands, and nothing else is owed.
// False for every other transfer.
bool finished_in_lane(Transfer& t) {
    detail::ItemLane& lane = detail::item_lane;
    if (!lane.open()) return false;
    if (!lane.reading) {
        // (A write started in its lane builds its record in place.)
        if (!t.lane_only && !t.out_in_place) return false;
        detail::Connection& c = *t.connection;
        const char* record = c.buffer.get() + c.buffered;  // its record_place
        detail::end_record_in_place(c, static_cast<std::size_t>(lane.columns - record));
    }
    lane = {};
    detail::leave_plan(t);
    return true;
}

// Ends every other transfer.
void finished_the_long_way(Transfer& t) {
    if (!t.active) detail::programming_error("finish outside a transfer");
    detail::close_lane(t);
    if (t.next_planned != nullptr) {
        // The skips after the planned fields move only the column.
        detail::leave_plan(t);
    } else if (t.direction != Direction::list_write && !t.reached_end) {
        skip_to_the_format_end(t);
    }
    if (!t.reading()) {
        // The last record: no other follows. (Most are built in place.)
        if (t.out_in_place) {
            detail::end_record_in_place(*t.connection, t.high_water);
        } else {
            detail::put_output_record(t);
        }
    }
}

}  // namespace

TransferEnd detail::finish_transfer_the_long_way() {
    Transfer& t = layer().transfer;
    // (A transfer whose lane is open has not met the end of its file.)
    const bool in_lane = finished_in_lane(t);
    if (!in_lane) finished_the_long_way(t);
    t.active = false;
    if (interrupt_state.marked_at_transfer_end()) run_time_error(Report::interrupted);
    return !in_lane && t.reached_end ? TransferEnd::end_of_file : TransferEnd::ok;
}

void detail::lay_out(Transfer& t) {
    t.active = true;
    const Format& compiled = t.cursor.format();
    t.reached_end = false;
    t.to_console = false;
    t.internal = nullptr;
    t.next_planned = compiled.plan.fields.data();
    t.planned_end = t.next_planned + compiled.plan.count;
    t.record_length = record_limit;
    if (!t.reading()) {
        t.out_in_place = true;
        t.out = t.connection->buffer.get() + t.connection->buffered;  // its record_place
    }
    t.lane_only = false;
}

}  // namespace record_io
