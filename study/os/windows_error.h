// The system's message for a Win32 error code, shared by the Win32 sources
// of study's seams.
#pragma once

#include <string>

namespace study::process {

// "Access is denied", without the line end and the full stop; "error N"
// where the system has no message for the code.
std::string system_error_text(unsigned long error);

}  // namespace study::process
