// A fixture for tests of the record I/O layer inside the test process: a
// fresh study folder as the current directory, standard output captured,
// the process exit turned into an exception (tests/support), and file
// writes that can be made to fail.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "record_io/os.h"
#include "record_io/record_io.h"
#include "tests/support/capturing_system.h"

namespace record_io::testing {

using study_support::ProgramExit;

// The platform's files, captured console, and file writes that can be made
// to fail.
class CapturingSystem final : public study_support::CapturingSystem {
public:
    // File writes fail from the write numbered `fail_write_at` on (counted
    // from 1; 0 never), after storing `partial_bytes` of it.
    int fail_write_at = 0;
    std::size_t partial_bytes = 0;
    os::Cause write_failure = os::Cause::disk_full;
    int file_writes = 0;
    bool open_read_only = false;

    os::OpenResult open_file(std::string_view name) override {
        os::OpenResult result = platform().open_file(name);
        if (open_read_only && result.error == os::Cause::none) result.read_only = true;
        return result;
    }
    os::IoResult write_file(os::FileHandle file, std::uint64_t offset, const char* data,
                            std::size_t size) override {
        ++file_writes;
        if (fail_write_at != 0 && file_writes >= fail_write_at) {
            const std::size_t stored = std::min(partial_bytes, size);
            platform().write_file(file, offset, data, stored);
            return {stored, write_failure};
        }
        return platform().write_file(file, offset, data, size);
    }
};

class LayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder_ = std::filesystem::temp_directory_path() /
                  ("layer_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" +
                   info->name());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_);
        os::use_system(&system_);
        start_program();
    }

    void TearDown() override {
        try {
            close_all_units();
        } catch (const ProgramExit&) {
        }
        os::use_system(nullptr);
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(folder_);
    }

    static void write_file(const std::string& name, const std::string& bytes) {
        std::ofstream(name, std::ios::binary) << bytes;
    }

    static std::string read_file(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Whether the file `name` (the programs' bytes) exists. A file stream
    // takes a name's bytes as the layer does; std::filesystem would read a
    // narrow name as UTF-8 on Windows, not in the ANSI code page.
    static bool file_exists(const std::string& name) {
        return std::ifstream(name, std::ios::binary).is_open();
    }

    // Runs `body`, which must end the run, and returns what reached
    // standard output; the exit status must be 0.
    std::string run_until_end(const std::function<void()>& body) {
        try {
            body();
        } catch (const ProgramExit& exit) {
            EXPECT_EQ(exit.status, 0);
            return system_.standard_output;
        }
        ADD_FAILURE() << "the run did not end";
        return system_.standard_output;
    }

    CapturingSystem system_;

private:
    std::filesystem::path folder_;
    std::filesystem::path previous_;
};

}  // namespace record_io::testing
