// The items of a transfer: each takes the next field from the format (or,
// list-directed, the next columns of the record) and converts its value
// into the record or out of it.
#include <algorithm>
#include <cstring>

#include "record_io/layer.h"
#include "record_io/numeric.h"
#include "record_io/record_io.h"

namespace record_io {

namespace {

using detail::Direction;
using detail::Transfer;

enum class ItemKind : std::uint8_t { integer, real, text };

Transfer& transfer() { return detail::layer().transfer; }

bool suits(Descriptor kind, ItemKind item) {
    switch (kind) {
        case Descriptor::a: return item == ItemKind::text;
        case Descriptor::i: return item == ItemKind::integer;
        case Descriptor::f: return item == ItemKind::real;
        default: return false;
    }
}

// The field for the next item, as the plan has it, after the skips before
// it; nullptr when the plan has no field left (or none at all).
const PlannedField* planned_field(Transfer& t, ItemKind item) {
    if (t.next_planned == t.planned_end) return nullptr;
    const PlannedField& field = *t.next_planned++;
    if (!suits(field.kind, item)) run_time_error(Report::type_mismatch);
    t.column = std::min(t.column + field.skip_before, far_column);
    return &field;
}

// The field descriptor for the next item, after the skips and record ends
// before it; nullptr when the item is not transferred (a read that met the
// end of the file).
const FormatNode* field_for(Transfer& t, ItemKind item) {
    if (!t.active) detail::programming_error("item outside a transfer");
    if (t.reached_end) return nullptr;
    if (t.next_planned != nullptr) {
        // Every planned field is taken: the general executor goes on at the
        // end of the format.
        t.cursor.after_plan();
        detail::leave_plan(t);
    }
    for (;;) {
        const FormatStep step = t.cursor.next(true);
        switch (step.kind) {
            case FormatStep::Kind::field:
                if (!suits(step.field->kind, item)) run_time_error(Report::type_mismatch);
                return step.field;
            case FormatStep::Kind::skip:
                t.column = std::min(t.column + step.columns, far_column);
                break;
            case FormatStep::Kind::record_end:
                if (!detail::next_record(t)) return nullptr;
                break;
            case FormatStep::Kind::failed: run_time_error(step.failure);
            case FormatStep::Kind::done: return nullptr;  // not met with an item waiting
        }
    }
}

// Checks that a field of `width` at the current column lies inside the
// record.
void check_field_fits(const Transfer& t, std::size_t width) {
    const std::size_t limit = t.record_length;
    if (t.column > limit || width > limit - t.column) run_time_error(Report::record_too_large);
}

// The columns of a field of `width` at the current column of an output
// record, after checking that they lie inside it.
char* output_columns(Transfer& t, std::size_t width) {
    check_field_fits(t, width);
    char* columns = t.out + t.column;
    // Columns skipped since the last field are blanks. (The column never
    // goes back: every column before high_water was written.)
    if (t.column > t.high_water) std::fill(t.out + t.high_water, columns, blank);
    t.high_water = t.column + width;
    if (!t.out_in_place) detail::record_used_to(t, t.high_water);
    t.column += width;
    return columns;
}

// The columns of a field of `width` at the current column of an input
// record, after checking that they lie inside it.
std::string_view input_columns(Transfer& t, std::size_t width) {
    check_field_fits(t, width);
    const char* columns = t.in + t.column;
    t.column += width;
    return {columns, width};
}

// --- the fields ------------------------------------------------------------------

void int_field(Transfer& t, std::int32_t& value, std::int32_t width, std::int32_t digits) {
    if (!t.reading()) {
        write_int_field(value, width, digits, output_columns(t, static_cast<std::size_t>(width)));
        return;
    }
    const IntFieldResult got = read_int_field(input_columns(t, static_cast<std::size_t>(width)));
    if (!got) run_time_error(got.error);
    value = got.value;
}

void real_field(Transfer& t, float& value, std::int32_t width, std::int32_t digits) {
    if (!t.reading()) {
        write_real_field(value, width, digits, output_columns(t, static_cast<std::size_t>(width)));
        return;
    }
    const RealFieldResult got =
        read_real_field(input_columns(t, static_cast<std::size_t>(width)), digits);
    if (!got) run_time_error(got.error);
    value = got.value;
}

// `field_width` 0 is the item's own length.
void text_field(Transfer& t, char* text, std::size_t length, std::int32_t field_width) {
    const std::size_t width = field_width == 0 ? length : static_cast<std::size_t>(field_width);
    if (t.reading()) {
        const char* columns = input_columns(t, width).data();
        // A wide field gives its rightmost bytes; a narrow one is padded.
        if (width >= length) {
            std::memcpy(text, columns + (width - length), length);
        } else {
            std::memcpy(text, columns, width);
            std::fill(text + width, text + length, blank);
        }
        return;
    }
    char* columns = output_columns(t, width);
    // A wide field right-justifies the item; a narrow one takes its leftmost bytes.
    if (width > length) {
        std::fill(columns, columns + (width - length), blank);
        std::memcpy(columns + (width - length), text, length);
    } else {
        std::memcpy(columns, text, width);
    }
}

// --- list-directed output ------------------------------------------------------

constexpr std::size_t list_integer_width = 12;

void list_text(Transfer& t, const char* text, std::size_t length) {
    while (length > 0) {
        if (t.column == record_limit) detail::end_output_record(t);
        const std::size_t part = std::min(length, record_limit - t.column);
        detail::record_used_to(t, t.column + part);
        std::memcpy(t.out + t.column, text, part);
        t.column += part;
        t.high_water = t.column;
        text += part;
        length -= part;
    }
}

void list_integer(Transfer& t, std::int32_t value) {
    if (record_limit - t.column < list_integer_width) detail::end_output_record(t);
    detail::record_used_to(t, t.column + list_integer_width);
    write_int_field(value, static_cast<int>(list_integer_width), 1, t.out + t.column);
    t.column += list_integer_width;
    t.high_water = t.column;
}

// Every integer item that the short way below does not take.
[[gnu::noinline]] void any_int_item(Transfer& t, std::int32_t& value) {
    if (const PlannedField* planned = planned_field(t, ItemKind::integer)) {
        int_field(t, value, planned->width, planned->digits);
        return;
    }
    if (t.direction == Direction::list_write) {
        list_integer(t, value);
        return;
    }
    const FormatNode* field = field_for(t, ItemKind::integer);
    if (field == nullptr) return;
    int_field(t, value, field->width, field->digits);
}

// Every text item that the short way below does not take.
[[gnu::noinline]] void any_text_item(Transfer& t, char* text, std::size_t length) {
    if (const PlannedField* planned = planned_field(t, ItemKind::text)) {
        text_field(t, text, length, planned->width);
        return;
    }
    if (t.direction == Direction::list_write) {
        list_text(t, text, length);
        return;
    }
    const FormatNode* field = field_for(t, ItemKind::text);
    if (field == nullptr) return;
    text_field(t, text, length, field->width);
}

}  // namespace

// Integer items that the lane does not take meet a planned I field right
// at the column, inside the record, most often: as text items do.
void detail::item_int_the_long_way(std::int32_t& value) {
    Transfer& t = transfer();
    detail::close_lane(t);
    const PlannedField* planned = t.next_planned;
    if (planned != t.planned_end && planned->kind == Descriptor::i && planned->skip_before == 0) {
        const auto width = static_cast<std::size_t>(planned->width);
        if (width <= t.record_length - t.column) {
            if (t.direction == Direction::write) {
                write_int_field(value, planned->width, planned->digits, t.out + t.column);
                t.column += width;
                t.high_water = t.column;
                if (!t.out_in_place) detail::record_used_to(t, t.column);
                ++t.next_planned;
                return;
            }
            if (t.direction == Direction::read) {
                const IntFieldResult got = read_int_field({t.in + t.column, width});
                if (!got) run_time_error(got.error);
                value = got.value;
                t.column += width;
                ++t.next_planned;
                return;
            }
        }
    }
    any_int_item(t, value);
}


void item_int(const std::int32_t& value) {
    if (transfer().reading()) detail::programming_error("a read into a constant");
    std::int32_t copy = value;
    item_int(copy);
}

void item_real(float& value) {
    Transfer& t = transfer();
    detail::close_lane(t);
    if (const PlannedField* planned = planned_field(t, ItemKind::real)) {
        real_field(t, value, planned->width, planned->digits);
        return;
    }
    if (t.direction == Direction::list_write) run_time_error(Report::type_mismatch);
    const FormatNode* field = field_for(t, ItemKind::real);
    if (field == nullptr) return;
    real_field(t, value, field->width, field->digits);
}

// Text items that the lane does not take meet a planned A field right at
// the column, no wider than the item, inside the record, most often: they
// are copied here and every other goes the whole way. (In a planned
// transfer the column never stands past the record: every field before
// was checked.)
void detail::item_text_the_long_way(char* text, std::size_t length) {
    Transfer& t = transfer();
    detail::close_lane(t);
    const PlannedField* planned = t.next_planned;
    if (planned != t.planned_end && planned->kind == Descriptor::a && planned->skip_before == 0) {
        const std::size_t width = planned->width == 0 ? length : static_cast<std::size_t>(planned->width);
        if (t.direction == Direction::write && width <= length && width <= t.record_length - t.column) {
            std::memcpy(t.out + t.column, text, width);
            t.column += width;
            t.high_water = t.column;
            if (!t.out_in_place) detail::record_used_to(t, t.column);
            ++t.next_planned;
            return;
        }
        if (t.direction == Direction::read && width == length && width <= t.record_length - t.column) {
            std::memcpy(text, t.in + t.column, width);
            t.column += width;
            ++t.next_planned;
            return;
        }
    }
    any_text_item(t, text, length);
}

void detail::constant_text_the_long_way(std::string_view text) {
    if (transfer().reading()) detail::programming_error("a read into a constant");
    // A write only reads the item's bytes.
    item_text_the_long_way(const_cast<char*>(text.data()), text.size());
}

}  // namespace record_io
