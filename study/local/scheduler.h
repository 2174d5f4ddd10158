// Runs the chosen cases of a study on this machine, N at a time, each in
// its case folder: progress, an attempt log line per finished attempt,
// retries, and a clean stop on an interrupt.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "study/model/study_cases.h"
#include "study/model/study_lock.h"

namespace study {

// How the cases are run.
struct Schedule {
    // At most this many at once; 0: every case at once; none: one per processor.
    std::optional<int> cases_at_once;
    std::optional<std::string> command;  // in place of each case's batch
    int retries = 0;        // more attempts of a failed case
    // An attempt that runs longer is ended as Ctrl+C ends it, and has failed.
    std::optional<std::chrono::seconds> timeout;
    bool halt = false;      // no new case after the first that failed
    bool quiet = false;     // only the summary
    RunIdentity run;        // who runs the cases, as the attempt records name it
};

class Scheduler {
public:
    // `skipped` cases were done before and are only counted.
    Scheduler(const Schedule& schedule, std::vector<const Case*> chosen, int skipped);
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // Runs every chosen case, then prints the summary; returns the exit
    // status of the run (exit_status.h).
    int run();

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace study
