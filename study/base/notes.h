// A command's notes on standard error, each one line after the command's
// name: what the parts below the commands found, said by the command.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace study {

// Says each of `notes` as the command `command` ("run") words them:
// "study run: ...".
void say_notes(std::string_view command, const std::vector<std::string>& notes);

}  // namespace study
