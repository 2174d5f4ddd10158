// The operating-system seam of study for processes: the platform's command
// interpreter, starting the cases' commands, waiting for them, ending them
// with everything they started, and the interrupts of the user. One source
// per platform; nothing above this header knows which one is built.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace study::process {

// The platform's command interpreter running the batch file `batch` of the
// current folder: sh ff.bat on POSIX, cmd.exe /c ff.bat on Windows (the
// interpreter COMSPEC names).
std::vector<std::string> batch_command(const std::string& batch);

// The same interpreter running the command line `text`: sh -c TEXT,
// cmd.exe /c TEXT.
std::vector<std::string> text_command(const std::string& text);

// The arguments as one line for a reader, as the platform's shell would be
// given them (on Windows: the very command line a process is started with).
std::string command_line_text(const std::vector<std::string>& arguments);

// What to start.
struct Launch {
    std::vector<std::string> arguments;  // the program (found on PATH) and its arguments
    // Added to the inherited environment, each in place of one of the same name.
    std::vector<std::pair<std::string, std::string>> environment;
    std::filesystem::path folder;        // its working folder, relative to the current one
    std::filesystem::path output_file;   // standard output and standard error, written anew
};

// How a wait ended.
struct WaitEnd {
    enum Kind { ended, interrupted, timed_out } kind = timed_out;
    int key = 0;   // of the process that ended
    int exit = 0;  // its exit status; 128 + the signal number when a signal ended it (POSIX)
};

// The processes of a run, each started with everything it starts in turn
// (a process group on POSIX, a job object on Windows), so that ending one
// ends its whole tree. What a process leaves running when it ends itself
// ends with it.
class ProcessSet {
public:
    ProcessSet();
    ~ProcessSet();  // ends whatever still runs
    ProcessSet(const ProcessSet&) = delete;
    ProcessSet& operator=(const ProcessSet&) = delete;

    // Starts `launch` and returns its key; nothing when it could not start,
    // with the reason in `error`.
    std::optional<int> start(const Launch& launch, std::string& error);

    // Waits at most `timeout` for whichever process ends first, or for an
    // interrupt (after catch_interrupts).
    WaitEnd wait_any(std::chrono::milliseconds timeout);

    // Ends every running process with its whole tree and waits for them;
    // returns their keys.
    std::vector<int> end_all();

    std::size_t running() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// From now on an interrupt (SIGINT, SIGTERM or SIGHUP; Ctrl+C or Ctrl+Break
// on Windows) no longer ends study: it is remembered, and it ends a wait_any.
// Nor does a write to a standard output whose reader has gone.
void catch_interrupts();

// Whether an interrupt has come since catch_interrupts.
bool interrupted();

}  // namespace study::process
