// The handle of an open file as the operating-system seam (os.h) gives it:
// apart from the seam, so that a unit's connection (connection.h) keeps one
// without the rest of it.
#pragma once

#include <cstdint>

namespace record_io::os {

using FileHandle = std::intptr_t;

}  // namespace record_io::os
