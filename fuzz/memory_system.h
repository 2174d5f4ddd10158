// A System for the harnesses: files held in memory, standard output
// captured, and the process exit turned into an exception, so that a whole
// run of the layer, report and program end included, fits into one call of
// the fuzzer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "record_io/os.h"
#include "record_io/record_io.h"

namespace study_fuzz {

// Thrown where the process would exit.
struct ProgramExit {
    int status;
};

class MemorySystem final : public record_io::os::System {
public:
    std::map<std::string, std::string, std::less<>> files;
    std::string standard_output;
    // The most bytes one read delivers: a read may always deliver fewer.
    std::size_t read_limit = std::numeric_limits<std::size_t>::max();

    record_io::os::OpenResult open_file(std::string_view name) override {
        record_io::os::OpenResult result;
        auto found = files.find(name);
        result.existed = found != files.end();
        if (found == files.end()) found = files.emplace(std::string(name), std::string()).first;
        handles_.push_back(&found->second);
        result.handle = static_cast<record_io::os::FileHandle>(handles_.size() - 1);
        return result;
    }

    record_io::os::IoResult read_file(record_io::os::FileHandle file, std::uint64_t offset,
                                      char* data, std::size_t size) override {
        const std::string& bytes = *handles_.at(static_cast<std::size_t>(file));
        if (offset >= bytes.size()) return {0, record_io::os::Cause::none};
        const std::size_t count =
            std::min({size, read_limit, bytes.size() - static_cast<std::size_t>(offset)});
        std::copy_n(bytes.data() + offset, count, data);
        return {count, record_io::os::Cause::none};
    }

    record_io::os::IoResult write_file(record_io::os::FileHandle file, std::uint64_t offset,
                                       const char* data, std::size_t size) override {
        std::string& bytes = *handles_.at(static_cast<std::size_t>(file));
        const std::size_t end = static_cast<std::size_t>(offset) + size;
        if (bytes.size() < end) bytes.resize(end, '\0');
        std::copy_n(data, size, bytes.data() + offset);
        return {size, record_io::os::Cause::none};
    }

    record_io::os::Cause cut_file(record_io::os::FileHandle file, std::uint64_t size) override {
        handles_.at(static_cast<std::size_t>(file))->resize(static_cast<std::size_t>(size), '\0');
        return record_io::os::Cause::none;
    }

    record_io::os::Cause close_file(record_io::os::FileHandle file) override {
        handles_.at(static_cast<std::size_t>(file)) = nullptr;
        return record_io::os::Cause::none;
    }

    record_io::os::StandardOutput prepare_standard_output() override {
        return record_io::os::StandardOutput::redirected;
    }

    record_io::os::IoResult write_standard_output(const char* data, std::size_t size) override {
        standard_output.append(data, size);
        return {size, record_io::os::Cause::none};
    }

    void show_report(std::string_view line) override { standard_output.append(line); }
    void install_interrupt_handler(void (*)()) override {}
    [[noreturn]] void exit_process(int status) override { throw ProgramExit{status}; }

    // The one report line a run ended with, without its CR LF, or "".
    std::string report() const {
        const auto at = standard_output.rfind("*ERR* ");
        if (at == std::string::npos) return {};
        std::string line = standard_output.substr(at);
        if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0)
            line.resize(line.size() - 2);
        return line;
    }

private:
    std::vector<std::string*> handles_;
};

// A fresh layer on a fresh MemorySystem for each input.
class Session {
public:
    Session() {
        record_io::os::use_system(&system_);
        record_io::start_program();
    }
    ~Session() {
        try {
            record_io::close_all_units();
        } catch (const ProgramExit&) {
        }
        record_io::os::use_system(nullptr);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    MemorySystem& system() { return system_; }

private:
    MemorySystem system_;
};

}  // namespace study_fuzz
