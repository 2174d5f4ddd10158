// A fixture for tests of study prepare and study convert against the
// programs themselves: two study folders beside the test's own, each with
// the example study's files, one for study and one in which the road is
// walked as a user walks it with the programs (dirgen, the folders of the
// folder batch's "@mkdir" lines, casegen; the copy batch's "@copy" lines,
// tabconv), so that every file of both can be compared byte for byte; and
// a small disk that fills while a command runs.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/study/study_tool_fixture.h"
#include "tests/support/study_names.h"

namespace study_testing {

namespace fs = std::filesystem;

// The example study's case list with `labels` for its cases.
inline std::string case_list_of(const std::vector<std::string>& labels) {
    std::string bytes = lines({"Cantilever beam: tip load study", "C:\\ffsolver", right(std::to_string(labels.size()), 2)});
    for (const std::string& label : labels) bytes += label + "\r\n";
    return bytes;
}

// A name of the study as study prints it: the platform's separator.
inline std::string shown(std::string name) {
#ifdef _WIN32
    std::replace(name.begin(), name.end(), '/', '\\');
#endif
    return name;
}

// Lines as study prints them, each ended by LF.
inline std::string joined_lines(const std::vector<std::string>& each) {
    std::string text;
    for (const std::string& line : each) text += line + "\n";
    return text;
}

// The lines of a batch without their CR LF ends and trailing blanks.
inline std::vector<std::string> batch_lines(const std::string& bytes) {
    std::vector<std::string> found;
    std::size_t start = 0;
    while (start < bytes.size()) {
        auto end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        found.push_back(line);
        start = end + 1;
    }
    return found;
}

// A study folder beside the test's own, in which study and the programs run.
class RoadTest : public StudyToolTest {
protected:
    fs::path by_study() const { return folder() / "by_study"; }
    fs::path by_programs() const { return folder() / "by_programs"; }

    void SetUp() override {
        StudyToolTest::SetUp();
        for (const fs::path& each : {by_study(), by_programs()}) {
            fs::create_directories(each);
            for (const auto& entry : fs::directory_iterator(EXAMPLE_STUDY_FOLDER)) {
                fs::copy_file(entry.path(), each / entry.path().filename());
            }
        }
    }

    // Writes `bytes` into both study folders.
    void write_both(const std::string& name, const std::string& bytes) const {
        write_file("by_study/" + name, bytes);
        write_file("by_programs/" + name, bytes);
    }

    RunResult study_in(const fs::path& where, const std::vector<std::string>& arguments) const {
        RunOptions options;
        options.folder = where;
        RunResult result = run_program(study_program, arguments, options);
        result.output = without_carriage_returns(result.output);
        result.error_output = without_carriage_returns(result.error_output);
        return result;
    }

    // Runs one of the programs in `where`; its console.
    static std::string program_in(const fs::path& where, const std::string& program) {
        RunOptions options;
        options.folder = where;
        const RunResult result = run_program(program, {}, options);
        EXPECT_EQ(result.exit_status, 0) << program;
        return result.output;
    }

    // The first report line of a console, without its CR LF.
    static std::string report_line_of(const std::string& console) {
        const auto start = console.find("*ERR*");
        if (start == std::string::npos) return {};
        return console.substr(start, console.find("\r\n", start) - start);
    }

    // Steps 1 to 3 as a user takes them: dirgen, a folder for every
    // "@mkdir" line of the folder batch, casegen. casegen's console.
    std::string prepare_by_programs() const {
        const std::string dirgen_console = program_in(by_programs(), dirgen_program);
        if (!report_line_of(dirgen_console).empty()) return dirgen_console;
        std::ifstream in(by_programs() / path_of_name(std::string(study_support::folder_batch_name)),
                         std::ios::binary);
        const std::string batch{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        for (const std::string& line : batch_lines(batch)) {
            if (line.rfind("@mkdir ", 0) == 0) fs::create_directories(by_programs() / path_of_name(line.substr(7)));
        }
        return program_in(by_programs(), casegen_program);
    }

    // Steps 5 and 6: each "@copy" line of the copy batch, then tabconv.
    std::string convert_by_programs() const {
        std::ifstream in(by_programs() / path_of_name(std::string(study_support::copy_batch_name)), std::ios::binary);
        const std::string batch{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        for (const std::string& line : batch_lines(batch)) {
            if (line.rfind("@copy ", 0) != 0) continue;
            std::string name = line.substr(6);
            std::replace(name.begin(), name.end(), '\\', '/');
            const fs::path source = path_of_name(name);
            fs::copy_file(by_programs() / source, by_programs() / source.filename(),
                          fs::copy_options::overwrite_existing);
        }
        return program_in(by_programs(), tabconv_program);
    }

    // Every file under `where` but study's own, by name, with its bytes.
    std::map<std::string, std::string> files_in(const fs::path& where) const {
        std::map<std::string, std::string> files;
        for (const auto& [name, bytes] : all_files()) {
            const std::string prefix = name_of_path(fs::relative(where, folder())) + "/";
            if (name.rfind(prefix, 0) != 0) continue;
            const std::string inside = name.substr(prefix.size());
            const std::string base = inside.substr(inside.find_last_of('/') + 1);
            if (base.rfind("study", 0) == 0) continue;
            files[inside] = bytes;
        }
        return files;
    }

    bool study_file_exists(const std::string& name) const { return exists("by_study/" + name); }
};

#ifndef _WIN32
// A small file system of the test's own, a tmpfs at `at` (root mounts it),
// for a disk that fills while a command runs; unmounted at the end.
class SmallDisk {
public:
    explicit SmallDisk(fs::path at) : at_(std::move(at)) {
        fs::create_directories(at_);
        mounted_ = ::geteuid() == 0 &&
                   ::system(("mount -t tmpfs -o size=8m tmpfs '" + at_.string() + "' 2>/dev/null").c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) {
            EXPECT_EQ(::system(("umount '" + at_.string() + "'").c_str()), 0);
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }

    // A copy of the study folder `study` on it, its file times kept (they
    // tell which cases are done).
    fs::path copy_of(const fs::path& study) const {
        const fs::path copy = at_ / study.filename();
        fs::copy(study, copy, fs::copy_options::recursive);
        for (const auto& entry : fs::recursive_directory_iterator(study)) {
            fs::last_write_time(copy / fs::relative(entry.path(), study), entry.last_write_time());
        }
        return copy;
    }

    // Filled up to `room` bytes.
    void fill_but(std::uintmax_t room) const {
        const std::uintmax_t available = fs::space(at_).available;
        ASSERT_GT(available, room);
        std::ofstream filler(at_ / "filler", std::ios::binary);
        filler << std::string(available - room, 'x');
        ASSERT_TRUE(filler.flush()) << "cannot fill " << at_;
    }

private:
    fs::path at_;
    bool mounted_ = false;
};
#endif

}  // namespace study_testing
