// The exit status of `study`, as scripts and batches read it.
#pragma once

namespace study {

enum ExitStatus : int {
    exit_success = 0,
    exit_case_failed = 1,   // some case failed
    exit_problem = 2,       // a usage error, or a problem found in the study
    exit_interrupted = 130  // Ctrl+C, SIGINT or SIGTERM
};

}  // namespace study
