// What a case runs: the same command line and environment whether `run`
// starts it here or a Slurm array task starts it on a node.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "study/case_list.h"

namespace study {

struct CaseCommand {
    // The program and its arguments, run in the case folder.
    std::vector<std::string> arguments;
    // Added to the inherited environment: STUDY_CASE, STUDY_LABEL,
    // STUDY_STEM and STUDY_VALUE.
    std::vector<std::pair<std::string, std::string>> environment;
};

// The case's batch through the platform's command interpreter, or
// `command_text` through the same interpreter when one is given.
CaseCommand case_command(const Case& entry, const std::optional<std::string>& command_text);

}  // namespace study
