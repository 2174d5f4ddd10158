// The operating-system seam of study for its own console: whether standard
// output is a terminal, and how wide it is; how names of files are read
// from text and shown as text; how a line of the platform's console
// programs ends. One source per platform.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace study::console {

// True when standard output is a terminal (a console on Windows), where a
// status line may be redrawn in place.
bool output_is_terminal();

// The width of that terminal in columns; 80 when it cannot be told.
int terminal_width();

// True when standard output is a pipe whose reader has gone (study run |
// head): what was not written there was not wanted.
bool output_reader_gone();

// Makes every name that becomes a std::filesystem::path from text (from
// the command line, the case list) read as characters of the code page the
// command line comes in and the console shows (Shift_JIS on a Japanese
// Windows), not byte by byte. On POSIX a name is its bytes: nothing to do.
// Called once, before any name is read.
void read_names_in_console_code_page();

// A file's name as text in that code page, as study prints it: through
// the same conversion as names from the command line, back.
std::string shown_name(const std::filesystem::path& file);

// The end of a line as the platform's console programs write it (a
// solver's lines in its case's log): LF on POSIX, CR LF on Windows.
std::string_view line_end();

}  // namespace study::console
