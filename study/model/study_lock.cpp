/*
 * Puts a run's process, host, start and command into the words written in the lock file, and finds
 * a run's shorter id again in such words.
 */
#include "study/model/study_lock.h"

#include <chrono>

#include "study/base/iso_time.h"
#include "study/model/own_file_names.h"

namespace study {

std::string RunIdentity::id() const { return std::to_string(process) + "@" + host; }

std::string RunIdentity::words() const {
    return "study " + command + " (process " + std::to_string(process) + " on " + host + ", since " + since + ")";
}

RunIdentity this_run(const std::string& command) {
    return {files::process_id(), files::host_name(), iso8601_utc(std::chrono::system_clock::now()), command};
}

std::unique_ptr<files::StudyLock> lock_study(const RunIdentity& run, std::string& refusal) {
    return files::StudyLock::take(lock_file_name, run.words(), refusal);
}

std::optional<std::string> study_lock_holder() { return files::lock_holder(lock_file_name); }

bool names_run(const std::string& words, const std::string& run_id) {
    const auto at = run_id.find('@');
    if (at == std::string::npos) return false;
    // The opening parenthesis and the closing comma bound the match: 711@node3 gives "(process 711
    // on node3,", which is not found in words that name process 4711 or host node31.
    const std::string named = "(process " + run_id.substr(0, at) + " on " + run_id.substr(at + 1) + ",";
    return words.find(named) != std::string::npos;
}

}  // namespace study
