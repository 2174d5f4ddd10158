/*
 * Builds what one case runs, and finds batches that the platform's interpreter cannot run. A
 * refusal reads the chosen cases' batches in order, looks in the bytes of each for three marks of
 * a Windows batch, and ends at the first batch that has one. The marks found become part of the
 * message.
 */
#include "study/model/case_command.h"

#include <algorithm>
#include <cctype>

#include "study/os/file_system.h"
#include "study/os/process.h"

namespace study {

CaseCommand case_command(const Case& entry, const std::optional<std::string>& command_text) {
    CaseCommand command;
    // The batch is given by its file name alone, so the command finds it only when it is run in
    // the case folder.
    command.arguments = command_text ? process::text_command(*command_text)
                                     : process::batch_command(entry.batch_file.filename().string());
    command.environment = {
        {"STUDY_CASE", std::to_string(entry.number)},
        {"STUDY_LABEL", entry.label_text()},
        {"STUDY_STEM", entry.stem},
        {"STUDY_VALUE", entry.value_text()},
    };
    return command;
}

namespace {

bool is_name_character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// A %NAME% of the command interpreter: a name between two percent signs.
bool has_percent_variable(std::string_view bytes) {
    // The search goes on from the next percent sign, not past the pair, since the sign that closed
    // a failed pair may open a real one: in "5% of %TEMP%" the text " of " is no name, but its
    // closing sign opens %TEMP%. An empty name, as in "%%", does not count.
    for (auto open = bytes.find('%'); open != std::string_view::npos; open = bytes.find('%', open + 1)) {
        const auto close = bytes.find('%', open + 1);
        if (close == std::string_view::npos) return false;
        const std::string_view name = bytes.substr(open + 1, close - open - 1);
        if (!name.empty() && std::all_of(name.begin(), name.end(), is_name_character)) return true;
    }
    return false;
}

// Whether a line, without its blanks, is "@echo off" in any case of letters.
bool is_echo_off(std::string_view line) {
    constexpr std::string_view echo_off = "@echo off";
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    // The sizes are compared first because std::equal takes its length from `line` alone and would
    // read past the end of `echo_off` for a longer one.
    return line.size() == echo_off.size() &&
           std::equal(line.begin(), line.end(), echo_off.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

}  // namespace

std::optional<std::string> windows_batch_marks(const std::filesystem::path& batch) {
    std::string bytes;
    // A batch that cannot be read gives the same answer as one without marks, so
    // windows_batch_refusal passes over it.
    if (!files::read_regular_file(batch, [&bytes](std::string_view piece) { bytes.append(piece); })) {
        return std::nullopt;
    }
    bool cr_lf = false;
    bool echo_off = false;
    for (std::size_t start = 0; start < bytes.size();) {
        auto end = bytes.find('\n', start);
        // A last line without a line end is still checked for "@echo off", but a CR at its end is
        // no CR LF. `start` then lands past the size, which ends the loop.
        if (end == std::string::npos) end = bytes.size();
        const std::string_view line = std::string_view(bytes).substr(start, end - start);
        cr_lf = cr_lf || (end < bytes.size() && !line.empty() && line.back() == '\r');
        echo_off = echo_off || is_echo_off(line);
        start = end + 1;
    }
    std::string marks;
    const auto mark = [&marks](bool found, const char* text) {
        if (found) marks += (marks.empty() ? "" : ", ") + std::string(text);
    };
    mark(cr_lf, "CR LF line ends");
    mark(echo_off, "@echo off");
    mark(has_percent_variable(bytes), "%NAME% variables");
    if (marks.empty()) return std::nullopt;
    return marks;
}

std::vector<std::string> windows_batch_refusal(const std::vector<const Case*>& chosen, const char* command) {
    if (process::runs_windows_batches()) return {};
    for (const Case* entry : chosen) {
        const std::optional<std::string> marks = windows_batch_marks(entry->batch_file);
        if (!marks) continue;
        // The first argument of the batch command is the interpreter; its file name alone goes
        // into the message, "sh" for "/bin/sh".
        const std::string interpreter =
            std::filesystem::path(process::batch_command(entry->batch_file.filename().string()).front()).filename().string();
        // Two texts, the reason and then the advice, for the first marked batch only.
        return {entry->batch_file.string() + ", the batch of case " + std::to_string(entry->number) + " (" +
                    entry->label_text() + "), is a Windows batch (" + *marks + "), which " + interpreter +
                    " does not run; started nothing",
                "give the solver's command with --command, run in each case folder as the batch would run it, "
                "for example: study " +
                    std::string(command) + " --command \"ffsolve ff_filelist.d\""};
    }
    return {};
}

}  // namespace study
