// Systems for running the record I/O layer inside a test or a fuzz harness:
// standard output captured, a report meant for the display kept, and the
// process exit turned into an exception, so that a whole run of the layer,
// its report and program end included, fits into one call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "record_io/os.h"

namespace study_support {

// Thrown where the process would exit.
struct ProgramExit {
    int status;
};

// Files are the platform's; the console, the display and the exit are
// captured.
class CapturingSystem : public record_io::os::System {
public:
    std::string standard_output;
    // Report lines shown where standard output could not take them.
    std::vector<std::string> displayed;
    record_io::os::StandardOutput output_kind = record_io::os::StandardOutput::redirected;
    // The size of every write to standard output, in order.
    std::vector<std::size_t> console_write_sizes;

    record_io::os::OpenResult open_file(std::string_view name) override;
    record_io::os::IoResult read_file(record_io::os::FileHandle file, std::uint64_t offset,
                                      char* data, std::size_t size) override;
    record_io::os::IoResult write_file(record_io::os::FileHandle file, std::uint64_t offset,
                                       const char* data, std::size_t size) override;
    record_io::os::Cause cut_file(record_io::os::FileHandle file, std::uint64_t size) override;
    record_io::os::Cause close_file(record_io::os::FileHandle file) override;

    record_io::os::StandardOutput prepare_standard_output() override { return output_kind; }
    record_io::os::IoResult write_standard_output(const char* data, std::size_t size) override;
    void show_report(std::string_view line) override { displayed.emplace_back(line); }
    void install_interrupt_handler(void (*)(record_io::os::Interrupt)) override {}
    [[noreturn]] void exit_process(int status) override { throw ProgramExit{status}; }

    // The last report line on standard output, without its CR LF, or "".
    std::string report() const;

protected:
    static record_io::os::System& platform() { return record_io::os::platform_system(); }
};

// Files held in memory by name, nothing on disk.
class MemorySystem final : public CapturingSystem {
public:
    std::map<std::string, std::string, std::less<>> files;
    // The most bytes one read delivers: a read may always deliver fewer.
    std::size_t read_limit = std::numeric_limits<std::size_t>::max();

    record_io::os::OpenResult open_file(std::string_view name) override;
    record_io::os::IoResult read_file(record_io::os::FileHandle file, std::uint64_t offset,
                                      char* data, std::size_t size) override;
    record_io::os::IoResult write_file(record_io::os::FileHandle file, std::uint64_t offset,
                                       const char* data, std::size_t size) override;
    record_io::os::Cause cut_file(record_io::os::FileHandle file, std::uint64_t size) override;
    record_io::os::Cause close_file(record_io::os::FileHandle file) override;

private:
    std::string& bytes_of(record_io::os::FileHandle file);
    std::vector<std::string*> handles_;
};

}  // namespace study_support
