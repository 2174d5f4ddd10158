// The operating-system seam of study for the outside programs it asks
// (Slurm's sbatch, squeue and scancel): run a program found on PATH, wait
// for it, and keep what it printed. One source per platform; nothing above
// this header knows which one is built.
#pragma once

#include <string>
#include <vector>

namespace study::process {

struct ProgramOutput {
    bool started = false;      // false when the program could not be started
    int exit_status = -1;      // 128 + signal number when a signal ended it
    std::string output;        // standard output, as printed
    std::string error_output;  // standard error, as printed
    std::string failure;       // why it could not be started, when it was not
};

// Runs `arguments[0]` (looked up on PATH) with the rest as its arguments,
// with standard input empty, and waits for its end.
ProgramOutput run_for_output(const std::vector<std::string>& arguments);

}  // namespace study::process
