// A solver of the tests' own, run by `study run --command` in a case
// folder. It records when it starts and ends, can wait for others to start,
// sleeps as asked, and then writes the case's result table, or fails, or
// writes nothing.
//   fake_solver [--sleep-ms N] [--meet N] [--fail STEM] [--fail-times K]
//               [--exit N] [--no-result STEM]
// --meet N: after starting, wait until N runs of it (of any case) have
//   started, so that N really run at once when study lets them.
// --fail STEM: the case of that stem fails with exit status --exit (3);
//   --fail-times K: only its first K runs fail.
// Records: "fake_solver.txt" in the case folder gets "start PID GROUP TIME"
// and "end TIME" (steady clock, nanoseconds); "../fake_starts/" gets one
// file per run, which --meet counts.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace {

struct Plan {
    long sleep_ms = 0;
    long meet = 0;
    std::string fail_stem;
    long fail_times = -1;  // every run
    int exit = 3;
    std::string no_result_stem;
};

Plan plan_of(int argc, char** argv) {
    Plan plan;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const std::string value = argv[i + 1];
        if (option == "--sleep-ms") plan.sleep_ms = std::stol(value);
        if (option == "--meet") plan.meet = std::stol(value);
        if (option == "--fail") plan.fail_stem = value;
        if (option == "--fail-times") plan.fail_times = std::stol(value);
        if (option == "--exit") plan.exit = std::stoi(value);
        if (option == "--no-result") plan.no_result_stem = value;
    }
    return plan;
}

long long now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

long process_id() {
#ifdef _WIN32
    return _getpid();
#else
    return static_cast<long>(::getpid());
#endif
}

long process_group() {
#ifdef _WIN32
    return _getpid();
#else
    return static_cast<long>(::getpgrp());
#endif
}

void record(const std::string& line) { std::ofstream("fake_solver.txt", std::ios::app) << line << '\n'; }

// How many runs of this case were recorded before this one.
long earlier_runs() {
    std::ifstream in("fake_solver.txt");
    long runs = 0;
    for (std::string line; std::getline(in, line);) runs += line.rfind("start ", 0) == 0 ? 1 : 0;
    return runs;
}

long started_runs(const std::filesystem::path& starts) {
    long count = 0;
    std::error_code error;
    for (auto entry = std::filesystem::directory_iterator(starts, error); !error && entry != std::filesystem::directory_iterator();
         entry.increment(error)) {
        ++count;
    }
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    const Plan plan = plan_of(argc, argv);
    const char* stem_variable = std::getenv("STUDY_STEM");
    const std::string stem = stem_variable != nullptr ? stem_variable : "";
    const long runs_before = earlier_runs();
    record("start " + std::to_string(process_id()) + " " + std::to_string(process_group()) + " " +
           std::to_string(now_ns()));
    const std::filesystem::path starts = "../fake_starts";
    std::filesystem::create_directories(starts);
    std::ofstream(starts / (stem + "_" + std::to_string(process_id())));
    std::cout << "fake solver: case " << (std::getenv("STUDY_CASE") ? std::getenv("STUDY_CASE") : "?") << " value "
              << (std::getenv("STUDY_VALUE") ? std::getenv("STUDY_VALUE") : "?") << std::endl;

    // Meets the others without a clock of its own: a minute is only there
    // so that a study that never lets them meet still ends.
    for (int waited = 0; started_runs(starts) < plan.meet && waited < 60000; waited += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(plan.sleep_ms));

    int status = 0;
    if (stem == plan.fail_stem && (plan.fail_times < 0 || runs_before < plan.fail_times)) {
        std::cerr << "fake solver: case of stem " << stem << " fails" << std::endl;
        status = plan.exit;
    } else if (stem != plan.no_result_stem) {
        std::ofstream("ff" + stem + ".32", std::ios::binary) << "    5 fake result\r\n";
    }
    record("end " + std::to_string(now_ns()));
    return status;
}
