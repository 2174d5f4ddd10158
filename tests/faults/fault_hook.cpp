// Linked only into the fault-injection builds of the programs: before main
// runs, puts a FaultSystem in place whose plan comes from STUDY_FAULT and
// whose trace goes to the file STUDY_FAULT_TRACE names. Without either the
// program runs as built for users.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "record_io/os.h"
#include "tests/faults/fault_system.h"

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// The plan is read once; a plan that does not parse stops the program
// before it touches anything, with exit status 2.
study_faults::FaultSystem& fault_system() {
    std::string why;
    const auto plan = study_faults::parse_fault_plan(environment("STUDY_FAULT"), why);
    if (!plan) {
        const std::string message = "STUDY_FAULT: " + why + "\n";
        const ssize_t written = ::write(STDERR_FILENO, message.data(), message.size());
        (void)written;
        std::_Exit(2);
    }
    static study_faults::FaultSystem faults(record_io::os::platform_system(), *plan,
                                            environment("STUDY_FAULT_TRACE"));
    return faults;
}

// The layer looks its System up on every call, so putting this one in place
// before main is enough; the pointer it sets needs no constructor of its own.
[[maybe_unused]] const bool installed = [] {
    record_io::os::use_system(&fault_system());
    return true;
}();

}  // namespace
