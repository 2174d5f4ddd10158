// study submit, status and cancel on a real Slurm (.ci/slurm.sh starts a
// single-node one). Each test skips where no Slurm answers, and fails
// there when STUDY_REQUIRE_SLURM=1. The solver of these tests is a shell
// script that records where and when it ran, then runs the stand-in solver.
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "study/slurm/slurm_commands.h"
#include "tests/study/study_tool_fixture.h"

namespace study_testing {
namespace {

using namespace std::chrono_literals;

// Appends "start NANOSECONDS SLURM_JOB_ID SLURM_ARRAY_JOB_ID PID" and, when
// it is through, "end NANOSECONDS" to solver_record.txt in the case folder.
// Arguments: the stand-in solver, seconds to sleep, a stem that fails with 3.
constexpr const char* test_solver = R"script(#!/bin/sh
printf 'start %s %s %s %s\n' "$(date +%s%N)" "${SLURM_JOB_ID:-}" "${SLURM_ARRAY_JOB_ID:-}" "$$" >> solver_record.txt
# Ended by a signal (a cancel), it ends as a solver would: without a result.
sleep "$2" || exit $?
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

bool slurm_required() {
    const char* required = std::getenv("STUDY_REQUIRE_SLURM");
    return required != nullptr && std::string(required) == "1";
}

#define REQUIRE_SLURM()                                                              \
    do {                                                                             \
        if (!study::slurm::answers()) {                                              \
            if (slurm_required()) FAIL() << "no Slurm answers (sinfo) here";         \
            GTEST_SKIP() << "no Slurm answers (sinfo) here";                         \
        }                                                                            \
    } while (false)

struct SolverRun {
    long long start = 0;  // nanoseconds since 1970
    long long end = 0;    // 0 when it never ended
    std::string job_id;   // SLURM_JOB_ID
    std::string array_job_id;
    long long pid = 0;
};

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
    std::string solver_command(int seconds, const std::string& failing_stem = "none") const {
        return "sh '" + solver_.string() + "' '" + stand_in_solver_program + "' " + std::to_string(seconds) + " " +
               failing_stem;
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
        for (std::string word; record >> word;) {
            if (word == "start") {
                runs.emplace_back();
                record >> runs.back().start >> runs.back().job_id >> runs.back().array_job_id >> runs.back().pid;
            } else if (word == "end" && !runs.empty()) {
                record >> runs.back().end;
            }
        }
        return runs;
    }

    std::vector<std::string> states() const {
        const nlohmann::json cases = nlohmann::json::parse(study_there({"status", "--json"}).output);
        std::vector<std::string> each;
        for (const auto& entry : cases) each.push_back(entry["state"]);
        return each;
    }

