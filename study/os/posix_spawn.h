// Starting a program on POSIX, shared by the POSIX sources of study's
// seams (the cases' processes and the outside programs): posix_spawn with
// the descriptors, folder, signals and process group the child is to have,
// and the one reading of how a child ended.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace study::process::posix {

struct Spawn {
    const std::vector<std::string>* arguments = nullptr;  // [0] is looked up on PATH
    // The whole environment, each "NAME=value"; null for study's own.
    const std::vector<std::string>* environment = nullptr;
    const char* folder = nullptr;  // its working folder; null for study's
    int output = -1;               // its standard output
    int error_output = -1;         // its standard error
    // A process group of its own, with the signals as a fresh program has
    // them, so that a Ctrl+C on the terminal reaches study alone.
    bool own_group = false;
    // In study's group, but with the signals as a fresh program has them,
    // so that a Ctrl+C reaches it as it reaches study.
    bool fresh_signals = false;
};

// Starts `spawn` with standard input on the null device. Returns the child,
// or -1 with the error number in `error` when it could not start.
pid_t start(const Spawn& spawn, int& error);

// The exit status of a wait status: the program's own, 128 + the signal
// number when a signal ended it, -1 for anything else.
int exit_status_of(int wait_status);

}  // namespace study::process::posix
