// A small program on the record I/O layer for tests that need a process of
// their own: signals, users, and what standard output is.
//   layer_probe write FILE N   writes N records to FILE, then a console record
//   layer_probe spin FILE      writes records to FILE until interrupted
//   layer_probe console N      writes N console records, then ends
//   layer_probe starve FILE N  writes N records to FILE, then opens another
//                              unit with every allocation failing
//   layer_probe pause FILE GO  writes record 1 to FILE, makes ready.txt, waits
//                              outside any transfer until the file GO exists,
//                              then writes record 2 and a console record
//   layer_probe endless FILE   makes ready.txt, then reads a record of FILE
//   layer_probe chatty FILE N  N times a console record, then a record to FILE
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>

#include "record_io/record_io.h"

using namespace record_io;

namespace {
std::atomic<bool> allocations_fail{false};
}  // namespace

// Every allocation of the probe passes here, so that it can be made to fail.
void* operator new(std::size_t size) {
    if (!allocations_fail.load()) {
        if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    }
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

void write_numbered_record(std::int32_t number, int unit) {
    start_write(unit, FormatText{"(a7,i8)"});
    item_text("record ");
    item_int(number);
    finish_transfer();
}

void write_numbered_records(int count, int unit = 12) {
    for (std::int32_t i = 1; count < 0 || i <= count; ++i) write_numbered_record(i, unit);
}

// ready.txt, with one record, tells the test that the handlers are in place.
void mark_ready() {
    open_unit(13, "ready.txt");
    start_write(13, FormatText{"(a5)"});
    item_text("ready");
    finish_transfer();
    close_unit(13);
}

void say(std::string_view message) {
    start_list_write(console);
    item_text(message);
    finish_transfer();
}

}  // namespace

int main(int argc, char** argv) {
    start_program();
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "write" && argc == 4) {
        open_unit(12, argv[2]);
        write_numbered_records(std::atoi(argv[3]));
        say("written");
    } else if (mode == "spin" && argc == 3) {
        open_unit(12, argv[2]);
        say("spinning");
        write_numbered_records(-1);
    } else if (mode == "starve" && argc == 4) {
        open_unit(11, argv[2]);
        write_numbered_records(std::atoi(argv[3]), 11);
        allocations_fail = true;
        open_unit(12, "never.txt");
    } else if (mode == "pause" && argc == 4) {
        open_unit(12, argv[2]);
        write_numbered_record(1, 12);
        mark_ready();
        while (!std::filesystem::exists(argv[3])) {
        }
        write_numbered_record(2, 12);
        say("written");
    } else if (mode == "endless" && argc == 3) {
        mark_ready();
        open_unit(11, argv[2]);
        Text<80> line;
        start_read(11, FormatText{"(a80)"});
        item_text(line);
        finish_transfer();
        say("read");
    } else if (mode == "chatty" && argc == 4) {
        open_unit(12, argv[2]);
        for (std::int32_t i = 1; i <= std::atoi(argv[3]); ++i) {
            say("console record");
            write_numbered_record(i, 12);
        }
    } else if (mode == "console" && argc == 3) {
        for (int i = 0; i < std::atoi(argv[2]); ++i) say("console record");
    }
    program_end();
}
