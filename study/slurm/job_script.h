// The job script `submit` hands to sbatch: one Slurm job array over the
// chosen cases, each array task running its case's command in its case
// folder exactly as `run` would. The script holds the folders and commands
// itself and needs nothing on a node but a POSIX shell and the shared file
// system; every text from the study enters it quoted, so that no folder,
// label or command can become shell syntax.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "study/model/study_cases.h"

namespace study {

struct JobScriptOptions {
    std::string study_folder;                 // absolute, as the nodes see it
    std::optional<std::string> command_text;  // --command
    std::optional<std::string> partition;     // in Slurm's form (slurm_partition_form)
    std::optional<std::string> time_limit;    // in Slurm's form (slurm_time_form)
    std::optional<std::string> memory;        // in Slurm's form (slurm_memory_form)
    std::optional<int> max_running;           // tasks running at once
    bool requeue = true;                      // Slurm runs a task again when it loses its node
};

// The array's task ids: the case numbers in ranges, "1-3,5,9", then
// "%N" when at most N are to run at once.
std::string array_list(const std::vector<const Case*>& cases, std::optional<int> max_running);

// Whether a text has the form Slurm gives the option, so that nothing but
// the option reaches its #SBATCH line: a partition name or a list of them
// ("short", "short,long"); a time limit ("30", "30:00", "2:00:00",
// "1-12", "1-12:00", "1-12:00:00", "infinite"); an amount of memory
// ("4000", "4G", "500M").
bool slurm_partition_form(std::string_view text);
bool slurm_time_form(std::string_view text);
bool slurm_memory_form(std::string_view text);

// The whole script; `cases` are the cases it runs, in order.
std::string job_script(const std::vector<const Case*>& cases, const JobScriptOptions& options);

}  // namespace study
