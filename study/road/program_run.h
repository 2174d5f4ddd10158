// One run of a program beside study (dirgen, casegen, tabconv), as a user
// runs it: in a folder, without arguments, its console taken in by study,
// and waited for. The programs end with exit status 0 after a good run and
// after a report alike, so a report line in what they printed is how a
// stop shows; the console comes through a pipe, so that a full disk, which
// a program reports, cannot also swallow the report.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>

namespace study {

struct ProgramRun {
    std::string name;         // "casegen"
    bool started = false;
    std::string failure;      // why it could not be found or started
    int exit = 0;             // its exit status, once started
    std::string console;      // what it printed, byte for byte

    // The first line of the console that begins with "*ERR*", without its
    // line end: the program stopped there.
    std::optional<std::string> report_line() const;

    // Started, ended with exit status 0, and no report line.
    bool succeeded() const;

    // Why it did not succeed, for a reader: "casegen stopped: *ERR* ...",
    // "casegen ended with exit status 139", "no casegen beside study (...)".
    std::string trouble() const;
};

// Runs `name`, found beside study's own executable, in `folder` (relative
// to the current one), its console captured.
ProgramRun run_program_beside_study(const std::string& name, const std::filesystem::path& folder);

// Whether each of the programs `names` is beside study; when one is not,
// false with the reason in `error`.
bool programs_beside_study(std::initializer_list<const char*> names, std::string& error);

// The work folder of study's own in the study folder (own_file_names.h),
// made anew, and removed with all it holds when this ends.
class WorkFolder {
public:
    WorkFolder() = default;
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    // Makes the folder, after removing what a command that was killed left
    // there; false with the reason in `error`.
    bool make(std::string& error);

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace study
