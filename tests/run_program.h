// Runs a program of the project as its users do: in a study folder, with
// standard output captured byte for byte, and waits for its end.
#pragma once

#include <string>
#include <vector>
#include <filesystem>
#include <functional>

#include <sys/types.h>

namespace study_testing {

enum class StandardOutputUse {
    pipe,          // captured
    closed,        // not a valid handle when the program starts
    full_device,   // /dev/full: every write fails, disk full (full_device_name on Windows)
    closed_pipe,   // a pipe whose reader has gone
};

struct RunOptions {
    std::filesystem::path folder = ".";
    StandardOutputUse output = StandardOutputUse::pipe;
    // Standard error closed when the program starts, instead of captured.
    bool error_closed = false;
    // Root ignores file permission bits: as root, the program runs as the
    // unprivileged user, from a copy in the temporary folder, which that
    // user can reach wherever the build lies (so it must need nothing that
    // lies beside it). Nothing to change on Windows, where the read-only
    // attribute binds every user.
    bool as_unprivileged_user = false;
    // Called on a thread of its own while the program runs.
    std::function<void(pid_t)> while_running;
};

struct RunResult {
    int exit_status = -1;  // 128 + signal number when a signal ended it
    std::string output;
    std::string error_output;
};

// On POSIX a program that never starts (its folder cannot be entered, the
// rights cannot be dropped, exec fails) throws std::runtime_error with the
// reason, so that a test says why instead of comparing the output of a
// program that never ran.
RunResult run_program(const std::string& path, const std::vector<std::string>& arguments,
                      const RunOptions& options);

// The user id the unprivileged runs use.
inline constexpr unsigned unprivileged_id = 65534;

#ifdef _WIN32
// Windows has no device that is always full; the Linux host of Wine lends
// its own, through the drive Z: that Wine maps to the Linux root.
inline constexpr const char* full_device_name = "Z:\\dev\\full";
#endif

}  // namespace study_testing
