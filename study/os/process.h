// The operating-system seam of study for processes: the platform's command
// interpreter, starting the cases' commands, waiting for them, ending them
// with everything they started, running a program and keeping what it
// printed (the programs beside study, and Slurm's sbatch, squeue and
// scancel), and the interrupts of the user. One source per platform;
// nothing above this header knows which one is built.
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
// current folder: /bin/sh ff.bat on POSIX, cmd.exe /c ff.bat on Windows (the
// interpreter COMSPEC names).
std::vector<std::string> batch_command(const std::string& batch);

// The same interpreter running the command line `text`: /bin/sh -c TEXT,
// cmd.exe /c TEXT.
std::vector<std::string> text_command(const std::string& text);

// The arguments as one line for a reader, as the platform's shell would be
// given them (on Windows: the very command line a process is started with).
std::string command_line_text(const std::vector<std::string>& arguments);

// Whether the interpreter of batch_command is the Windows command
// interpreter, which runs the batches casegen writes (sh does not).
bool runs_windows_batches();

// The program `name` in the folder of study's own executable, as the
// platform spells a program's file (casegen; casegen.exe on Windows), in
// the platform's bytes. Nothing, with the reason in `error`, when study
// cannot tell its folder or the program is not there.
std::optional<std::string> program_beside_study(const std::string& name, std::string& error);

// What to start.
struct Launch {
    std::vector<std::string> arguments;  // the program (found on PATH) and its arguments
    // Added to the inherited environment, each in place of one of the same name.
    std::vector<std::pair<std::string, std::string>> environment;
    std::filesystem::path folder;        // its working folder, relative to the current one
    // Standard output and standard error, written anew (appended to with
    // `append_output`); refused unless it is a regular file or missing.
    std::filesystem::path output_file;
    bool append_output = false;
    std::string output_header;  // written into the output file first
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
// ends with it; what left its group (on Linux) ends when the set ends its
// processes or is destroyed. A process gets its standard input (the null
// device), output and error, and no other descriptor or handle of study.
//
// Should study itself be killed, its processes end with it within the
// grace: on Windows through their job objects, on POSIX through a watcher
// process that the set starts first, which ends every process group of the
// set when study has gone and holds the watcher's part of `lock_file`
// (file_system.h) until then, so that no other run starts while they still
// run. Without its watcher the set starts nothing.
class ProcessSet {
public:
    explicit ProcessSet(const std::optional<std::filesystem::path>& lock_file = std::nullopt);
    ~ProcessSet();  // ends whatever still runs
    ProcessSet(const ProcessSet&) = delete;
    ProcessSet& operator=(const ProcessSet&) = delete;

    // Why the watcher could not start (no descriptor or process left to
    // study: "Too many open files"); nothing when it runs, and always
    // nothing on Windows, which needs none.
    std::optional<std::string> watcher_failure() const;

    // Starts `launch` and returns its key; nothing when it could not start,
    // with the reason in `error`.
    std::optional<int> start(const Launch& launch, std::string& error);

    // Starts each of `launches` as start does, several at once where the
    // platform lets them (a start waits while the program is loaded);
    // their keys in the same order, nothing for one that could not start,
    // with the reason in the same place of `errors`.
    std::vector<std::optional<int>> start_all(const std::vector<Launch>& launches, std::vector<std::string>& errors);

    // Waits at most `timeout` for whichever process ends first, or for an
    // interrupt (after catch_interrupts). A process being ended ends when
    // its whole tree has ended or has been killed; its exit status is its
    // own, as it ended.
    WaitEnd wait_any(std::chrono::milliseconds timeout);

    // Ends every running process with its whole tree, as an interrupt does
    // (SIGTERM to its group on POSIX, CTRL_BREAK on Windows), waits until
    // the whole tree has ended, up to the grace, then kills what is left;
    // returns their keys. One that was being ended keeps its own grace.
    std::vector<int> end_all();

    // Begins to end the running processes of `keys` as end_all does, and
    // returns at once: each has the grace from now, on its own clock, and
    // is killed when it is over; wait_any tells of each end. Until then it
    // is running.
    void begin_ending(const std::vector<int>& keys);

    std::size_t running() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Runs `launch` as a program of study's own console, as a user's shell
// would start it (Ctrl+C reaches it as it reaches study, and it ends as it
// ends on one), and waits for its end: its exit status, as wait_any gives
// it. What it prints on standard output and standard error comes into
// `output` through a pipe, not into a file (launch.output_file and
// output_header are not used): it needs no room on a disk, so a full disk
// cannot swallow what a program says of it. Nothing, with the reason in
// `error`, when it could not start. An interrupt after catch_interrupts
// does not end the wait.
std::optional<int> run_and_wait(const Launch& launch, std::string& output, std::string& error);

// What an outside program printed, and how it ended.
struct ProgramOutput {
    bool started = false;      // false when the program could not be started
    int exit_status = -1;      // 128 + signal number when a signal ended it
    std::string output;        // standard output, as printed
    std::string error_output;  // standard error, as printed
    std::string failure;       // why it could not be started, when it was not
};

// Runs `arguments[0]` (looked up on PATH) with the rest as its arguments,
// in study's folder and environment, with standard input empty, and waits
// for its end; standard output and standard error come back apart.
ProgramOutput run_for_output(const std::vector<std::string>& arguments);

// From now on an interrupt (SIGINT, SIGTERM or SIGHUP; Ctrl+C or Ctrl+Break
// on Windows) no longer ends study: it is remembered, and it ends a wait_any.
// Nor does a write to a standard output whose reader has gone.
void catch_interrupts();

// Whether an interrupt has come since catch_interrupts.
bool interrupted();

// Whether `exit` is how a process ends when an interrupt ends it (128 +
// SIGINT, SIGTERM or SIGHUP; STATUS_CONTROL_C_EXIT on Windows).
bool is_interrupt_exit(int exit);

// Whether a process on this platform can end with `exit`: 0 to 255 on
// POSIX, any 32-bit value on Windows.
bool possible_exit_status(long long exit);

// Takes each of the standard descriptors that is closed on the null
// device, so that no file study opens later becomes its standard output
// (POSIX; nothing to do on Windows).
void take_closed_standard_descriptors();

// How long the processes of a case have after the interrupt before they
// are killed.
inline constexpr std::chrono::seconds termination_grace{3};

}  // namespace study::process
