// POSIX implementation of study's console seam.
#include "study/os/console.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace study::console {

bool output_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

int terminal_width() {
    winsize size{};
    // A terminal can report 0 columns; that too falls through to 80.
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

bool output_reader_gone() {
    pollfd output{STDOUT_FILENO, 0, 0};
    // Timeout 0 keeps poll from waiting; POLLERR is reported without being asked for, and on a
    // pipe's write end means every reader has closed.
    return ::poll(&output, 1, 0) == 1 && (output.revents & POLLERR) != 0;
}

void read_names_in_console_code_page() {}

std::string shown_name(const std::filesystem::path& file) { return file.string(); }

std::string_view line_end() { return "\n"; }

}  // namespace study::console
