// A System for test builds only: it forwards every call to another System
// (the platform's) and makes chosen calls fail, by a plan such as
// "write:7:disk_full" (the 7th file write stores half its bytes and fails
// as a full disk). It can also log every call to a trace file, so that a
// test learns how many calls of each kind a run makes and sweeps a fault
// over all of them.
//
// Plan: one or more faults separated by ",", each
//     OPERATION ":" N ["+"] ":" ERROR
// OPERATION is open, read, write, truncate, close or console (a write to
// standard output); N counts the calls of that operation from 1; "+" makes
// the fault hold for call N and every later one (a disk that stays full).
// ERROR is one of
//     disk_full            a short write: half the bytes are stored, then the
//                          disk is full (any other operation just fails so)
//     no_space             the system reports a full disk itself
//     io_error             a device fault
//     permission_denied    access refused
//     no_such_file
//     too_many_open_files
//     read_only            a read-only file system
//     no_such_device
//     try_again            the device is not ready
//     short                reads only: one byte delivered, no failure
//
// Trace: one line per call, fields separated by tabs:
//     operation  number  file  offset  size  done  cause  fault
// `file` is the name the file was opened under ("-" for standard output),
// `done` the bytes moved (or the handle for open), `cause` the result's
// cause name ("none" on success), `fault` 1 when the plan made it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "record_io/os.h"

namespace study_faults {

enum class Operation : std::uint8_t { open, read, write, truncate, close, console };
inline constexpr std::size_t operation_count = 6;

std::string_view operation_name(Operation operation);
std::optional<Operation> operation_named(std::string_view name);

struct Fault {
    Operation operation = Operation::write;
    int number = 1;       // the call it hits, counted from 1 per operation
    bool onward = false;  // and every later call of the operation
    record_io::os::Cause cause = record_io::os::Cause::io_error;
    bool short_read = false;  // a read delivers one byte and succeeds

    bool hits(int call) const { return onward ? call >= number : call == number; }
};

// The error names of the plan and the causes they stand for.
std::optional<record_io::os::Cause> cause_named(std::string_view name);
std::string_view cause_name(record_io::os::Cause cause);

// Parses a plan; on a fault in the text returns nothing and says why.
std::optional<std::vector<Fault>> parse_fault_plan(std::string_view text, std::string& why);

class FaultSystem final : public record_io::os::System {
public:
    // `trace_path` empty: no trace.
    FaultSystem(record_io::os::System& inner, std::vector<Fault> plan,
                const std::string& trace_path);
    ~FaultSystem() override;
    FaultSystem(const FaultSystem&) = delete;
    FaultSystem& operator=(const FaultSystem&) = delete;

    record_io::os::OpenResult open_file(std::string_view name) override;
    record_io::os::IoResult read_file(record_io::os::FileHandle file, std::uint64_t offset,
                                      char* data, std::size_t size) override;
    record_io::os::IoResult write_file(record_io::os::FileHandle file, std::uint64_t offset,
                                       const char* data, std::size_t size) override;
    record_io::os::Cause cut_file(record_io::os::FileHandle file, std::uint64_t size) override;
    record_io::os::Cause close_file(record_io::os::FileHandle file) override;
    record_io::os::StandardOutput prepare_standard_output() override;
    record_io::os::IoResult write_standard_output(const char* data, std::size_t size) override;
    void show_report(std::string_view line) override;
    void install_interrupt_handler(void (*on_interrupt)(record_io::os::Interrupt)) override;
    [[noreturn]] void exit_process(int status) override;

    // Calls of `operation` made so far.
    int calls(Operation operation) const;

private:
    // Counts the call and returns the fault that hits it, if any.
    const Fault* next_call(Operation operation);
    void trace(Operation operation, std::string_view file, std::uint64_t offset, std::uint64_t size,
               std::uint64_t done, record_io::os::Cause cause, bool fault);
    std::string_view name_of(record_io::os::FileHandle file) const;

    record_io::os::System& inner_;
    std::vector<Fault> plan_;
    int trace_fd_ = -1;
    int calls_[operation_count] = {};
    std::map<record_io::os::FileHandle, std::string> names_;
};

}  // namespace study_faults
