// Transfers: one read or write of a list of items against a unit, the
// console or an internal record, laid out by a format or list-directed.
// This file starts and finishes them and moves their records; the items
// are in items.cpp, the walk through the format in executor.cpp.
#include <algorithm>
#include <cstring>

#include "record_io/layer.h"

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
        const std::size_t blank_before = t.blanked ? t.blank_from : record_limit;
        t.blanked = true;
        t.blank_from = record_limit;
        std::size_t length = 0;
        // A read without an internal record has a unit: the console is
        // never read (begin refuses it).
        // NOLINTNEXTLINE(clang-analyzer-core.NonNullParamChecker)
        if (read_record(*t.connection, t.record, length)) {
            if (blank_before > length) {
                std::fill_n(t.record.begin() + static_cast<std::ptrdiff_t>(length),
                            blank_before - length, blank);
            }
            t.blank_from = length;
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

namespace {

// The connection of a unit target, when no transfer is in progress;
// nullptr for every other target.
detail::Connection* unit_between_transfers(const detail::LayerState& layer, Target target) {
    if (detail::transfer_in_progress() || !target.is_unit_up_to(highest_unit)) return nullptr;
    return layer.units[static_cast<std::size_t>(target.unit())].get();
}

// The connection of a unit target that is writing, with room in its buffer
// for the longest record; nullptr for every other target.
detail::Connection* unit_writing_in_place(const detail::LayerState& layer, Target target) {
    detail::Connection* c = unit_between_transfers(layer, target);
    // (A unit that is writing was not read-only.)
    if (c == nullptr || !detail::builds_in_place(*c)) return nullptr;
    return c;
}

// The connection of a unit target that is reading and has not met the end
// of its file; nullptr for every other target.
detail::Connection* unit_reading(const detail::LayerState& layer, Target target) {
    detail::Connection* c = unit_between_transfers(layer, target);
    if (c == nullptr || c->writing || c->at_end) return nullptr;
    return c;
}

// A planned transfer in place whose every planned field lies in its
// record at `record`: it starts in its lane, the rest laid out later if
// need be (see Transfer::lane_only).
void start_in_lane(detail::LayerState& layer, Direction direction, bool want_end,
                   detail::Connection& c, const Format& compiled, char* record) {
    Transfer& t = layer.transfer;
    t.direction = direction;
    t.want_end = want_end;
    t.lane_only = true;
    t.connection = &c;
    t.in = record;
    t.cursor.start_planned(compiled);
    detail::interrupt_state.transfer_started();
    detail::ItemLane& lane = detail::item_lane;
    lane.next = compiled.plan.fields.data();
    lane.reading = direction == Direction::read;
    lane.ends_here = true;
    lane.columns = record;
    if (!lane.reading) {
        lane.buffer = c.buffer.get();
        lane.buffered = &c.buffered;
    }
}

[[gnu::noinline]] void start_any_read(Target target, FormatArg format, bool want_end) {
    begin(target, Direction::read, want_end);
    const Format& compiled = use_format(format);
    Transfer& t = detail::layer().transfer;
    if (t.connection != nullptr && t.connection->at_end) {
        run_time_error(Report::past_end_of_file);
    }
    detail::next_input_record(t);
    detail::open_lane(t, compiled.plan);
}

}  // namespace

namespace {

// A planned read of `line`, found in the read-ahead of `c`, when it is
// long enough for every planned field; the whole way otherwise.
void start_read_of_line(detail::LayerState& layer, detail::Connection& c, const Format& compiled,
                        bool want_end, const detail::LineInPlace& line) {
    if (line.taken == 0) {
        // (The target is the connection's own unit, the format one that
        // needs no compiling.)
        return start_any_read(c.unit, compiled, want_end);
    }
    detail::take_line_in_place(c, line);
    start_in_lane(layer, Direction::read, want_end, c, compiled, line.bytes);
}

// (Apart, so that a short line's read pays for no call and saves no
// register.)
[[gnu::noinline]] void start_read_of_a_long_line(detail::LayerState& layer, detail::Connection& c,
                                                 const Format& compiled, bool want_end) {
    start_read_of_line(layer, c, compiled, want_end, detail::line_in_place(c, compiled.plan.extent));
}

// A planned read of the line that lies in the read-ahead of `c`.
void start_read_in_place(detail::LayerState& layer, detail::Connection& c, const Format& compiled,
                         bool want_end) {
    const char* line_feed = detail::line_feed_nearby(c);
    if (line_feed == nullptr) return start_read_of_a_long_line(layer, c, compiled, want_end);
    start_read_of_line(layer, c, compiled, want_end, detail::line_ending_at(c, line_feed, compiled.plan.extent));
}

// Whether a transfer through `compiled` may take its plan in place; a
// read needs a plan whose every field has its own width.
bool plan_taken(const detail::LayerState& layer, const Format& compiled, Direction direction) {
    if (layer.plans_off || compiled.plan.count == 0) return false;
    return direction != Direction::read || compiled.plan.extent != 0;
}

// A read through a run-time text, a write through one: planned when the
// text is kept, the whole way otherwise. (The text search is left out of
// the start of the transfers through compiled formats.)
[[gnu::noinline]] void start_text_read(detail::LayerState& layer, detail::Connection& c,
                                       std::string_view text, bool want_end) {
    const Format* kept = layer.compiled_texts.find(text);
    if (kept == nullptr || !plan_taken(layer, *kept, Direction::read)) {
        return start_any_read(c.unit, FormatText{text}, want_end);
    }
    start_read_in_place(layer, c, *kept, want_end);
}

// A planned write of a record built in place: in its lane when every
// planned field lies in a record, the whole planned transfer laid out
// otherwise.
void start_planned_write(detail::LayerState& layer, detail::Connection& c, const Format& compiled) {
    char* record = c.buffer.get() + c.buffered;  // its record_place
    if (compiled.plan.extent != 0 && compiled.plan.extent <= record_limit) {
        return start_in_lane(layer, Direction::write, false, c, compiled, record);
    }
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
    t.out = record;
}

[[gnu::noinline]] void start_any_write(Target target, FormatArg format) {
    begin(target, Direction::write, false);
    const Format& compiled = use_format(format);
    begin_output(Direction::write);
    detail::open_lane(detail::layer().transfer, compiled.plan);
}

[[gnu::noinline]] void start_text_write(detail::LayerState& layer, detail::Connection& c,
                                        std::string_view text) {
    const Format* kept = layer.compiled_texts.find(text);
    if (kept == nullptr || !plan_taken(layer, *kept, Direction::write)) {
        return start_any_write(c.unit, FormatText{text});
    }
    start_planned_write(layer, c, *kept);
}

}  // namespace

// Most reads of the programs: a line of a unit that is reading, found
// whole in its read-ahead and long enough for every field of a planned
// format, compiled or kept. Its fields are read where the line lies, and
// the read starts with only what it needs set; every other read goes the
// whole way, which meets every failure in its order. Nothing is changed
// before a read is known to be one of them.
void start_read(Target target, FormatArg format, bool want_end) {
    detail::LayerState& layer = detail::layer();
    detail::Connection* c = unit_reading(layer, target);
    if (c == nullptr) return start_any_read(target, format, want_end);
    const Format* fixed = format.fixed();
    if (fixed == nullptr) return start_text_read(layer, *c, format.text(), want_end);
    if (!plan_taken(layer, *fixed, Direction::read)) return start_any_read(c->unit, format, want_end);
    start_read_in_place(layer, *c, *fixed, want_end);
}

// Most writes of the programs: a record to a unit that is writing and has
// room for it in its buffer, through a format with a plan, compiled or
// kept. Such a write starts with only what it needs set, and the record is
// built in place; every other goes the whole way, which meets every
// failure in its order. Nothing is changed before a write is known to be
// one of them.
void start_write(Target target, FormatArg format) {
    detail::LayerState& layer = detail::layer();
    detail::Connection* c = unit_writing_in_place(layer, target);
    if (c == nullptr) return start_any_write(target, format);
    const Format* fixed = format.fixed();
    if (fixed == nullptr) return start_text_write(layer, *c, format.text());
    // (The target is the connection's own unit.)
    if (!plan_taken(layer, *fixed, Direction::write)) return start_any_write(c->unit, format);
    start_planned_write(layer, *c, *fixed);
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
