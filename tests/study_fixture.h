// A fixture for end-to-end tests of the programs: a fresh study folder,
// files written into it byte for byte, the real executable run there, and
// every file and the console bytes read back.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "tests/run_program.h"
#include "tests/windows/file_names.h"

namespace study_testing {

// The programs as built.
inline const std::string casegen_program = CASEGEN_PATH;
inline const std::string tabconv_program = TABCONV_PATH;
inline const std::string dirgen_program = DIRGEN_PATH;

// Joins lines, each ended by CR LF: lines({"a", "b"}) is "a\r\nb\r\n".
inline std::string lines(std::initializer_list<std::string> each) {
    std::string bytes;
    for (const std::string& line : each) bytes += line + "\r\n";
    return bytes;
}

// `text` followed by blanks up to `width` columns.
inline std::string padded(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// `text` right-justified in `width` columns.
inline std::string right(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

class StudyTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        folder_ = std::filesystem::temp_directory_path() /
                  ("study_" + std::to_string(::getpid()) + "_" + name);
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        std::filesystem::permissions(folder_, std::filesystem::perms::all);
    }

    void TearDown() override {
#ifdef _WIN32
        // Windows deletes no file marked read-only.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_)) {
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::add);
        }
#endif
        std::filesystem::remove_all(folder_);
    }

    const std::filesystem::path& folder() const { return folder_; }

    // Writes `bytes` to `name` (a path relative to the study folder, '/'
    // between folders), making its folders.
    void write_file(const std::string& name, const std::string& bytes) const {
        const std::filesystem::path path = folder_ / path_of_name(name);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

    void make_folder(const std::string& name) const {
        std::filesystem::create_directories(folder_ / path_of_name(name));
    }

    std::string read_file(const std::string& name) const {
        std::ifstream in(folder_ / path_of_name(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    bool exists(const std::string& name) const {
        return std::filesystem::exists(folder_ / path_of_name(name));
    }

    // Every regular file under the study folder with its bytes, by path
    // relative to the folder ('/' between folders).
    std::map<std::string, std::string> all_files() const {
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_)) {
            if (!entry.is_regular_file()) continue;
            const std::string name = name_of_path(std::filesystem::relative(entry.path(), folder_));
            files[name] = read_file(name);
        }
        return files;
    }

    // Runs `program` in the study folder; its exit status must be 0 and it
    // must write nothing to standard error. Returns the console bytes.
    std::string run(const std::string& program, RunOptions options = {}) const {
        options.folder = folder_;
        const RunResult result = run_program(program, {}, options);
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.error_output, "");
        return result.output;
    }

private:
    std::filesystem::path folder_;
};

}  // namespace study_testing
