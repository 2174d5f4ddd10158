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
    full_device,   // /dev/full: every write fails, disk full
    closed_pipe,   // a pipe whose reader has gone
};

struct RunOptions {
    std::filesystem::path folder = ".";
    StandardOutputUse output = StandardOutputUse::pipe;
    bool as_unprivileged_user = false;  // root ignores file permission bits
    // Called on a thread of its own while the program runs.
    std::function<void(pid_t)> while_running;
};

struct RunResult {
    int exit_status = -1;  // 128 + signal number when a signal ended it
    std::string output;
    std::string error_output;
};

RunResult run_program(const std::string& path, const std::vector<std::string>& arguments,
                      const RunOptions& options);

// The user id the unprivileged runs use.
inline constexpr unsigned unprivileged_id = 65534;

}  // namespace study_testing
