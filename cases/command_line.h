// The programs take no arguments. A single "--help" (or "-h") or
// "--version" is answered on the console instead of running, so that
// asking for help in a study folder never rewrites its files; anything
// else on the command line is ignored.
#pragma once

#include <string_view>

namespace cases {

// Prints `usage` or the version and ends the program when asked to;
// returns otherwise. Call right after record_io::start_program().
void answer_help_or_version(int argc, const char* const* argv, std::string_view program,
                            std::string_view usage);

}  // namespace cases
