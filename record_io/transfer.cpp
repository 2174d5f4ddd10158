// Transfers: one read or write of a list of items against a unit, the
// console or an internal record, laid out by a format or list-directed.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "record_io/layer.h"
#include "record_io/numeric.h"

namespace record_io {

namespace {

enum class Direction : std::uint8_t { read, write, list_write };
enum class ItemKind : std::uint8_t { integer, real, text };

struct GroupLevel {
    std::uint16_t open = 0;        // index of the group's group_open
    std::int32_t remaining = 0;    // passes still to run, this one included
    std::uint64_t fields_at_pass_start = 0;
    std::size_t column_at_pass_start = 0;
};

// Where the executor stands in the format.
struct FormatCursor {
    const Format* format = nullptr;
    std::uint16_t next = 0;        // node to process next
    std::int32_t repeats_left = 0; // of the field at `next`; 0 before it starts
    std::array<GroupLevel, max_format_nodes> groups{};
    std::size_t depth = 0;
    bool field_seen = false;       // since the start or the last reversion
    std::uint64_t fields_taken = 0;
};

struct Transfer {
    bool active = false;
    Direction direction = Direction::read;
    detail::Connection* connection = nullptr;  // null for the console and internal records
    bool to_console = false;
    char* internal = nullptr;
    std::size_t internal_length = 0;
    int records_ended = 0;
    bool want_end = false;
    bool reached_end = false;

    FormatCursor cursor;

