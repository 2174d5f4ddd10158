// A fixture for tests of study submit, status and cancel on a real Slurm:
// a study prepared in the test's folder (which every node sees), a test
// solver that records where and when it ran, and, on the cluster that
// .ci/slurm_cluster.sh starts, the commands that make the cluster fail.
// A test skips where no Slurm answers (or no such cluster is there), and
// fails there when STUDY_REQUIRE_SLURM=1.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "study/slurm/slurm_commands.h"
#include "tests/study/study_tool_fixture.h"

namespace study_testing {

using namespace std::chrono_literals;

// Appends "start NANOSECONDS SLURM_JOB_ID SLURM_ARRAY_JOB_ID PID NODE
// RESTARTS" and, when it is through, "end NANOSECONDS" to
// solver_record.txt in the case folder. Arguments: the stand-in solver,
// seconds to sleep, a stem that fails with 3, a stem that sleeps longer
// and its seconds.
constexpr const char* test_solver = R"script(#!/bin/sh
printf 'start %s %s %s %s %s %s\n' "$(date +%s%N)" "${SLURM_JOB_ID:-}" "${SLURM_ARRAY_JOB_ID:-}" "$$" \
  "${SLURMD_NODENAME:--}" "${SLURM_RESTART_COUNT:-0}" >> solver_record.txt
seconds=$2
if [ "$STUDY_STEM" = "$4" ]; then seconds=$5; fi
# Ended by a signal (a cancel, a time limit), it ends as a solver would: without a result.
sleep "$seconds" || exit $?
if [ "$STUDY_STEM" = "$3" ]; then
  echo "failing as asked" >&2
  printf 'end %s\n' "$(date +%s%N)" >> solver_record.txt
  exit 3
fi
"$1" ff_filelist.d
status=$?
printf 'end %s\n' "$(date +%s%N)" >> solver_record.txt
exit $status
)script";

inline bool slurm_required() {
    const char* required = std::getenv("STUDY_REQUIRE_SLURM");
    return required != nullptr && std::string(required) == "1";
}

// The cluster script of .ci, set by slurm.sh; empty elsewhere.
inline std::string cluster_script() {
    const char* script = std::getenv("STUDY_SLURM_CLUSTER");
    return script != nullptr ? script : "";
}

#define REQUIRE_SLURM()                                                              \
    do {                                                                             \
        if (!study::slurm::answers()) {                                              \
            if (slurm_required()) FAIL() << "no Slurm answers (sinfo) here";         \
            GTEST_SKIP() << "no Slurm answers (sinfo) here";                         \
        }                                                                            \
    } while (false)

// A test that makes the cluster fail needs the cluster of slurm_cluster.sh.
#define REQUIRE_CLUSTER()                                                                      \
    do {                                                                                       \
        REQUIRE_SLURM();                                                                       \
        if (cluster_script().empty()) {                                                        \
            if (slurm_required()) FAIL() << "no cluster of slurm_cluster.sh (STUDY_SLURM_CLUSTER)"; \
            GTEST_SKIP() << "no cluster of slurm_cluster.sh (STUDY_SLURM_CLUSTER)";            \
        }                                                                                      \
    } while (false)

struct SolverRun {
    long long start = 0;  // nanoseconds since 1970
    long long end = 0;    // 0 when it never ended
    std::string job_id;   // SLURM_JOB_ID
    std::string array_job_id;
    long long pid = 0;
    std::string node;
    int restarts = 0;
};

inline long long now_nanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Waits for `condition`, at most `limit`; a bound, not a measurement.
template <typename Condition>
bool eventually(Condition condition, std::chrono::seconds limit = 120s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(250ms);
    }
    return true;
}

inline bool process_exists(long long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

// Whether a child that nobody has waited for yet still runs (a zombie has ended).
inline bool still_running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto paren = text.rfind(')');
    return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] != 'Z';
}

// Seconds since `since`, to one decimal, for a timeline.
inline std::string seconds_since(std::chrono::steady_clock::time_point since) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
    std::ostringstream text;
    text.precision(1);
    text << std::fixed << seconds << " s";
    return text.str();
}

// Prints a test's timeline, and keeps it in the cluster's folder, where
// slurm.sh shows every test's timeline at the end.
inline void report_timeline(const std::string& title, const std::string& timeline) {
    std::cout << "timeline of " << title << ":\n" << timeline;
    if (const char* folder = std::getenv("STUDY_SLURM_DIR")) {
        std::ofstream(std::filesystem::path(folder) / "timelines.txt", std::ios::app)
            << "timeline of " << title << ":\n" << timeline;
    }
}

class SlurmTest : public StudyToolTest {
protected:
    void SetUp() override {
        StudyToolTest::SetUp();
        solver_ = folder() / "test_solver.sh";
        std::ofstream(solver_, std::ios::binary) << test_solver;
    }

    void TearDown() override {
        // A test that stopped early leaves no task of its own behind.
        if (std::filesystem::exists(study_folder_ / "study_slurm_job.txt")) study_there({"cancel"});
        StudyToolTest::TearDown();
    }

    // Runs a command of slurm_cluster.sh ("node-off n2").
    static void cluster(const std::vector<std::string>& arguments) {
        std::vector<std::string> all = {cluster_script()};
        all.insert(all.end(), arguments.begin(), arguments.end());
        const RunResult result = run_program("/bin/bash", all, {});
        EXPECT_EQ(result.exit_status, 0) << "slurm_cluster.sh " << arguments[0] << ": " << result.output
                                         << result.error_output;
    }

