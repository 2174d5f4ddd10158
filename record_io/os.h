// The operating-system seam of the record I/O layer: files, standard
// output, the keyboard interrupt, the last-resort report display and the
// process exit. One implementation per platform; nothing above this header
// knows which one is built. Tests may put a System of their own in place
// to capture output or inject failures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "record_io/file_handle.h"

namespace record_io::os {

// Why a system call failed, in the terms the run-time report uses.
enum class Cause : std::uint8_t {
    none,
    end_of_file,
    disk_full,            // a write stored fewer bytes than asked
    no_such_file,         // file or a folder of its path missing, or an invalid name
    permission_denied,    // no right, or locked or shared by another program
    too_many_open_files,
    read_only_file_system,
    no_such_device,
    try_again,            // the device is not ready
    no_space,             // the system reported a full disk itself
    invalid_handle,       // standard output is not a valid handle
    io_error,             // anything else
};

// The cause text that follows "system file error - ".
std::string_view cause_text(Cause cause);

struct OpenResult {
    FileHandle handle = -1;
    bool existed = false;
    bool read_only = false;  // the user may only read the file
    Cause error = Cause::none;
};

struct IoResult {
    std::size_t count = 0;
    Cause error = Cause::none;
};

enum class StandardOutput : std::uint8_t {
    character_device,  // written at once, record by record
    redirected,        // a file or a pipe: written through a small buffer
    invalid,           // not a valid handle when the program started
};

// What reached the program from outside its flow.
enum class Interrupt : std::uint8_t {
    keyboard,  // Ctrl+C or Ctrl+Break
    stop,      // a request to stop: a service or scheduler (SIGTERM), the
               // terminal gone (SIGHUP); the console closed, logoff, shutdown
};

class System {
public:
    virtual ~System() = default;

    // Opens `name` (bytes as given; '\\' separates folders) for reading and
    // writing, creating it empty when missing; read-only when the user may
    // only read it.
    virtual OpenResult open_file(std::string_view name) = 0;
    // Reads up to `size` bytes at `offset`; a count of 0 is the end of the file.
    virtual IoResult read_file(FileHandle file, std::uint64_t offset, char* data,
                               std::size_t size) = 0;
    // Writes all `size` bytes at `offset`, or fails.
    virtual IoResult write_file(FileHandle file, std::uint64_t offset, const char* data,
                                std::size_t size) = 0;
    // Cuts the file to `size` bytes.
    virtual Cause cut_file(FileHandle file, std::uint64_t size) = 0;
    virtual Cause close_file(FileHandle file) = 0;

    // Called once at program start: raw bytes on standard output, its kind.
    virtual StandardOutput prepare_standard_output() = 0;
    // Writes all bytes to standard output, or fails.
    virtual IoResult write_standard_output(const char* data, std::size_t size) = 0;
    // Shows a report line where standard output cannot take it.
    virtual void show_report(std::string_view line) = 0;

    // Routes Ctrl+C and Ctrl+Break, and the requests to stop that the
    // platform lets a program take, to `on_interrupt` instead of ending the
    // process. Called on the program's flow, its only thread. The callback
    // runs outside that flow but never beside it: the flow is held still
    // between two of its instructions until the callback returns, and sees
    // what the callback wrote when it goes on (in a POSIX signal handler;
    // on Windows the event's thread holds the flow's thread suspended). It
    // may only read and set lock-free atomics.
    virtual void install_interrupt_handler(void (*on_interrupt)(Interrupt)) = 0;

    [[noreturn]] virtual void exit_process(int status) = 0;
};

// The platform's own implementation.
System& platform_system();

// The name the platform's file calls take for a study's file name (bytes
// as given; '\\' separates folders), as open_file would use it.
std::string native_file_name(std::string_view name);

// The implementation in use: the platform's, unless a test replaced it.
System& system();
// Puts `replacement` in place (nullptr restores the platform's).
void use_system(System* replacement);

}  // namespace record_io::os
