// The operating-system seam of study for its own console: whether standard
// output is a terminal, and how wide it is. One source per platform.
#pragma once

namespace study::console {

// True when standard output is a terminal (a console on Windows), where a
// status line may be redrawn in place.
bool output_is_terminal();

// The width of that terminal in columns; 80 when it cannot be told.
int terminal_width();

}  // namespace study::console
