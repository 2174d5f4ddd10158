// The job script `submit` hands to sbatch: one Slurm job array over the
// chosen cases, each array task running its case's command in its case
// folder exactly as `run` would. The script holds the folders and commands
// itself and needs nothing on a node but a POSIX shell and the shared file
// system; every text from the study enters it quoted, so that no folder,
// label or command can become shell syntax.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "study/case_list.h"

namespace study {

struct JobScriptOptions {
    std::string study_folder;                 // absolute, as the nodes see it
    std::optional<std::string> command_text;  // --command
    std::optional<std::string> partition;
    std::optional<std::string> time_limit;
    std::optional<int> max_running;           // tasks running at once
};

// The array's task ids: the case numbers in ranges, "1-3,5,9", then
// "%N" when at most N are to run at once.
std::string array_list(const std::vector<const Case*>& cases, std::optional<int> max_running);

// False when a text is unfit for an #SBATCH line (a control character
// would end the line or hide what follows).
bool fits_directive(const std::string& text);

// The whole script; `cases` are the cases it runs, in order.
std::string job_script(const std::vector<const Case*>& cases, const JobScriptOptions& options);

}  // namespace study
