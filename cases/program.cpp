/*
 * Wraps a program's phases between the start and the end of the record I/O layer. A lone help or
 * version argument is answered after the start and ends the run there, so the phases never begin.
 * Console messages pass through say, one record each.
 */
#include "cases/program.h"

#include <string>

#include "record_io/record_io.h"

namespace cases {

namespace {

// One console record per line of `text`.
void say_lines(std::string_view text) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        say(text.substr(0, end));
        // The last line needs no newline after it; a text that ends in one gives no extra empty
        // record.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

// Prints `usage` or the version and ends the program when asked to;
// returns otherwise.
void answer_help_or_version(int argc, const char* const* argv, std::string_view program,
                            std::string_view usage) {
    // argc counts the program name too, so 2 means exactly one argument.
    if (argc != 2) return;
    const std::string_view argument = argv[1];
    if (argument == "--help" || argument == "-h") {
        say_lines(usage);
    } else if (argument == "--version") {
        say(std::string(program) + " " + STUDY_VERSION);
    } else {
        return;
    }
    record_io::program_end();
}

}  // namespace

void say(std::string_view text) {
    record_io::start_list_write(record_io::console);
    record_io::item_text(text);
    record_io::finish_transfer();
}

void run_program(int argc, const char* const* argv, std::string_view program,
                 std::string_view usage, void (*phases)()) {
    record_io::start_program();
    answer_help_or_version(argc, argv, program, usage);
    phases();
    record_io::program_end();
}

}  // namespace cases
