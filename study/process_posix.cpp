// POSIX implementation of study's process seam.
#include "study/process.h"

namespace study::process {

std::vector<std::string> batch_command(const std::string& batch) { return {"sh", batch}; }

std::vector<std::string> text_command(const std::string& text) { return {"sh", "-c", text}; }

}  // namespace study::process
