// One run per study folder: the commands that change a study's files take
// its lock (study.lock in the study folder) and refuse, naming who holds
// it, when another command holds it. The commands that only read (status,
// check, report) take nothing; status names the holder.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "study/os/file_system.h"

namespace study {

// Who a command is: its process, host and start, as its records and the
// lock name it.
struct RunIdentity {
    long process = 0;
    std::string host;
    std::string since;    // ISO 8601, UTC
    std::string command;  // "run", "submit", ...

    // "4711@node3": what the attempt records hold of the run that made them.
    std::string id() const;
    // "study run (process 4711 on node3, since 2026-12-25T10:02:00Z)".
    std::string words() const;
};

// This process, running `command`, now.
RunIdentity this_run(const std::string& command);

// Takes the study's lock for `run`; nothing, with the reason to print in
// `refusal`, when another command holds it.
std::unique_ptr<files::StudyLock> lock_study(const RunIdentity& run, std::string& refusal);

// The words of the command that holds the study's lock now, if any.
std::optional<std::string> study_lock_holder();

// Whether the holder's `words` name the run whose id is `run_id`.
bool names_run(const std::string& words, const std::string& run_id);

}  // namespace study
