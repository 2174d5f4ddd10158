// The start and the end that casegen, tabconv and dirgen share, and the
// small pieces each of them uses on its way.
//
// The programs take no arguments. A single "--help" (or "-h") or
// "--version" is answered on the console instead of running, so that
// asking for help in a study folder never rewrites its files; anything
// else on the command line is ignored.
#pragma once

#include <string_view>

namespace cases {

// The whole run of a program: the record I/O layer started, a request for
// help or the version answered (and the program ended), then `phases` (the
// case list and the program's own phases), then the common program end,
// which closes every unit still open and exits with status 0.
[[noreturn]] void run_program(int argc, const char* const* argv, std::string_view program,
                              std::string_view usage, void (*phases)());

// One console record holding `text` as it is (a list-directed write of one
// character item).
void say(std::string_view text);

}  // namespace cases
