// What a case runs: the same command line and environment whether `run`
// starts it here or a Slurm array task starts it on a node.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "study/model/study_cases.h"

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

// What marks `batch` as a batch for the Windows command interpreter, for a
// reader ("CR LF line ends, @echo off"): lines ended by CR LF, an "@echo
// off" line, a %NAME% variable. Nothing for a batch with none of them, or
// one that cannot be read.
std::optional<std::string> windows_batch_marks(const std::filesystem::path& batch);

// For run and submit without --command, where the platform's interpreter
// does not run Windows batches (sh): when a case of `chosen` has a Windows
// batch, why it cannot run and how to give the solver instead, for the
// command `command` ("run") to say; nothing when every batch can run.
std::vector<std::string> windows_batch_refusal(const std::vector<const Case*>& chosen, const char* command);

}  // namespace study
