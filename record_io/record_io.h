// The record I/O layer: fixed-column text records on numbered units, the
// console and internal records. Every failure ends the run through the
// run-time error report; callers see only success, or the end of a file
// for a read that asked for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "record_io/format.h"
#include "record_io/lane.h"
#include "record_io/numeric.h"
#include "record_io/report.h"
#include "record_io/short_starts.h"
#include "record_io/text.h"
#include "record_io/transfer_terms.h"

namespace record_io {

// Makes standard output raw and installs the keyboard interrupt handler.
// Called once, first thing in a program.
void start_program();

// Connects `unit` to the file `name` (leading and trailing blanks dropped),
// creating it empty when missing.
void open_unit(int unit, std::string_view name);
// Writes what is buffered and disconnects; an unconnected unit is left alone.
void close_unit(int unit);
// Closes every connected unit; a failure is reported as a line of its own
// and the remaining units are closed all the same. Run at program end.
void close_all_units();

// Where a transfer goes (a Target: a unit number, `console` or an internal
// record), through what format (a FormatArg: a compiled Format or a
// FormatText), how it ended (TransferEnd) and the sizes of records and
// unit numbers are in transfer_terms.h.

// Through a compiled format (the most, which go the short way, at the end
// here), a run-time text, or either.
inline void start_read(Target target, const Format& format, bool want_end = false);
void start_read(Target target, FormatText format, bool want_end = false);
inline void start_read(Target target, FormatArg format, bool want_end = false);
inline void start_write(Target target, const Format& format);
void start_write(Target target, FormatText format);
inline void start_write(Target target, FormatArg format);
// The transfer keeps the address of its format: a temporary one would be
// gone before the first item.
void start_read(Target target, const Format&& format, bool want_end = false) = delete;
void start_write(Target target, const Format&& format) = delete;
void start_list_write(Target target);

// Items, in order. A read stores into the item, a write takes its value.
// (The most of them go the short way, below.)
inline void item_int(std::int32_t& value);
void item_int(const std::int32_t& value);  // write transfers only
void item_real(float& value);
inline void item_text(char* text, std::size_t length);
// Write transfers only: a value that is not stored into.
inline void item_text(std::string_view text);
template <std::size_t N>
void item_text(Text<N>& text) {
    item_text(text.data(), N);
}

// --- the short way of the items ------------------------------------------------
//
// The items of a planned transfer, and the end of one that started in its
// lane, are done here when the item lane (lane.h) takes them: the field
// for the next item is the one wanted, at the column after the last. Every
// other goes the long way, into the layer, which closes the lane first.

namespace detail {

// Takes the lane's next field, `width` columns wide.
inline void lane_field_taken(std::size_t width) {
    item_lane.columns += width;
    ++item_lane.next;
}

// The long way of the end of a transfer: every transfer that does not end
// in its lane.
TransferEnd finish_transfer_the_long_way();

// The long way of the items: every item that the lane does not take.
void item_int_the_long_way(std::int32_t& value);
void item_text_the_long_way(char* text, std::size_t length);
void constant_text_the_long_way(std::string_view text);

// Every long way closes the lane, and only a start opens it. Said again
// after each (a store of the value it holds): then the compiler knows the
// next item's field is the closed lane's, which no item takes, and sends
// it the long way at once. The items of the lane then follow one another
// without a join with the long way, and the lane's place and field stay
// in registers instead of being read back after each item.
inline void lane_closed_by_the_long_way() { item_lane.next = &ItemLane::closed; }

}  // namespace detail

// An I field.
inline void item_int(std::int32_t& value) {
    detail::ItemLane& lane = detail::item_lane;
    const PlannedField& field = *lane.next;
    if (field.at_column >> 16 == key_of_kind(Descriptor::i)) [[likely]] {
        const auto width = static_cast<std::size_t>(field.width);
        if (lane.reading) {
            const IntFieldResult got =
                field.word_in_extent ? read_int_word(lane.columns, width) : read_int_field({lane.columns, width});
            if (!got) run_time_error(got.error);
            value = got.value;
        } else if (static_cast<std::uint32_t>(value) < field.narrow_below) {
            write_narrow_int_field(static_cast<std::uint32_t>(value), width, lane.columns);
        } else {
            write_int_field(value, field.width, field.digits, lane.columns);
        }
        detail::lane_field_taken(width);
        return;
    }
    detail::item_int_the_long_way(value);
    detail::lane_closed_by_the_long_way();
}

// An A field as wide as the item; on output also a narrower one, which
// takes the item's leftmost bytes. (A text of a length known here is
// copied in a load or two.)
inline void item_text(char* text, std::size_t length) {
    detail::ItemLane& lane = detail::item_lane;
    const PlannedField& field = *lane.next;
    if (field.at_column == field_key(Descriptor::a, length)) [[likely]] {
        if (lane.reading) {
            std::memcpy(text, lane.columns, length);
        } else {
            std::memcpy(lane.columns, text, length);
        }
        detail::lane_field_taken(length);
        return;
    }
    if (field.at_column >> 16 == key_of_kind(Descriptor::a) && !lane.reading &&
        static_cast<std::size_t>(field.width) < length) {
        const auto width = static_cast<std::size_t>(field.width);
        std::memcpy(lane.columns, text, width);
        detail::lane_field_taken(width);
        return;
    }
    detail::item_text_the_long_way(text, length);
    detail::lane_closed_by_the_long_way();
}

// An A field as wide as the constant (the most, a comma or a key); any
// other the way of a text that is not constant, or the long way.
inline void item_text(std::string_view text) {
    detail::ItemLane& lane = detail::item_lane;
    if (lane.next->at_column == field_key(Descriptor::a, text.size()) && !lane.reading) [[likely]] {
        std::memcpy(lane.columns, text.data(), text.size());
        detail::lane_field_taken(text.size());
        return;
    }
    if (lane.open() && !lane.reading) {
        // A write only reads the item's bytes.
        item_text(const_cast<char*>(text.data()), text.size());
        return;
    }
    // (A read into a constant goes the long way too, which refuses it.)
    detail::constant_text_the_long_way(text);
    detail::lane_closed_by_the_long_way();
}

// Ends the transfer: a write ends its record, a read drops the rest of it.
// end_of_file only for a read started with want_end that met the end.
// (Most transfers end the short way, below.)
inline TransferEnd finish_transfer();

// A transfer that started in its lane ends here: a read drops the rest of
// its line, which it has taken already; a write ends its record built in
// place with CR LF, and the buffer holds it.
inline TransferEnd finish_transfer() {
    detail::ItemLane& lane = detail::item_lane;
    if (lane.ends_here) [[likely]] {
        if (!lane.reading) {
            char* const record_end = lane.columns;
            record_end[0] = '\r';
            record_end[1] = '\n';
            *lane.buffered = static_cast<std::size_t>(record_end + 2 - lane.buffer);
        }
        lane.close();
        if (detail::interrupt_state.marked_at_transfer_end()) run_time_error(Report::interrupted);
        return TransferEnd::ok;
    }
    return detail::finish_transfer_the_long_way();
}

// --- the short way of the starts -----------------------------------------------
//
// The starts the programs make the most, made inline here on the state
// of layer_state.h, in the steps of short_starts.h; every other goes the
// long way, into the layer.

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
