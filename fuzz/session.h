// A fresh layer on a fresh in-memory System (tests/support) for an input of
// a harness.
#pragma once

#include "record_io/os.h"
#include "record_io/record_io.h"
#include "tests/support/capturing_system.h"

namespace study_fuzz {

using study_support::MemorySystem;
using study_support::ProgramExit;

class Session {
public:
    Session() {
        record_io::os::use_system(&system_);
        record_io::start_program();
    }
    ~Session() {
        try {
            record_io::close_all_units();
        } catch (const ProgramExit&) {
        }
        record_io::os::use_system(nullptr);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    MemorySystem& system() { return system_; }

private:
    MemorySystem system_;
};

}  // namespace study_fuzz
