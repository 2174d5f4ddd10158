// Texts that come from a case (the last line its solver printed) shown on
// the user's terminal: their control characters as visible escapes, as
// `cat -v` and `less` show them, so that a solver's cursor movements, erase
// and colour sequences cannot move or erase what study prints around them.
#pragma once

#include <string>
#include <string_view>

namespace study {

// `text` with each control character (below 0x20, and DEL) written as a
// caret and a letter: ESC as ^[, CR as ^M, DEL as ^?. A tab stays a tab:
// it moves nothing back. Every other byte stays as it is, so that a
// Japanese text stays readable in whichever code page it comes.
std::string visible(std::string_view text);

}  // namespace study
