// Units and the files connected to them: opening, closing, cutting a file
// into records and writing records; and the console unit.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>

#include "record_io/layer.h"
#include "record_io/record_io.h"

namespace record_io {

namespace detail {

namespace {

std::unique_ptr<Connection>& unit_slot(int unit) {
    return layer().units[static_cast<std::size_t>(unit)];
}

void check_unit_number(int unit) {
    if (unit < 0) run_time_error(Report::unit_invalid);
    if (unit > highest_unit) run_time_error(Report::unit_does_not_exist);
}

std::string_view trimmed(std::string_view name) {
    const auto first = name.find_first_not_of(blank);
    if (first == std::string_view::npos) return {};
    const auto last = name.find_last_not_of(blank);
    return name.substr(first, last - first + 1);
}

[[noreturn]] void file_error(os::Cause cause) {
    run_time_error(Report::system_file_error, os::cause_text(cause));
}

// --- reading ---------------------------------------------------------------

// Next byte of the file without taking it; false at the physical end.
bool peek_byte(Connection& c, char& byte) {
    if (c.read_cursor == c.buffered) {
        const std::uint64_t next = c.position;
        const os::IoResult got =
            os::system().read_file(c.file, next, c.buffer.get(), file_buffer_size);
        if (got.error != os::Cause::none) file_error(got.error);
        c.buffered = got.count;
        c.read_cursor = 0;
        const void* ctrl_z_found = std::memchr(c.buffer.get(), ctrl_z, got.count);
        c.ctrl_z_at = ctrl_z_found == nullptr
                          ? got.count
                          : static_cast<std::size_t>(static_cast<const char*>(ctrl_z_found) - c.buffer.get());
        if (got.count == 0) return false;
    }
    byte = c.buffer[c.read_cursor];
    return true;
}

void take_byte(Connection& c) {
    ++c.read_cursor;
    ++c.position;
}

// Skips the rest of a line that did not fit its record, up to and including
// its LF. A Ctrl-Z stays where it is: it ends the file for later reads.
// A line may have no end (a link to /dev/zero): the interrupt mark is
// looked at whenever the buffer is refilled, so that Ctrl+C ends the read.
void skip_rest_of_line(Connection& c) {
    char byte = 0;
    for (;;) {
        if (c.read_cursor == c.buffered && interrupt_state.marked()) {
            run_time_error(Report::interrupted);
        }
        if (!peek_byte(c, byte) || byte == ctrl_z) return;
        take_byte(c);
        if (byte == line_feed) return;
    }
}

// Output pending in the buffer goes out before the unit is read.
void leave_writing(Connection& c);

// Takes the ordinary bytes that wait in the read-ahead into the record, as
// many as it still holds: every byte before the first LF, CR or Ctrl-Z,
// the bytes that end a record or may.
void take_ordinary_bytes(Connection& c, Record& record, std::size_t& length) {
    const char* ahead = c.buffer.get() + c.read_cursor;
    std::size_t count = std::min(c.buffered - c.read_cursor, record_limit - length);
    for (const char control : {line_feed, carriage_return, ctrl_z}) {
        if (const void* found = std::memchr(ahead, control, count)) {
            count = static_cast<std::size_t>(static_cast<const char*>(found) - ahead);
        }
    }
    std::memcpy(record.data() + length, ahead, count);
    length += count;
    c.read_cursor += count;
    c.position += count;
}

}  // namespace

bool read_record(Connection& c, Record& record, std::size_t& length) {
    leave_writing(c);
    length = 0;
    char byte = 0;
    c.record_truncated = false;
    if (!peek_byte(c, byte) || byte == ctrl_z) {
        c.at_end = true;
        return false;
    }
    for (;;) {
        take_ordinary_bytes(c, record, length);
        if (!peek_byte(c, byte)) break;
        if (byte == ctrl_z) break;  // never taken: every later read meets the end
        take_byte(c);
        if (byte == line_feed) break;
        if (byte == carriage_return) {
            char next = 0;
            if (!peek_byte(c, next)) break;  // a CR as the last byte of the file is dropped
            if (next == line_feed) {
                take_byte(c);
                break;
            }
        }
        if (length == record_limit) {
            c.record_truncated = true;
            skip_rest_of_line(c);
            break;
        }
        record[length++] = byte;
    }
    return true;
}

LineInPlace line_in_place(const Connection& c) {
    const char* ahead = c.buffer.get() + c.read_cursor;
    const std::size_t waiting = c.buffered - c.read_cursor;
    // The longest record and its CR LF.
    const void* found = std::memchr(ahead, line_feed, std::min(waiting, record_limit + 2));
    return line_ending_at(c, static_cast<const char*>(found));
}

// --- writing ---------------------------------------------------------------

namespace {

// Writes the whole records waiting in the buffer. After a failure the file
// is cut back to the end of the last whole record that reached it, so that
// it never ends inside a record; the records that did not reach it are
// dropped. When that cut fails too, it is owed: tried again when the unit
// is closed.
os::Cause write_pending(Connection& c) {
    const std::size_t size = c.buffered;
    c.buffered = 0;
    if (size == 0) return os::Cause::none;
    const os::IoResult put = os::system().write_file(c.file, c.position, c.buffer.get(), size);
    if (put.error != os::Cause::none) {
        const std::string_view written(c.buffer.get(), put.count);
        const auto last_line_end = written.rfind(line_feed);
        const std::size_t whole = last_line_end == std::string_view::npos ? 0 : last_line_end + 1;
        c.position += whole;
        c.cut_owed = os::system().cut_file(c.file, c.position) != os::Cause::none;
        return put.error;
    }
    c.position += size;
    return os::Cause::none;
}

void flush_output(Connection& c) {
    const os::Cause failure = write_pending(c);
    if (failure != os::Cause::none) file_error(failure);
}

void leave_writing(Connection& c) {
    if (!c.writing) return;
    flush_output(c);
    c.writing = false;
}

// The first record written through a unit takes the place of the file's
// old content from its position on.
void enter_writing(Connection& c) {
    if (c.writing) return;
    c.buffered = 0;
    c.read_cursor = 0;
    c.writing = true;
    if (!c.cut_done) {
        const os::Cause cut = os::system().cut_file(c.file, c.position);
        if (cut != os::Cause::none) file_error(cut);
        c.cut_done = true;
    }
}

}  // namespace

void write_record(Connection& c, const char* bytes, std::size_t length) {
    if (c.read_only) run_time_error(Report::not_consistent);
    enter_writing(c);
    const std::size_t size = length + 2;
    if (c.buffered + size > file_buffer_size) flush_output(c);
    char* out = c.buffer.get() + c.buffered;
    std::memcpy(out, bytes, length);
    out[length] = carriage_return;
    out[length + 1] = line_feed;
    c.buffered += size;
}

[[noreturn]] Connection& unconnected_unit(int unit) {
    check_unit_number(unit);
    run_time_error(Report::unit_does_not_exist);
}

// --- the console -------------------------------------------------------------

namespace {

void console_put(const char* bytes, std::size_t size) {
    const os::IoResult put = os::system().write_standard_output(bytes, size);
    if (put.error != os::Cause::none) file_error(put.error);
}

void console_append(const char* bytes, std::size_t size) {
    while (size > 0) {
        const std::size_t room = console_buffer_size - console_state.buffered;
        const std::size_t part = std::min(room, size);
        std::memcpy(console_state.buffer.data() + console_state.buffered, bytes, part);
        console_state.buffered += part;
        bytes += part;
        size -= part;
        if (console_state.buffered == console_buffer_size) {
            console_state.buffered = 0;
            console_put(console_state.buffer.data(), console_buffer_size);
        }
    }
}

}  // namespace

void console_write_record(const char* bytes, std::size_t length) {
    if (console_state.direct) {
        // Shown as soon as the record ends: one write of the record and its CR LF.
        // Anything else, a handle that is not valid too, is no character
        // device: its records go through the buffer.
        std::array<char, record_limit + 2> line{};
        std::memcpy(line.data(), bytes, length);
        line[length] = carriage_return;
        line[length + 1] = line_feed;
        console_put(line.data(), length + 2);
        return;
    }
    console_append(bytes, length);
    console_append("\r\n", 2);
}

os::Cause console_flush() {
    const std::size_t size = console_state.buffered;
    console_state.buffered = 0;
    if (size == 0) return os::Cause::none;
    return os::system().write_standard_output(console_state.buffer.data(), size).error;
}

bool console_known_invalid() { return console_state.invalid; }

// --- closing -----------------------------------------------------------------

namespace {

// Disconnects the unit first, so that a failure reported from here never
// meets the same connection again.
os::Cause disconnect(int unit) {
    std::unique_ptr<Connection> c = std::move(unit_slot(unit));
    if (!c) return os::Cause::none;
    os::Cause failure = c->writing ? write_pending(*c) : os::Cause::none;
    if (c->cut_owed) {
        const os::Cause cut = os::system().cut_file(c->file, c->position);
        if (failure == os::Cause::none) failure = cut;
    }
    const os::Cause closed = os::system().close_file(c->file);
    keep_buffer(std::move(c->buffer));
    return failure != os::Cause::none ? failure : closed;
}

}  // namespace

}  // namespace detail

void open_unit(int unit, std::string_view name) {
    using namespace detail;
    if (transfer_in_progress()) programming_error("a unit opened during a transfer");
    check_unit_number(unit);
    close_unit(unit);  // a unit still connected is closed before it is reused
    const std::string_view file_name = trimmed(name);
    std::unique_ptr<Connection> c;
    try {
        c = std::make_unique<Connection>();
        c->name = std::string(file_name);
        c->buffer = take_buffer();
    } catch (const std::bad_alloc&) {
        run_time_error(Report::out_of_memory);
    }
    const os::OpenResult opened = os::system().open_file(file_name);
    if (opened.error != os::Cause::none) file_error(opened.error);
    c->unit = unit;
    c->existed = opened.existed;
    // A file made by the open is empty: there is nothing to cut.
    c->cut_done = !opened.existed;
    c->read_only = opened.read_only;
    c->file = opened.handle;
    unit_slot(unit) = std::move(c);
    layer().units_in_use = std::max(layer().units_in_use, unit + 1);
}

void close_unit(int unit) {
    // The transfer may be using the connection.
    if (detail::transfer_in_progress()) detail::programming_error("a unit closed during a transfer");
    detail::check_unit_number(unit);
    const os::Cause failure = detail::disconnect(unit);
    if (failure != os::Cause::none) detail::file_error(failure);
}

void close_all_units() {
    for (int unit = 0; unit < detail::layer().units_in_use; ++unit) {
        const os::Cause failure = detail::disconnect(unit);
        if (failure != os::Cause::none) {
            detail::write_report(Report::system_file_error, os::cause_text(failure));
        }
    }
}

}  // namespace record_io
