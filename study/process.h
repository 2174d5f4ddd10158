// The operating-system seam of study for processes: the platform's command
// interpreter, and running the cases' commands. One source per platform;
// nothing above this header knows which one is built.
#pragma once

#include <string>
#include <vector>

namespace study::process {

// The platform's command interpreter running the batch file `batch` of the
// current folder: sh ff.bat on POSIX, cmd.exe /c ff.bat on Windows (the
// interpreter COMSPEC names).
std::vector<std::string> batch_command(const std::string& batch);

// The same interpreter running the command line `text`: sh -c TEXT,
// cmd.exe /c TEXT.
std::vector<std::string> text_command(const std::string& text);

}  // namespace study::process
