// The parts of the operating-system seam that every platform shares.
#include "record_io/os.h"

namespace record_io::os {

// The views point at string literals, so they stay valid for the whole run.
std::string_view cause_text(Cause cause) {
    switch (cause) {
        case Cause::none: return "";
        case Cause::end_of_file: return "end of file";
        case Cause::disk_full: return "disk full";
        case Cause::no_such_file: return "No such file or directory";
        case Cause::permission_denied: return "Permission denied";
        case Cause::too_many_open_files: return "Too many open files";
        case Cause::read_only_file_system: return "Read-only file system";
        case Cause::no_such_device: return "No such device";
        case Cause::try_again: return "Resource unavailable, try again";
        // On POSIX this comes from opening or cutting a file; a write that meets ENOSPC gives
        // disk_full instead.
        case Cause::no_space: return "No space left on device";
        case Cause::invalid_handle:
        case Cause::io_error: return "I/O error";
    }
    // Reached only by a value outside the enumerators.
    return "I/O error";
}

namespace {
// Not owned: whoever passes it to use_system keeps it alive until it is replaced.
System* replacement_system = nullptr;
}  // namespace

// Chosen anew at each call, so a reference kept from earlier still names the previous System.
System& system() { return replacement_system != nullptr ? *replacement_system : platform_system(); }

void use_system(System* replacement) { replacement_system = replacement; }

}  // namespace record_io::os