    // The result tables the stand-in solver writes when run by hand.
    std::map<std::string, std::string> expected_results() const {
        const std::filesystem::path by_hand = folder() / "by hand";
        prepare_example_in(by_hand);
        std::map<std::string, std::string> results;
        for (const std::string& stem : stems_) {
            RunOptions options;
            options.folder = by_hand / stem;
            EXPECT_EQ(run_program(stand_in_solver_program, {"ff_filelist.d"}, options).exit_status, 0);
            std::ifstream in(by_hand / stem / ("ff" + stem + ".32"), std::ios::binary);
            results[stem] = {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        }
        return results;
    }

    // Submits the whole example study, waits, and checks every case is
    // done, ran under Slurm in this job, and wrote the right result table.
    void expect_whole_study_runs_under_slurm() {
        const RunResult result = study_there({"submit", "--wait", "--command", solver_command(0)});
        EXPECT_EQ(result.exit_status, 0) << result.output << result.error_output;
        EXPECT_NE(result.output.find("5 cases: 5 done, 0 failed, 0 interrupted, 0 not started\n"), std::string::npos)
            << result.output;
        const std::string job = job_id();
        ASSERT_FALSE(job.empty());
        const std::map<std::string, std::string> expected = expected_results();
        for (const std::string& stem : stems_) {
            const std::vector<SolverRun> runs = solver_runs(stem);
            ASSERT_EQ(runs.size(), 1u) << stem;
            EXPECT_FALSE(runs[0].job_id.empty()) << stem;
            EXPECT_EQ(runs[0].array_job_id, job) << stem;
            EXPECT_EQ(read_there(stem + "/ff" + stem + ".32"), expected.at(stem)) << stem;
        }
        EXPECT_EQ(states(), std::vector<std::string>(5, "done"));
    }

    std::filesystem::path solver_;
    std::filesystem::path study_folder_;
    std::vector<std::string> stems_;
};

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

bool process_exists(long long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

TEST_F(SlurmTest, TheExampleStudyRunsAsAJobArray) {
    REQUIRE_SLURM();
    prepare_example();
    expect_whole_study_runs_under_slurm();
    // Done cases are not submitted again.
    const RunResult again = study_there({"submit", "--command", solver_command(0)});
    EXPECT_EQ(again.exit_status, 0);
    EXPECT_EQ(again.output, "every case is done; nothing submitted (--force submits them all)\n");
}

TEST_F(SlurmTest, AStudyFolderWithABlankAndANonAsciiByte) {
    REQUIRE_SLURM();
    prepare_example("beam study caf\xc3\xa9");
    expect_whole_study_runs_under_slurm();
}

TEST_F(SlurmTest, MaxRunningHoldsAtMostThatManyTasksAtOnce) {
    REQUIRE_SLURM();
    prepare_example();
    const RunResult result = study_there({"submit", "--wait", "--max-running", "2", "--command", solver_command(2)});
    EXPECT_EQ(result.exit_status, 0) << result.output << result.error_output;
    // The most solver runs at once, from their own start and end records.
    std::vector<std::pair<long long, int>> events;
    for (const std::string& stem : stems_) {
        const std::vector<SolverRun> runs = solver_runs(stem);
        ASSERT_EQ(runs.size(), 1u) << stem;
        ASSERT_NE(runs[0].end, 0) << stem;
        events.emplace_back(runs[0].start, +1);
        events.emplace_back(runs[0].end, -1);
    }
    std::sort(events.begin(), events.end());  // an end before a start at the same instant
    int running = 0;
    int most = 0;
    for (const auto& [when, change] : events) most = std::max(most, running += change);
    EXPECT_LE(most, 2);
    EXPECT_GE(most, 1);
}

TEST_F(SlurmTest, AFailedCaseIsShownAndTheOnlyOneSubmittedAgain) {
    REQUIRE_SLURM();
    prepare_example();
    const RunResult failed = study_there({"submit", "--wait", "--command", solver_command(0, "50")});
    EXPECT_EQ(failed.exit_status, 1) << failed.output << failed.error_output;
    EXPECT_NE(failed.output.find("failed: case 3 (0.50), exit 3, log 50/study_case.log\n"), std::string::npos)
        << failed.output;
    EXPECT_EQ(read_there("50/study_case.log"), "failing as asked\n");
    const RunResult status = study_there({"status"});
    EXPECT_NE(status.output.find("   3  0.50        50        failed          3  "), std::string::npos) << status.output;
    EXPECT_NE(status.output.find("5 cases: 4 done, 1 failed, 0 interrupted, 0 not run, 0 no folder\n"),
              std::string::npos)
        << status.output;

    const RunResult again = study_there({"submit", "--wait", "--command", solver_command(0)});
    EXPECT_EQ(again.exit_status, 0) << again.output << again.error_output;
    EXPECT_NE(again.output.find(": 1 case (study_job.sh)\n"), std::string::npos) << again.output;
    EXPECT_NE(read_there("study_slurm_job.txt").find("\ncases 3\n"), std::string::npos);
    for (const std::string& stem : stems_) EXPECT_EQ(solver_runs(stem).size(), stem == "50" ? 2u : 1u) << stem;
    EXPECT_EQ(states(), std::vector<std::string>(5, "done"));
}

// Cancel of an array longer than the node holds at once: nothing of it
// goes on running, and its cases are not run.
TEST_F(SlurmTest, CancelLeavesNoTaskRunningAndTheCasesNotRun) {
    REQUIRE_SLURM();
    prepare_many(30);
    const RunResult submitted = study_there({"submit", "--command", solver_command(300)});
    ASSERT_EQ(submitted.exit_status, 0) << submitted.error_output;
    ASSERT_TRUE(eventually([&] {
        const auto each = states();
        return std::count(each.begin(), each.end(), "running") > 0 && !solver_runs(stems_[0]).empty();
    }));
    const RunResult cancel = study_there({"cancel"});
    EXPECT_EQ(cancel.exit_status, 0) << cancel.error_output;
    EXPECT_EQ(cancel.output, "cancelled job " + job_id() + "\n");

    int started = 0;
    for (const std::string& stem : stems_) {
        for (const SolverRun& run : solver_runs(stem)) {
            ++started;
            EXPECT_EQ(run.end, 0) << stem;
            // A task Slurm was starting as the cancel came may outlive the
            // queue by a moment, until its node hears of the cancel.
            EXPECT_TRUE(eventually([&] { return !process_exists(run.pid); }, 60s)) << stem << " pid " << run.pid;
        }
    }
    EXPECT_GT(started, 0);
    EXPECT_EQ(states(), std::vector<std::string>(30, "not run"));
}

// Ctrl+C while waiting stops the waiting alone: the job goes on.
TEST_F(SlurmTest, AnInterruptStopsTheWaitingAndLeavesTheJob) {
    REQUIRE_SLURM();
    prepare_example();
    RunOptions options;
    const std::filesystem::path job_file = study_folder_ / "study_slurm_job.txt";
    options.while_running = [&](pid_t pid) {
        if (eventually([&] { return std::filesystem::exists(job_file); })) ::kill(pid, SIGINT);
    };
    const RunResult result = study_there({"submit", "--wait", "--command", solver_command(300)}, options);
    EXPECT_EQ(result.exit_status, 130) << result.output << result.error_output;
    EXPECT_NE(result.output.find("stopped waiting; job " + job_id() +
                                 " goes on in Slurm (study status follows it, study cancel cancels it)\n"),
              std::string::npos)
        << result.output;
    const auto each = states();
    EXPECT_EQ(std::count(each.begin(), each.end(), "pending") + std::count(each.begin(), each.end(), "running"), 5);
    EXPECT_EQ(study_there({"cancel"}).exit_status, 0);
}

TEST_F(SlurmTest, ARefusedJobIsAnErrorWithSlurmsWords) {
    REQUIRE_SLURM();
    prepare_example();
    const RunResult result = study_there({"submit", "--partition", "no_such_partition", "--command", solver_command(0)});
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.error_output.rfind("study submit: sbatch exited with 1: sbatch: error: ", 0), 0u)
        << result.error_output;
    EXPECT_NE(result.error_output.find("artition"), std::string::npos) << result.error_output;
    EXPECT_FALSE(std::filesystem::exists(study_folder_ / "study_slurm_job.txt"));
}

}  // namespace
}  // namespace study_testing
