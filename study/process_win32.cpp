// Win32 implementation of study's process seam.
#include "study/process.h"

#include <cstdlib>

namespace study::process {

namespace {

std::string command_interpreter() {
    const char* comspec = std::getenv("COMSPEC");
    return comspec != nullptr && *comspec != '\0' ? comspec : "cmd.exe";
}

}  // namespace

std::vector<std::string> batch_command(const std::string& batch) { return {command_interpreter(), "/c", batch}; }

std::vector<std::string> text_command(const std::string& text) { return {command_interpreter(), "/c", text}; }

}  // namespace study::process