    detail::Record record{};
    // Every byte of `record` from here on is a blank, so that a new output
    // record or a short input record is blanked only as far as needed. At
    // first nothing is known to be blank.
    std::size_t blank_from = record_limit;
    std::size_t record_length = 0;  // input: bytes readable; output: the record limit
    std::size_t column = 0;         // next column, counted from 0
    std::size_t high_water = 0;     // output: columns written so far
};

Transfer transfer;

// Run-time format texts compiled lately and what they compiled to, in a
// small table found by a hash of their first bytes. Programs build a text
// anew for every record, most often one of a few dozen ("(a" n ")" for
// every line length), so each one is compiled once. A text that fails to
// compile is never kept; when the table is three quarters full it is
// emptied and fills again. Texts longer than any the programs build are
// compiled every time.
constexpr std::size_t compiled_text_slots = 128;
constexpr std::size_t most_compiled_texts = compiled_text_slots / 4 * 3;
constexpr std::size_t longest_kept_text = 80;

// A slot holds a text while its format is there. (An empty optional keeps
// the whole table zero, so it takes no room in the program file and no
// memory until a slot is used.)
struct CompiledText {
    std::uint64_t head = 0;  // the first eight bytes, told apart first
    std::array<char, longest_kept_text> text{};
    std::size_t size = 0;
    std::optional<Format> format;
};

std::array<CompiledText, compiled_text_slots> compiled_texts;
std::size_t compiled_text_count = 0;
Format uncached_format;

volatile std::sig_atomic_t transfer_running = 0;
volatile std::sig_atomic_t interrupt_mark = 0;

[[noreturn]] void programming_error(const char* what) {
    std::fprintf(stderr, "record I/O layer misused: %s\n", what);
    std::abort();
}

bool reading() { return transfer.direction == Direction::read; }

// --- records ---------------------------------------------------------------

// Notes that the record's bytes before `end` may no longer be blanks.
void record_used_to(std::size_t end) { transfer.blank_from = std::max(transfer.blank_from, end); }

void start_output_record() {
    std::fill_n(transfer.record.begin(), transfer.blank_from, blank);
    transfer.blank_from = 0;
    transfer.column = 0;
    transfer.high_water = 0;
}

void end_output_record() {
    if (transfer.internal != nullptr) {
        if (++transfer.records_ended > 1) run_time_error(Report::internal_file_full);
        std::memcpy(transfer.internal, transfer.record.data(), transfer.internal_length);
    } else if (transfer.to_console) {
        detail::console_write_record(transfer.record.data(), transfer.high_water);
    } else {
        detail::write_record(*transfer.connection, transfer.record.data(), transfer.high_water);
    }
    start_output_record();
}

// Reads the next input record, padded with blanks. At the end of the file
// the transfer stops: the end branch when the caller asked for one,
// otherwise the run ends.
bool next_input_record() {
    transfer.column = 0;
    if (transfer.internal != nullptr) {
        if (transfer.records_ended++ == 0) {
            record_used_to(transfer.internal_length);
            std::memcpy(transfer.record.data(), transfer.internal, transfer.internal_length);
            transfer.record_length = transfer.internal_length;
            return true;
        }
    } else {
        // The read stores an unknown number of bytes until it has finished.
        const std::size_t blank_before = transfer.blank_from;
        transfer.blank_from = record_limit;
        std::size_t length = 0;
        if (detail::read_record(*transfer.connection, transfer.record, length)) {
            if (blank_before > length) {
                std::fill_n(transfer.record.begin() + static_cast<std::ptrdiff_t>(length),
                            blank_before - length, blank);
            }
            transfer.blank_from = length;
            transfer.record_length = record_limit;
            return true;
        }
    }
    if (!transfer.want_end) {
        run_time_error(Report::system_file_error, os::cause_text(os::Cause::end_of_file));
    }
    transfer.reached_end = true;
    return false;
}

// --- the format executor -----------------------------------------------------

// Columns beyond every record; a skip never takes the column further.
constexpr std::size_t far_column = std::size_t{1} << 30;

void skip_columns(std::int32_t count) {
    transfer.column = std::min(transfer.column + static_cast<std::size_t>(count), far_column);
}

void skip_columns_repeatedly(std::size_t count, std::int32_t times) {
    if (count == 0) return;
    const auto passes = static_cast<std::size_t>(times);
    transfer.column = (far_column - transfer.column) / count < passes
                          ? far_column
                          : transfer.column + count * passes;
}

// Ends the current record at the end of the format and goes back to the
// reversion point. False when a read met the end of the file there.
bool revert() {
    FormatCursor& cur = transfer.cursor;
    if (!cur.field_seen) run_time_error(Report::missing_repeatable);
    if (reading()) {
        if (!next_input_record()) return false;
    } else {
        end_output_record();
    }
    cur.next = cur.format->reversion_point;
    cur.repeats_left = 0;
    cur.depth = 0;
    cur.field_seen = false;
    return true;
}

bool is_field(Descriptor kind) {
    return kind == Descriptor::a || kind == Descriptor::i || kind == Descriptor::f;
}

// Takes one pass of the field descriptor at the cursor.
const FormatNode* take_field(const FormatNode& node) {
    FormatCursor& cur = transfer.cursor;
    if (cur.repeats_left == 0) cur.repeats_left = node.repeat;
    cur.field_seen = true;
    ++cur.fields_taken;
    if (--cur.repeats_left == 0) ++cur.next;
    return &node;
}

// Processes the format up to the next field descriptor and returns it, or
// nullptr when processing ends: no item waiting at a field or at the end of
// the format, or a read that met the end of the file.
const FormatNode* walk_to_field(bool item_waiting) {
    FormatCursor& cur = transfer.cursor;
    const Format& format = *cur.format;
    for (;;) {
        if (cur.next == format.count) {
            if (!item_waiting || !revert()) return nullptr;
            continue;
        }
        const FormatNode& node = format.nodes[cur.next];
        switch (node.kind) {
            case Descriptor::group_open:
                cur.groups[cur.depth++] = {cur.next, node.repeat, cur.fields_taken, transfer.column};
                ++cur.next;
                break;
            case Descriptor::group_close: {
                GroupLevel& level = cur.groups[cur.depth - 1];
                if (--level.remaining > 0 && cur.fields_taken == level.fields_at_pass_start) {
                    // A pass without a field: every pass left would only skip
                    // the same columns again, so they are done at once.
                    skip_columns_repeatedly(transfer.column - level.column_at_pass_start,
                                            level.remaining);
                    level.remaining = 0;
                }
                if (level.remaining > 0) {
                    cur.next = static_cast<std::uint16_t>(level.open + 1);
                    level.fields_at_pass_start = cur.fields_taken;
                    level.column_at_pass_start = transfer.column;
                } else {
                    --cur.depth;
                    ++cur.next;
                }
                break;
            }
            case Descriptor::x:
                skip_columns(node.width);
                ++cur.next;
                break;
            case Descriptor::a:
            case Descriptor::i:
            case Descriptor::f:
                if (!item_waiting) return nullptr;
                return take_field(node);
        }
    }
}

// As walk_to_field; most items meet their field descriptor right at the
// cursor, which is told apart first.
const FormatNode* next_field(bool item_waiting) {
    const FormatCursor& cur = transfer.cursor;
    if (item_waiting && cur.next < cur.format->count) {
        const FormatNode& node = cur.format->nodes[cur.next];
        if (is_field(node.kind)) return take_field(node);
    }
    return walk_to_field(item_waiting);
}

// The columns of a field of `width` at the current column, after checking
// that they lie inside the record.
char* field_columns(std::size_t width) {
    const std::size_t limit = transfer.record_length;
    if (transfer.column > limit || width > limit - transfer.column) {
        run_time_error(Report::record_too_large);
    }
    char* columns = transfer.record.data() + transfer.column;
    transfer.column += width;
    if (!reading()) {
        transfer.high_water = std::max(transfer.high_water, transfer.column);
        record_used_to(transfer.column);
    }
    return columns;
}

bool suits(Descriptor kind, ItemKind item) {
    switch (kind) {
        case Descriptor::a: return item == ItemKind::text;
        case Descriptor::i: return item == ItemKind::integer;
        case Descriptor::f: return item == ItemKind::real;
        default: return false;
    }
}

// The field descriptor for the next item, or nullptr when the item is not
// transferred (a read that met the end of the file).
const FormatNode* field_for(ItemKind item) {
    if (!transfer.active) programming_error("item outside a transfer");
    if (transfer.reached_end) return nullptr;
    const FormatNode* field = next_field(true);
    if (field == nullptr) return nullptr;
    if (!suits(field->kind, item)) run_time_error(Report::type_mismatch);
    return field;
}

std::size_t width_of(const FormatNode& field) { return static_cast<std::size_t>(field.width); }

// --- list-directed output ------------------------------------------------------

constexpr std::size_t list_integer_width = 12;

void list_text(const char* text, std::size_t length) {
    while (length > 0) {
        if (transfer.column == record_limit) end_output_record();
        const std::size_t part = std::min(length, record_limit - transfer.column);
        record_used_to(transfer.column + part);
        std::memcpy(transfer.record.data() + transfer.column, text, part);
        transfer.column += part;
        transfer.high_water = transfer.column;
        text += part;
        length -= part;
    }
}

void list_integer(std::int32_t value) {
    if (record_limit - transfer.column < list_integer_width) end_output_record();
    record_used_to(transfer.column + list_integer_width);
    write_int_field(value, static_cast<int>(list_integer_width), 1,
                    transfer.record.data() + transfer.column);
    transfer.column += list_integer_width;
    transfer.high_water = transfer.column;
}

// --- starting and finishing ----------------------------------------------------

void begin(Target target, Direction direction, bool want_end) {
    if (transfer.active) programming_error("a transfer started inside another");
    transfer.direction = direction;
    transfer.want_end = want_end;
    transfer.reached_end = false;
    transfer.records_ended = 0;
    transfer.connection = nullptr;
    transfer.internal = nullptr;
    transfer.to_console = target.is_console();
    if (target.is_internal()) {
        if (target.length() > record_limit) programming_error("internal record too long");
        transfer.internal = target.record();
        transfer.internal_length = target.length();
    } else if (!target.is_console()) {
        transfer.connection = &detail::connection_of(target.unit());
    }
    if (transfer.to_console && direction == Direction::read) {
        programming_error("the console is not read");
    }
    transfer.active = true;
    transfer_running = 1;
}

// The first eight bytes of a text, where the texts of one program differ.
std::uint64_t head_of(std::string_view text) {
    std::uint64_t head = 0;
    if (!text.empty()) std::memcpy(&head, text.data(), std::min(text.size(), sizeof head));
    return head;
}

// Where the search for a text starts: a hash of its head.
std::size_t first_slot(std::uint64_t head) {
    static_assert(compiled_text_slots == 128, "the top seven bits of the hash pick the slot");
    return static_cast<std::size_t>((head * 0x9e3779b97f4a7c15u) >> 57);
}

std::size_t next_slot(std::size_t slot) { return (slot + 1) % compiled_text_slots; }

// The compiled form of a run-time format text.
const Format& compiled_text(std::string_view text) {
    if (text.size() > longest_kept_text) {
        const Report failure = compile_format_text(text, uncached_format);
        if (failure != Report::none) run_time_error(failure);
        return uncached_format;
    }
    const std::uint64_t head = head_of(text);
    std::size_t slot = first_slot(head);
    for (; compiled_texts[slot].format; slot = next_slot(slot)) {
        const CompiledText& kept = compiled_texts[slot];
        if (kept.head == head && text == std::string_view(kept.text.data(), kept.size)) {
            return *kept.format;
        }
    }
    if (compiled_text_count == most_compiled_texts) {
        for (CompiledText& kept : compiled_texts) kept.format.reset();
        compiled_text_count = 0;
        slot = first_slot(head);
    }
    CompiledText& entry = compiled_texts[slot];
    const Report failure = compile_format_text(text, entry.format.emplace());
    if (failure != Report::none) {
        entry.format.reset();
        run_time_error(failure);
    }
    entry.head = head;
    std::copy(text.begin(), text.end(), entry.text.begin());
    entry.size = text.size();
    ++compiled_text_count;
    return *entry.format;
}

void use_format(FormatArg format) {
    FormatCursor& cur = transfer.cursor;
    cur.format = format.fixed() != nullptr ? format.fixed() : &compiled_text(format.text());
    cur.next = 0;
    cur.repeats_left = 0;
    cur.depth = 0;  // the group levels above it are stale and never read
    cur.field_seen = false;
}

void begin_output(Direction direction) {
    if (transfer.connection != nullptr && transfer.connection->read_only) {
        run_time_error(Report::not_consistent);
    }
    transfer.record_length =
        transfer.internal != nullptr ? transfer.internal_length : record_limit;
    if (direction == Direction::list_write) transfer.record_length = record_limit;
    start_output_record();
}

}  // namespace

void start_read(Target target, FormatArg format, bool want_end) {
    begin(target, Direction::read, want_end);
    use_format(format);
    if (transfer.connection != nullptr && transfer.connection->at_end) {
        run_time_error(Report::past_end_of_file);
    }
    next_input_record();
}

void start_write(Target target, FormatArg format) {
    begin(target, Direction::write, false);
    use_format(format);
    begin_output(Direction::write);
}

void start_list_write(Target target) {
    begin(target, Direction::list_write, false);
    begin_output(Direction::list_write);
}

void item_int(std::int32_t& value) {
    if (transfer.direction == Direction::list_write) {
        list_integer(value);
        return;
    }
    const FormatNode* field = field_for(ItemKind::integer);
    if (field == nullptr) return;
    char* columns = field_columns(width_of(*field));
    if (!reading()) {
        write_int_field(value, field->width, field->digits, columns);
        return;
    }
    const IntFieldResult got = read_int_field({columns, width_of(*field)});
    if (!got) run_time_error(got.error);
    value = got.value;
}

void item_int(const std::int32_t& value) {
    if (reading()) programming_error("a read into a constant");
    std::int32_t copy = value;
    item_int(copy);
}

void item_real(float& value) {
    if (transfer.direction == Direction::list_write) run_time_error(Report::type_mismatch);
    const FormatNode* field = field_for(ItemKind::real);
    if (field == nullptr) return;
    char* columns = field_columns(width_of(*field));
    if (!reading()) {
        write_real_field(value, field->width, field->digits, columns);
        return;
    }
    const RealFieldResult got = read_real_field({columns, width_of(*field)}, field->digits);
    if (!got) run_time_error(got.error);
    value = got.value;
}

void item_text(char* text, std::size_t length) {
    if (transfer.direction == Direction::list_write) {
        list_text(text, length);
        return;
    }
    const FormatNode* field = field_for(ItemKind::text);
    if (field == nullptr) return;
    const std::size_t width = field->width == 0 ? length : width_of(*field);
    char* columns = field_columns(width);
    if (reading()) {
        // A wide field gives its rightmost bytes; a narrow one is padded.
        if (width >= length) {
            std::memcpy(text, columns + (width - length), length);
        } else {
            std::memcpy(text, columns, width);
            std::fill(text + width, text + length, blank);
        }
        return;
    }
    // A wide field right-justifies the item; a narrow one takes its leftmost bytes.
    if (width > length) {
        std::fill(columns, columns + (width - length), blank);
        std::memcpy(columns + (width - length), text, length);
    } else {
        std::memcpy(columns, text, width);
    }
}

void item_text(std::string_view text) {
    if (reading()) programming_error("a read into a constant");
    // A write only reads the item's bytes.
    item_text(const_cast<char*>(text.data()), text.size());
}

TransferEnd finish_transfer() {
    if (!transfer.active) programming_error("finish outside a transfer");
    const FormatCursor& cur = transfer.cursor;
    if (transfer.direction != Direction::list_write && !transfer.reached_end &&
        cur.next < cur.format->count) {
        walk_to_field(false);  // the skips after the last field
    }
    if (!reading()) end_output_record();
    transfer.active = false;
    transfer_running = 0;
    if (interrupt_mark != 0) {
        interrupt_mark = 0;
        run_time_error(Report::interrupted);
    }
    return transfer.reached_end ? TransferEnd::end_of_file : TransferEnd::ok;
}

namespace detail {

void on_interrupt() {
    if (transfer_running != 0) interrupt_mark = 1;
}

// A run-time error abandons the transfer in progress.
void abandon_transfer() {
    transfer.active = false;
    transfer_running = 0;
}

}  // namespace detail

}  // namespace record_io
