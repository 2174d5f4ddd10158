// The layer's state, kept in one place.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "record_io/layer.h"

namespace record_io::detail {

LayerState layer_state;
// (Apart from the rest, so that record_io.h sees them alone.)
ItemLane item_lane;
InterruptState interrupt_state;
// (Apart from layer_state, which the starts made inline see.)
ConsoleState console_state;
ReportState report_state;

namespace {

std::array<std::unique_ptr<char[]>, 4> spare_buffers;

}  // namespace

void reset_layer(os::StandardOutput kind) {
    LayerState& layer = layer_state;
    for (int unit = 0; unit < layer.units_in_use; ++unit) {
        std::unique_ptr<Connection>& connection = layer.units[static_cast<std::size_t>(unit)];
        if (!connection) continue;
        os::system().close_file(connection->file);
        connection.reset();
    }
    layer.units_in_use = 0;
    console_state.direct = kind == os::StandardOutput::character_device;
    console_state.invalid = kind == os::StandardOutput::invalid;
    console_state.buffered = 0;
    layer.transfer.active = false;
    item_lane = {};
    leave_plan(layer.transfer);
    layer.transfer.blanked = false;
    layer.plans_off = !plans_taken_at_start;
    layer.compiled_texts.clear();
    // Spare buffers stay: they hold nothing of a run.
    report_state = ReportState{};
    interrupt_state.transfer_running = false;
    interrupt_state.marks = 0;
}

void programming_error(const char* what) {
    // The process aborts whether or not the message could be written.
    (void)std::fprintf(stderr, "record I/O layer misused: %s\n", what);
    std::abort();
}

std::unique_ptr<char[]> take_buffer() {
    for (std::unique_ptr<char[]>& spare : spare_buffers) {
        if (spare) return std::move(spare);
    }
    // Not cleared: only bytes read or written are ever looked at.
    return std::make_unique_for_overwrite<char[]>(file_buffer_size);
}

void keep_buffer(std::unique_ptr<char[]> buffer) {
    for (std::unique_ptr<char[]>& spare : spare_buffers) {
        if (!spare) {
            spare = std::move(buffer);
            return;
        }
    }
}

}  // namespace record_io::detail
