// The state of the transfer in progress that the short ways of
// record_io.h see: the item lane and the interrupt marks. Internals of the
// record I/O layer, apart from layer.h only so that the inline items and
// the end of a transfer can reach them without a call.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "record_io/format.h"

namespace record_io::detail {

// The fields of a planned transfer that its items take right here, without
// a call into the layer, as a character macro of a C library takes room in
// its stream's buffer: the planned fields from `next` on, each at the
// column after the last, and the record's columns from the next one on.
// The layer opens the lane at the start of a planned transfer whose
// planned fields all lie inside its record, and closes it when an item
// goes the long way, when the transfer finishes and when it fails; while
// it is open, the lane alone knows where the transfer stands.
struct ItemLane {
    // A field that no item takes: the lane is closed.
    static constexpr PlannedField closed{};

    const PlannedField* next = &closed;  // at the end of the plan: one no item takes
    bool reading = false;
    // The transfer started in its lane (Transfer::lane_only) and owes
    // nothing but the end of its record, which a write builds at
    // `buffer`[*buffered] on: finish_transfer ends it here.
    bool ends_here = false;
    // (Apart from `next`: an item moves both on, and two words side by
    // side may be moved as one vector, which a load of one of them right
    // after must wait for.)
    char* columns = nullptr;  // of the input record read, or the output record built
    char* buffer = nullptr;
    std::size_t* buffered = nullptr;

    bool open() const { return next != &closed; }
    void close() {
        next = &closed;
        ends_here = false;
    }
};
extern ItemLane item_lane;

// Where a run stands for the interrupt handler, which runs outside the
// program's flow but never beside it: the flow is held still between two
// of its instructions while the handler runs (a POSIX signal handler; on
// Windows a thread of its own that holds the flow's thread suspended
// meanwhile, see os.h). So each side only reads and writes lock-free
// atomics in place, no locked instruction is needed for a transfer, and
// the handler finds the flow's accesses in program order:
// - the flow sets transfer_running at the start of a transfer, clears it
//   at the end and then looks at key_pressed;
// - a key press sets key_pressed only while transfer_running is set.
// A press before the end is reported at the end; a press after it finds
// no transfer running and has no effect. None is marked between the end
// of a transfer and the test of the mark, where it would be reported
// after a later transfer, or never.
struct InterruptState {
    std::atomic<bool> transfer_running{false};  // written by the flow only
    // What the handler marked, a bit each, so that the end of a transfer
    // looks at both at once. Written by the handler only; never cleared in
    // a run.
    static constexpr std::uint8_t key_pressed = 1;
    // A request to stop, whenever it came: the end of the next transfer
    // reports it.
    static constexpr std::uint8_t stop = 2;
    std::atomic<std::uint8_t> marks{0};
    static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<std::uint8_t>::is_always_lock_free,
                  "the interrupt handler may only touch lock-free atomics");

    // (In the handler: a second interrupt may come while it runs.)
    void mark(std::uint8_t what) { marks.fetch_or(what, std::memory_order_relaxed); }

    // (The handler sees the flow's accesses in the order the program makes
    // them: the signal fences keep the compiler from moving them.)
    void transfer_started() {
        transfer_running.store(true, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
    }
    // Whether the run is to end now that the transfer has ended.
    bool marked_at_transfer_end() {
        std::atomic_signal_fence(std::memory_order_seq_cst);
        transfer_running.store(false, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        return marked();
    }
    bool marked() const { return marks.load(std::memory_order_relaxed) != 0; }
};
extern InterruptState interrupt_state;

}  // namespace record_io::detail
