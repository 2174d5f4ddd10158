// A unit connected to a file, and what the short way of the starts does
// with its buffer without a call: find the next line in the read-ahead,
// take it, see whether a record can be built in place. Internals of the
// record I/O layer, apart from layer.h only so that the starts made
// inline in the programs can reach them.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "record_io/file_handle.h"
#include "record_io/transfer_terms.h"

namespace record_io::detail {

inline constexpr char carriage_return = '\r';
inline constexpr char line_feed = '\n';
inline constexpr char ctrl_z = '\x1a';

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

// The next line of a unit that is reading, when it lies whole in the
// read-ahead as a record no longer than record_limit, with nothing in it
// that read_record treats otherwise than as a byte of the record: its
// bytes start at `bytes`; `taken` bytes of the file (its line end too)
// make it. `taken` is 0 when the line is not found so (then read_record
// reads it).
struct LineInPlace {
    char* bytes = nullptr;
    std::size_t length = 0;
    std::size_t taken = 0;
};

// The line in place once the first LF of the read-ahead is known (nullptr:
// none within the longest record and its line end).
inline LineInPlace line_ending_at(const Connection& c, const char* found) {
    if (found == nullptr) return {};  // it ends past the read-ahead, or is too long
    char* ahead = c.buffer.get() + c.read_cursor;
    // The first LF ends the record; a CR right before it is dropped, any
    // other CR is a byte of the record. A Ctrl-Z would end the record and
    // the file: read_record sees to it. (No read takes a Ctrl-Z, so the
    // first of the read-ahead is never behind the read cursor.)
    const auto line_feed_at = static_cast<std::size_t>(found - ahead);
    const bool crlf = line_feed_at > 0 && ahead[line_feed_at - 1] == carriage_return;
    const std::size_t length = crlf ? line_feed_at - 1 : line_feed_at;
    if (length > record_limit || c.ctrl_z_at < c.read_cursor + line_feed_at) return {};
    return {ahead, length, line_feed_at + 1};
}

// The first LF of a short line: among the first bytes of the read-ahead,
// searched a block at a time where the processor has the instructions for
// it, without a call. nullptr when it lies farther on or is not searched
// for so; line_in_place (layer.h) then searches the whole way.
inline const char* line_feed_nearby(const Connection& c) {
#if defined(__SSE2__)
    // Two blocks of sixteen at a time: the most lines end in the first two.
    constexpr std::size_t blocks = 32;
    constexpr std::size_t nearby = 64;
    const char* ahead = c.buffer.get() + c.read_cursor;
    // (Only whole blocks of the read-ahead: the bytes past it may never
    // have been written.)
    const std::size_t blocks_end = std::min(c.buffered - c.read_cursor, nearby) / blocks * blocks;
    const __m128i line_feeds = _mm_set1_epi8(line_feed);
    const auto line_feeds_in = [&](const char* block) {
        // (An unaligned load of sixteen bytes.)
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
        return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, line_feeds)));
    };
    for (std::size_t at = 0; at < blocks_end; at += blocks) {
        const std::uint32_t found = line_feeds_in(ahead + at) | line_feeds_in(ahead + at + 16) << 16;
        if (found != 0) return ahead + at + std::countr_zero(found);
    }
#else
    static_cast<void>(c);
#endif
    return nullptr;
}

// Takes the line that line_in_place found, as read_record would have.
inline void take_line_in_place(Connection& c, const LineInPlace& line) {
    c.read_cursor += line.taken;
    c.position += line.taken;
    c.record_truncated = false;
}

// Whether the next record of a unit can be built in its buffer: the unit
// is writing, and the buffer has room for the longest record.
inline bool builds_in_place(const Connection& c) {
    return c.writing && file_buffer_size - c.buffered >= record_limit + 2;
}

}  // namespace record_io::detail
