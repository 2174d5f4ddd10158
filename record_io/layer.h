// Internals shared by the sources of the record I/O layer; not for callers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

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
    bool writing = false;               // the buffer holds output
    bool cut_done = false;              // old content beyond the first record is gone
    bool at_end = false;                // a read met the end of the file
    bool record_truncated = false;      // the last line read was longer than a record
};

using Record = std::array<char, record_limit>;

// The connection of `unit`, after checking the number; raises when the unit
// is not connected.
Connection& connection_of(int unit);

// Reads the next line into `record`; returns false at the end of the file
// (and sets at_end). `length` receives the bytes taken, at most record_limit.
bool read_record(Connection& connection, Record& record, std::size_t& length);

// Appends one record (its bytes, then CR LF) to the file.
void write_record(Connection& connection, const char* bytes, std::size_t length);

// The console unit.
void console_write_record(const char* bytes, std::size_t length);
// Writes what the console buffer holds; returns the failure, if any.
os::Cause console_flush();
void console_reset(os::StandardOutput kind);
bool console_known_invalid();

// Writes one report line where reports go, without ending the run.
void write_report(Report report, std::string_view cause);

// The keyboard interrupt mark: set only while a transfer runs.
void on_interrupt();
// Forgets the transfer in progress when a run-time error ends the run.
void abandon_transfer();

}  // namespace record_io::detail
