/*
 * Finds a program beside study, launches it with no arguments, waits for it, and gathers the
 * outcome in a ProgramRun. The verdict is worked out afterwards: succeeded and trouble both scan
 * the captured console again through report_line. WorkFolder ties a scratch folder's life to an
 * object's scope.
 */
#include "study/road/program_run.h"

#include <system_error>

#include "study/model/own_file_names.h"
#include "study/os/process.h"

namespace study {

std::optional<std::string> ProgramRun::report_line() const {
    for (std::size_t start = 0; start < console.size();) {
        auto end = console.find('\n', start);
        if (end == std::string::npos) end = console.size();
        std::string_view line = std::string_view(console).substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.substr(0, 5) == "*ERR*") return std::string(line);
        // A last line without a line end has end at the console's size, so start passes it and the
        // loop finishes.
        start = end + 1;
    }
    return std::nullopt;
}

bool ProgramRun::succeeded() const { return started && exit == 0 && !report_line(); }

std::string ProgramRun::trouble() const {
    if (!started) return failure;
    // Looked at before the exit status, because a report can come with status 0.
    if (const std::optional<std::string> report = report_line()) return name + " stopped: " + *report;
    if (exit != 0) return name + " ended with exit status " + std::to_string(exit);
    return {};
}

ProgramRun run_program_beside_study(const std::string& name, const std::filesystem::path& folder) {
    ProgramRun run;
    run.name = name;
    const std::optional<std::string> program = process::program_beside_study(name, run.failure);
    if (!program) return run;
    process::Launch launch;
    launch.arguments = {*program};
    launch.folder = folder;
    const std::optional<int> exit = process::run_and_wait(launch, run.console, run.failure);
    // started stays false here, so trouble gives failure and exit, still 0, is not taken for a
    // good run.
    if (!exit) return run;
    run.started = true;
    run.exit = *exit;
    return run;
}

bool programs_beside_study(std::initializer_list<const char*> names, std::string& error) {
    for (const char* name : names) {
        if (!process::program_beside_study(name, error)) return false;
    }
    return true;
}

WorkFolder::~WorkFolder() {
    // path_ is set only once make has succeeded; until then nothing is removed here.
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

bool WorkFolder::make(std::string& error) {
    const std::filesystem::path folder = work_folder_name;
    std::error_code failure;
    // A folder that is not there is no error for remove_all, so a failure means leftovers remain,
    // and creation is skipped.
    std::filesystem::remove_all(folder, failure);
    if (!failure) std::filesystem::create_directory(folder, failure);
    if (failure) {
        error = "cannot make the work folder " + folder.string() + ": " + failure.message();
        return false;
    }
    path_ = folder;
    return true;
}

}  // namespace study
