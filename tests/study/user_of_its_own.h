// A user of the test's own, for limits that count every process of a user
// (ulimit -u): a user id that no account has and no process runs as, so
// that the test's processes alone count. Made from the test's process id,
// so that tests running at once each have one of their own. Becoming it
// needs root (as CI runs the tests).
#pragma once

#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace study_testing {

// Whether any process runs as the real user `user`.
inline bool user_has_processes(uid_t user) {
    std::error_code error;
    for (auto entry = std::filesystem::directory_iterator("/proc", error);
         !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        std::ifstream status(entry->path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("Uid:", 0) != 0) continue;
            if (std::stoul(line.substr(4)) == user) return true;
            break;
        }
    }
    return false;
}

inline uid_t user_of_its_own() {
    // Far above the accounts a system makes, and below the ids that mean "none".
    constexpr uid_t first = 200000;
    for (uid_t user = first + static_cast<uid_t>(::getpid());; user += 1 << 22) {
        if (::getpwuid(user) == nullptr && !user_has_processes(user)) return user;
    }
}

}  // namespace study_testing
