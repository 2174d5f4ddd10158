/*
 * Turns a text plan into a list of faults and wraps another System so that the calls the plan
 * picks fail while the rest go through. The counted operations run in a fixed order: next_call
 * advances the counter and looks for a fault, then the inner system or the fault produces the
 * result, then trace logs it. That order matters because trace takes the call number from the
 * counter next_call has just advanced. File names are remembered per handle from a successful open
 * until close, so that later trace lines can show them.
 */
#include "tests/faults/fault_system.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdlib>
#include <utility>

namespace study_faults {

using record_io::os::Cause;
using record_io::os::FileHandle;
using record_io::os::IoResult;
using record_io::os::OpenResult;

namespace {

// Indexed by the value of Operation, and operation_named casts an index back to the enum, so the
// order here must match the enum's declaration.
constexpr std::array<std::string_view, operation_count> operation_names = {
    "open", "read", "write", "truncate", "close", "console"};

struct CauseName {
    std::string_view name;
    Cause cause;
};

// Read in both directions: name to cause for plans, cause to name for traces. The entries none and
// end_of_file serve the trace, since parse_fault refuses them in a plan.
constexpr std::array<CauseName, 12> cause_names = {{
    {"none", Cause::none},
    {"end_of_file", Cause::end_of_file},
    {"disk_full", Cause::disk_full},
    {"no_such_file", Cause::no_such_file},
    {"permission_denied", Cause::permission_denied},
    {"too_many_open_files", Cause::too_many_open_files},
    {"read_only", Cause::read_only_file_system},
    {"no_such_device", Cause::no_such_device},
    {"try_again", Cause::try_again},
    {"no_space", Cause::no_space},
    {"invalid_handle", Cause::invalid_handle},
    {"io_error", Cause::io_error},
}};

std::size_t index_of(Operation operation) { return static_cast<std::size_t>(operation); }

// Keeps empty parts, so "a,,b" gives three and an empty text gives one. The parts are views into
// the caller's text and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// Parses one fault, for example "write:7+:disk_full" into operation write, number 7, onward true
// and cause disk_full. On failure `why` holds the message; on success it is left untouched.
std::optional<Fault> parse_fault(std::string_view text, std::string& why) {
    const std::vector<std::string_view> fields = split(text, ':');
    if (fields.size() != 3) {
        why = "a fault is OPERATION:N:ERROR, not \"" + std::string(text) + "\"";
        return std::nullopt;
    }
    Fault fault;
    const std::optional<Operation> operation = operation_named(fields[0]);
    if (!operation) {
        why = "no operation \"" + std::string(fields[0]) + "\"";
        return std::nullopt;
    }
    fault.operation = *operation;
    std::string_view number = fields[1];
    // The plus sign is taken off first because from_chars would stop at it and the check for a
    // fully consumed number would then fail.
    if (!number.empty() && number.back() == '+') {
        fault.onward = true;
        number.remove_suffix(1);
    }
    const auto [end, ec] =
        std::from_chars(number.data(), number.data() + number.size(), fault.number);
    // Comparing `end` refuses trailing characters such as "7x". An empty number and one too large
    // for int come back as an error code, and counting starts at 1, so 0 would never match a call.
    if (ec != std::errc{} || end != number.data() + number.size() || fault.number < 1) {
        why = "the call number \"" + std::string(fields[1]) + "\" is not a count from 1";
        return std::nullopt;
    }
    // Handled before the cause lookup because "short" is not a cause: the read succeeds with fewer
    // bytes.
    if (fields[2] == "short") {
        if (fault.operation != Operation::read) {
            why = "only reads can be short";
            return std::nullopt;
        }
        fault.short_read = true;
        fault.cause = Cause::none;
        return fault;
    }
    const std::optional<Cause> cause = cause_named(fields[2]);
    // Both are known names but not failures a plan may ask for, so they get the same message as an
    // unknown name.
    if (!cause || *cause == Cause::none || *cause == Cause::end_of_file) {
        why = "no error \"" + std::string(fields[2]) + "\"";
        return std::nullopt;
    }
    fault.cause = *cause;
    return fault;
}

void append_number(std::string& line, std::uint64_t value) {
    // The largest 64-bit value has 20 digits, so 24 characters always suffice and the conversion
    // cannot run out of room.
    std::array<char, 24> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    line.append(digits.data(), result.ptr);
}

}  // namespace

std::string_view operation_name(Operation operation) {
    return operation_names[index_of(operation)];
}

std::optional<Operation> operation_named(std::string_view name) {
    for (std::size_t i = 0; i < operation_count; ++i) {
        if (operation_names[i] == name) return static_cast<Operation>(i);
    }
    return std::nullopt;
}

std::optional<Cause> cause_named(std::string_view name) {
    for (const CauseName& entry : cause_names) {
        if (entry.name == name) return entry.cause;
    }
    return std::nullopt;
}

// A cause missing from the table is shown as "io_error", so a new cause needs an entry there to be
// told apart in the trace.
std::string_view cause_name(Cause cause) {
    for (const CauseName& entry : cause_names) {
        if (entry.cause == cause) return entry.name;
    }
    return "io_error";
}

std::optional<std::vector<Fault>> parse_fault_plan(std::string_view text, std::string& why) {
    std::vector<Fault> plan;
    // An empty text is a valid plan without faults. Without this check, split would return one
    // empty part and parse_fault would refuse it.
    if (text.empty()) return plan;
    for (const std::string_view part : split(text, ',')) {
        const std::optional<Fault> fault = parse_fault(part, why);
        if (!fault) return std::nullopt;
        plan.push_back(*fault);
    }
    return plan;
}

FaultSystem::FaultSystem(record_io::os::System& inner, std::vector<Fault> plan,
                         const std::string& trace_path)
    : inner_(inner), plan_(std::move(plan)) {
    if (!trace_path.empty()) {
        // Appending lets several runs add to one trace file. If the open fails, the descriptor is
        // -1, and trace then does nothing.
        trace_fd_ = ::open(trace_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }
}

FaultSystem::~FaultSystem() {
    if (trace_fd_ >= 0) ::close(trace_fd_);
}

int FaultSystem::calls(Operation operation) const { return calls_[index_of(operation)]; }

// Calls are counted per operation across all files, whether they fail or not. The first matching
// fault in plan order wins: with "write:3:io_error,write:2+:disk_full", call 2 gets disk_full,
// call 3 io_error and call 4 disk_full again. The pointer refers into plan_, which does not change
// after construction.
const Fault* FaultSystem::next_call(Operation operation) {
    const int call = ++calls_[index_of(operation)];
    for (const Fault& fault : plan_) {
        if (fault.operation == operation && fault.hits(call)) return &fault;
    }
    return nullptr;
}

void FaultSystem::trace(Operation operation, std::string_view file, std::uint64_t offset,
                        std::uint64_t size, std::uint64_t done, Cause cause, bool fault) {
    if (trace_fd_ < 0) return;
    std::string line(operation_name(operation));
    line += '\t';
    append_number(line, static_cast<std::uint64_t>(calls(operation)));
    line += '\t';
    line += file;
    line += '\t';
    append_number(line, offset);
    line += '\t';
    append_number(line, size);
    line += '\t';
    append_number(line, done);
    line += '\t';
    line += cause_name(cause);
    line += fault ? "\t1\n" : "\t0\n";
    // One write per line, appended: the trace never interleaves.
    const ssize_t written = ::write(trace_fd_, line.data(), line.size());
    (void)written;
}

// Gives "?" for a handle that no successful open recorded or that has already been closed.
std::string_view FaultSystem::name_of(FileHandle file) const {
    const auto found = names_.find(file);
    return found == names_.end() ? std::string_view("?") : std::string_view(found->second);
}

OpenResult FaultSystem::open_file(std::string_view name) {
    const Fault* fault = next_call(Operation::open);
    if (fault != nullptr) {
        // Refused before the system is asked: no file is made.
        OpenResult refused;
        refused.error = fault->cause;
        trace(Operation::open, name, 0, 0, 0, refused.error, true);
        return refused;
    }
    const OpenResult opened = inner_.open_file(name);
    // A handle number used again after a close simply takes the new name.
    if (opened.error == Cause::none) names_[opened.handle] = std::string(name);
    trace(Operation::open, name, 0, 0, static_cast<std::uint64_t>(opened.handle), opened.error,
          false);
    return opened;
}

IoResult FaultSystem::read_file(FileHandle file, std::uint64_t offset, char* data,
                                std::size_t size) {
    const Fault* fault = next_call(Operation::read);
    IoResult result;
    if (fault == nullptr) {
        result = inner_.read_file(file, offset, data, size);
    } else if (fault->short_read) {
        // A request for zero bytes stays at zero, so the read never asks for more than the
        // caller's buffer holds.
        result = inner_.read_file(file, offset, data, size < 1 ? size : 1);
    } else {
        result.error = fault->cause;
    }
    trace(Operation::read, name_of(file), offset, size, result.count, result.error,
          fault != nullptr);
    return result;
}

IoResult FaultSystem::write_file(FileHandle file, std::uint64_t offset, const char* data,
                                 std::size_t size) {
    const Fault* fault = next_call(Operation::write);
    IoResult result;
    if (fault == nullptr) {
        result = inner_.write_file(file, offset, data, size);
    } else if (fault->cause == Cause::disk_full) {
        // The disk takes what it still has room for.
        result = inner_.write_file(file, offset, data, size / 2);
        // The count stays what the inner system reported for the half write: 80 bytes asked gives
        // a request for 40, and 1 byte gives a request for none. If the inner write fails by
        // itself, its own cause is kept.
        if (result.error == Cause::none) result.error = Cause::disk_full;
    } else {
        result.error = fault->cause;
    }
    trace(Operation::write, name_of(file), offset, size, result.count, result.error,
          fault != nullptr);
    return result;
}

// A planned fault leaves the file at its old length. The trace carries the requested length in the
// offset column.
Cause FaultSystem::cut_file(FileHandle file, std::uint64_t size) {
    const Fault* fault = next_call(Operation::truncate);
    const Cause cause = fault == nullptr ? inner_.cut_file(file, size) : fault->cause;
    trace(Operation::truncate, name_of(file), size, 0, 0, cause, fault != nullptr);
    return cause;
}

Cause FaultSystem::close_file(FileHandle file) {
    const Fault* fault = next_call(Operation::close);
    // The handle is given back either way, as a failing close does.
    Cause cause = inner_.close_file(file);
    // The planned cause replaces whatever the real close returned.
    if (fault != nullptr) cause = fault->cause;
    // Must come before the erase below, or the line would show "?" instead of the file name.
    trace(Operation::close, name_of(file), 0, 0, 0, cause, fault != nullptr);
    names_.erase(file);
    return cause;
}

// This call and the report, interrupt and exit calls are passed on without being counted or
// traced, so no plan can hit them.
record_io::os::StandardOutput FaultSystem::prepare_standard_output() {
    return inner_.prepare_standard_output();
}

IoResult FaultSystem::write_standard_output(const char* data, std::size_t size) {
    const Fault* fault = next_call(Operation::console);
    IoResult result;
    if (fault == nullptr) {
        result = inner_.write_standard_output(data, size);
    } else {
        // Nothing reaches the inner system here, even for disk_full: the half write applies to
        // files alone.
        result.error = fault->cause;
    }
    trace(Operation::console, "-", 0, size, result.count, result.error, fault != nullptr);
    return result;
}

void FaultSystem::show_report(std::string_view line) { inner_.show_report(line); }

void FaultSystem::install_interrupt_handler(void (*on_interrupt)(record_io::os::Interrupt)) {
    inner_.install_interrupt_handler(on_interrupt);
}

void FaultSystem::exit_process(int status) {
    inner_.exit_process(status);
    std::abort();  // exit_process does not return
}

}  // namespace study_faults
