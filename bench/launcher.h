// The benchmark programs' way of starting the programs they time: a
// launcher process forked first thing, while the benchmark is still small.
// Linux keeps a process's peak resident size across exec, so a program
// started from the benchmark after it has made a large study would report
// the benchmark's peak instead of its own.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace bench {

struct Sample {
    double wall_ms = 0;
    double user_ms = 0;
    double sys_ms = 0;
    long peak_rss_kib = 0;
};

class Launcher {
public:
    // Forks the launcher. The process ends with a message when it cannot.
    void start();

    // Runs `argv` (the executable first) in `folder`, its standard output
    // into `output_file` there, or on /dev/null when that is empty; what it
    // took, or nothing when it did not exit 0.
    std::optional<Sample> run(const std::string& folder, const std::vector<std::string>& argv,
                              const std::string& output_file = "");

private:
    int requests_ = -1;
    int replies_ = -1;
};

}  // namespace bench