    // The example study, prepared, in `name` (relative to the test's folder).
    void prepare_example(const std::string& name = ".") {
        study_folder_ = folder() / path_of_name(name);
        stems_ = {"10", "25", "50", "75", "90"};
        prepare_example_in(study_folder_);
    }

    void prepare_example_in(const std::filesystem::path& where) const {
        std::filesystem::create_directories(where);
        for (const auto& entry : std::filesystem::directory_iterator(EXAMPLE_STUDY_FOLDER)) {
            std::filesystem::copy_file(entry.path(), where / entry.path().filename(),
                                       std::filesystem::copy_options::overwrite_existing);
        }
        prepare_cases_in(where);
    }

    // A study of `count` cases 0.01, 0.02, ... on the example's templates.
    void prepare_many(int count) {
        study_folder_ = folder();
        copy_example_study();
        std::string case_list = "Many cases\r\nC:\\ffsolver\r\n" + right(std::to_string(count), 2) + "\r\n";
        std::vector<std::string> stems;
        for (int i = 1; i <= count; ++i) {
            const std::string stem = (i < 10 ? "0" : "") + std::to_string(i);
            case_list += "0." + stem + "\r\n";
            stems.push_back(stem);
        }
        write_file("re-re.d", case_list);
        stems_ = stems;
        prepare_cases_in(study_folder_);
    }

    // Makes the case folders and runs casegen there.
    void prepare_cases_in(const std::filesystem::path& where) const {
        for (const std::string& stem : stems_) std::filesystem::create_directory(where / stem);
        RunOptions options;
        options.folder = where;
        ASSERT_EQ(run_program(casegen_program, {}, options).exit_status, 0);
    }

    // The --command running the test's solver.
    std::string solver_command(int seconds, const std::string& failing_stem = "none",
                               const std::string& slow_stem = "none", int slow_seconds = 0) const {
        return "sh '" + solver_.string() + "' '" + stand_in_solver_program + "' " + std::to_string(seconds) + " " +
               failing_stem + " " + slow_stem + " " + std::to_string(slow_seconds);
    }

    RunResult study_there(const std::vector<std::string>& arguments, RunOptions options = {}) const {
        options.folder = study_folder_;
        return run_program(study_program, arguments, options);
    }

    std::string read_there(const std::string& name) const {
        std::ifstream in(study_folder_ / path_of_name(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::string job_id() const {
        const std::string job = read_there("study_slurm_job.txt");
        return job.rfind("job ", 0) == 0 ? job.substr(4, job.find('\n') - 4) : "";
    }

    std::vector<SolverRun> solver_runs(const std::string& stem) const {
        std::vector<SolverRun> runs;
        std::istringstream record(read_there(stem + "/solver_record.txt"));
        for (std::string line; std::getline(record, line);) {
            std::istringstream words(line);
            std::string word;
            words >> word;
            if (word == "start") {
                runs.emplace_back();
                SolverRun& run = runs.back();
                words >> run.start >> run.job_id >> run.array_job_id >> run.pid >> run.node >> run.restarts;
            } else if (word == "end" && !runs.empty()) {
                words >> runs.back().end;
            }
        }
        return runs;
    }

    nlohmann::json status_json() const {
        const RunResult result = study_there({"status", "--json"});
        return nlohmann::json::parse(result.output, nullptr, false);
    }

    std::vector<std::string> states() const {
        const nlohmann::json cases = status_json();
        std::vector<std::string> each;
        if (!cases.is_array()) return each;
        for (const auto& entry : cases) each.push_back(entry["state"]);
        return each;
    }

    // The most solver runs of one case at once, from their own start and
    // end records; a run without an end ended at `killed_at` (its node
    // was lost then), or is still running.
    int most_runs_of_a_case_at_once(const std::string& stem, long long killed_at = 0) const {
        std::vector<std::pair<long long, int>> events;
        for (const SolverRun& run : solver_runs(stem)) {
            events.emplace_back(run.start, +1);
            const long long end = run.end != 0 ? run.end : killed_at != 0 ? killed_at : now_nanoseconds();
            events.emplace_back(end, -1);
        }
        std::sort(events.begin(), events.end());  // an end before a start at the same instant
        int running = 0;
        int most = 0;
        for (const auto& [when, change] : events) most = std::max(most, running += change);
        return most;
    }

    // The result tables the stand-in solver writes when run by hand.
    std::map<std::string, std::string> expected_results() const {
        const std::filesystem::path by_hand = folder() / "by hand";
        prepare_example_in(by_hand);
        std::map<std::string, std::string> results;
        for (const std::string stem : {"10", "25", "50", "75", "90"}) {
            RunOptions options;
            options.folder = by_hand / stem;
            EXPECT_EQ(run_program(stand_in_solver_program, {"ff_filelist.d"}, options).exit_status, 0);
            std::ifstream in(by_hand / stem / ("ff" + std::string(stem) + ".32"), std::ios::binary);
            results[stem] = {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        }
        return results;
    }

    std::filesystem::path solver_;
    std::filesystem::path study_folder_;
    std::vector<std::string> stems_;
};

}  // namespace study_testing
