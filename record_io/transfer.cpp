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
    if (t.internal != nullptr) {
        if (++t.records_ended > 1) run_time_error(Report::internal_file_full);
        std::fill(t.record.begin() + static_cast<std::ptrdiff_t>(t.high_water),
                  t.record.begin() + static_cast<std::ptrdiff_t>(t.internal_length), blank);
        record_used_to(t, t.internal_length);
        std::memcpy(t.internal, t.record.data(), t.internal_length);
    } else if (t.to_console) {
        console_write_record(t.record.data(), t.high_water);
    } else if (t.out_in_place) {
        end_record_in_place(*t.connection, t.high_water);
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
    InterruptState& state = layer().interrupt;
    if (interrupt == os::Interrupt::stop) {
        // Between transfers too: the next one to end reports it.
        state.stop.store(true);
        return;
    }
    InterruptMark running = InterruptMark::running;
    state.mark.compare_exchange_strong(running, InterruptMark::marked);
}

// A run-time error abandons the transfer in progress.
void abandon_transfer() {
    layer().transfer.active = false;
    leave_plan(layer().transfer);
    layer().interrupt.mark.store(InterruptMark::idle);
}

}  // namespace detail

// --- starting and finishing ----------------------------------------------------

namespace {

using detail::Direction;
using detail::Transfer;

void begin(Target target, Direction direction, bool want_end) {
    detail::LayerState& layer = detail::layer();
    Transfer& t = layer.transfer;
    if (t.active) detail::programming_error("a transfer started inside another");
    t.direction = direction;
    t.want_end = want_end;
    t.reached_end = false;
    t.records_ended = 0;
    t.connection = nullptr;
    t.internal = nullptr;
    t.to_console = target.is_console();
    if (target.is_internal()) {
        if (target.length() > record_limit) detail::programming_error("internal record too long");
        t.internal = target.record();
        t.internal_length = target.length();
    } else if (!target.is_console()) {
        t.connection = &detail::connection_of(target.unit());
    }
    if (t.to_console && direction == Direction::read) {
        detail::programming_error("the console is not read");
    }
    t.active = true;
    // Between transfers the mark is idle, which the handler leaves alone:
    // a plain store, not an exchange, is enough. (A request to stop has a
    // mark of its own.)
    layer.interrupt.mark.store(detail::InterruptMark::running, std::memory_order_release);
}

void use_format(FormatArg format) {
    detail::LayerState& layer = detail::layer();
    const Format* compiled = format.fixed();
    if (compiled == nullptr) {
        Report failure = Report::none;
        compiled = layer.compiled_texts.find(format.text(), failure);
        if (compiled == nullptr) run_time_error(failure);
    }
    Transfer& t = layer.transfer;
    if (layer.plans_off || compiled->plan.count == 0) {
        t.cursor.start(*compiled);
        detail::leave_plan(t);
    } else {
        t.cursor.start_planned(*compiled);
        t.next_planned = compiled->plan.fields.data();
        t.planned_end = t.next_planned + compiled->plan.count;
    }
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

void start_read(Target target, FormatArg format, bool want_end) {
    begin(target, Direction::read, want_end);
    use_format(format);
    Transfer& t = detail::layer().transfer;
    if (t.connection != nullptr && t.connection->at_end) {
        run_time_error(Report::past_end_of_file);
    }
    detail::next_input_record(t);
}

void start_write(Target target, FormatArg format) {
    begin(target, Direction::write, false);
    use_format(format);
    begin_output(Direction::write);
}

void start_list_write(Target target) {
    begin(target, Direction::list_write, false);
    detail::leave_plan(detail::layer().transfer);
    begin_output(Direction::list_write);
}

TransferEnd finish_transfer() {
    detail::LayerState& layer = detail::layer();
    Transfer& t = layer.transfer;
    if (!t.active) detail::programming_error("finish outside a transfer");
    if (t.next_planned != nullptr) {
        // The skips after the planned fields move only the column, which
        // ends with the record.
        detail::leave_plan(t);
    } else if (t.direction != Direction::list_write && !t.reached_end) {
        // The skips after the last field.
        for (FormatStep step = t.cursor.next(false); step.kind == FormatStep::Kind::skip;
             step = t.cursor.next(false)) {
            t.column = std::min(t.column + step.columns, far_column);
        }
    }
    if (!t.reading()) detail::put_output_record(t);  // the last record: no other follows
    t.active = false;
    // The mark is taken with the end of the transfer, in one step: a press
    // after it finds no transfer running.
    const bool pressed =
        layer.interrupt.mark.exchange(detail::InterruptMark::idle) == detail::InterruptMark::marked;
    if (pressed || layer.interrupt.stop.load(std::memory_order_relaxed)) {
        run_time_error(Report::interrupted);
    }
    return t.reached_end ? TransferEnd::end_of_file : TransferEnd::ok;
}

}  // namespace record_io
