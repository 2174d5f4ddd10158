// The operating-system seam of study for its own console: whether standard
// output is a terminal, and how wide it is. One source per platform.
#pragma once

namespace study::console {

// True when standard output is a terminal (a console on Windows), where a
// status line may be redrawn in place.
bool output_is_terminal();

// The width of that terminal in columns; 80 when it cannot be told.
int terminal_width();

// True when standard output is a pipe whose reader has gone (study run |
// head): what was not written there was not wanted.
bool output_reader_gone();

}  // namespace study::console
