// study status: the state of every case from its files and the job log.
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <string>

#include "study/model/attempt_log.h"
#include "study/model/fingerprint.h"
#include "tests/study/study_tool_fixture.h"

namespace study_testing {
namespace {

using study::AttemptResult;

class StatusTest : public StudyToolTest {};

// Every state a case can be in, from its folder, its files and the job log.
TEST_F(StatusTest, StatesComeFromTheFilesAndTheJobLog) {
    copy_example_study();
    prepare_study({"10", "25", "50", "75"});  // 90 has no folder
    // 10 done; 25 failed; 50 interrupted; 75 done once, but its input is newer now.
    write_file("10/ff10.32", "result\r\n");
    write_file("75/ff75.32", "old result\r\n");
    // Times set, not waited for: file times on Windows may count whole seconds.
    const auto result_time = std::filesystem::last_write_time(folder() / "75" / "ff75.32");
    std::filesystem::last_write_time(folder() / "75" / "ff75.d", result_time + std::chrono::seconds(2));
    write_file("study_jobs.tsv", lines({study::attempt_log_header,
                                        "1\t0.10\t10\t2026-12-22T06:00:00Z\t1.500\t0\tdone\t1",
                                        "2\t0.25\t25\t2026-12-22T06:00:00Z\t2.000\t3\tfailed\t1",
                                        "3\t0.50\t50\t2026-12-22T06:00:00Z\t0.250\t\tinterrupted\t1",
                                        "4\t0.75\t75\t2026-12-22T06:00:00Z\t4.000\t0\tdone\t1"}));

    const RunResult result = study({"status"});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.output,
              "case  label       stem      state        exit  seconds\n"
              "   1  0.10        10        done            0      1.5\n"
              "   2  0.25        25        failed          3      2.0\n"
              "   3  0.50        50        interrupted     -      0.2\n"
              "   4  0.75        75        not run         0      4.0\n"
              "   5  0.90        90        no folder       -        -\n"
              "5 cases: 1 done, 1 failed, 1 interrupted, 1 not run, 1 no folder\n");

    const RunResult json = study({"status", "--json"});
    EXPECT_EQ(json.exit_status, 0);
    const nlohmann::json cases = nlohmann::json::parse(json.output);
    ASSERT_EQ(cases.size(), 5u);
    EXPECT_EQ(cases[0], nlohmann::json::parse(R"({"case": 1, "label": "0.10", "stem": "10", "folder": "10",
                                                  "state": "done", "exit": 0, "seconds": 1.5})"));
    EXPECT_TRUE(cases[2]["exit"].is_null());
    EXPECT_EQ(cases[4]["state"], "no folder");
    EXPECT_TRUE(cases[4]["seconds"].is_null());
}

TEST_F(StatusTest, AMissingCaseListIsAnErrorAndNotMade) {
    const RunResult result = study({"status"});
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.error_output, "study: no case list re-re.d in this folder\n");
    EXPECT_FALSE(exists("re-re.d"));
}

// For scripts, status --json gives a JSON object with the reason, and
// nothing else, when there is no usable case list.
TEST_F(StatusTest, JsonOfAStudyWithoutAUsableCaseListIsAnErrorObject) {
    const RunResult missing = study({"status", "--json"});
    EXPECT_EQ(missing.exit_status, 2);
    EXPECT_EQ(nlohmann::json::parse(missing.output), nlohmann::json::parse(R"({"error": "no case list re-re.d in this folder"})"));
    write_file("re-re.d", lines({"title", "path", " 1", "0.l25"}));
    const RunResult rejected = study({"status", "--json"});
    EXPECT_EQ(rejected.exit_status, 2);
    EXPECT_EQ(nlohmann::json::parse(rejected.output)["error"], "*ERR* IO-07 bad character in input field");
    EXPECT_EQ(rejected.error_output, "*ERR* IO-07 bad character in input field\n");
}

// A case list the programs reject: their report line, and exit status 2.
TEST_F(StatusTest, ARejectedCaseListGivesTheProgramsReport) {
    struct Row {
        std::string case_list;
        std::string report;
    };
    const Row rows[] = {
        {"", "*ERR* IO-09 system file error - end of file"},
        {lines({"title", "path", "x"}), "*ERR* IO-07 bad character in input field"},
        {lines({"title", "path", " 2", "0.25"}), "*ERR* IO-09 system file error - end of file"},
        {lines({"title", "path", " 1", "0.l25"}), "*ERR* IO-07 bad character in input field"},
        {lines({"title", "path", " 1", "5"}), "*ERR* FM-07 invalid repeat specification"},
    };
    for (const Row& row : rows) {
        write_file("re-re.d", row.case_list);
        const RunResult result = study({"status"});
        EXPECT_EQ(result.exit_status, 2) << row.case_list;
        EXPECT_EQ(result.output.substr(0, result.output.find_first_of("\r\n")), row.report) << row.case_list;
        EXPECT_EQ(read_file("re-re.d"), row.case_list);
    }
}

TEST_F(StatusTest, UsageErrorsExitWithTwo) {
    copy_example_study();
    EXPECT_EQ(study({"status", "--no-such-option"}).exit_status, 2);
    EXPECT_EQ(study({"no-such-command"}).exit_status, 2);
    EXPECT_EQ(study({}).exit_status, 2);
    const RunResult help = study({"status", "--help"});
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_NE(help.output.find("--json"), std::string::npos);
    const RunResult version = study({"--version"});
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_EQ(version.output.rfind("study ", 0), 0u);
}

namespace done_rule {

// How the last attempt of the case ended, as the job log records it.
enum class Attempt { succeeded, failed, interrupted, unended, none };
// The result table against the one the last attempt left and the solver
// input: "stale" and "fresh" are the one it left, older or newer than the
// input; "changed" differs from it (made outside study).
enum class Table { absent, empty, stale, fresh, changed_newer, changed_older };

struct Situation {
    Attempt attempt;
    Table table;
    bool input_changed;  // since the attempt ran on it
};

const char* name_of(Attempt attempt) {
    switch (attempt) {
        case Attempt::succeeded: return "succeeded";
        case Attempt::failed: return "failed";
        case Attempt::interrupted: return "interrupted";
        case Attempt::unended: return "started, never ended";
        case Attempt::none: return "none";
    }
    return "?";
}

const char* name_of(Table table) {
    switch (table) {
        case Table::absent: return "absent";
        case Table::empty: return "empty";
        case Table::stale: return "the one left, older than the input";
        case Table::fresh: return "the one left, newer than the input";
        case Table::changed_newer: return "changed, newer than the input";
        case Table::changed_older: return "changed, older than the input";
    }
    return "?";
}

// The state of a case that is not done, by its last attempt.
std::string not_done(Attempt attempt) {
    switch (attempt) {
        case Attempt::failed: return "failed";
        case Attempt::interrupted:
        case Attempt::unended: return "interrupted";
        case Attempt::succeeded:
        case Attempt::none: return "not run";
    }
    return "?";
}

// The done rule, written out apart from study's own code.
std::string expected_state(const Situation& situation) {
    const Table table = situation.table;
    if (table == Table::absent || table == Table::empty) return not_done(situation.attempt);
    if (situation.attempt == Attempt::unended) return "interrupted";
    const bool the_one_left = table == Table::stale || table == Table::fresh;
    if (situation.attempt != Attempt::none && the_one_left) {
        if (situation.attempt != Attempt::succeeded) return not_done(situation.attempt);
        return situation.input_changed ? "not run" : "done";
    }
    const bool newer = table == Table::fresh || table == Table::changed_newer;
    return newer ? "done" : not_done(situation.attempt);
}

}  // namespace done_rule

// Every situation of a case: its last attempt, its result table and its
// input. The job log is written as a run writes it; the state comes from
// study status.
TEST_F(StatusTest, TheDoneRuleInEverySituation) {
    using namespace done_rule;
    copy_example_study();
    prepare_study({"10", "25", "50", "75", "90"});
    const std::string input = read_file("10/ff10.d");
    const std::string left = "    5 result as the attempt left it\r\n";
    for (const Attempt attempt :
         {Attempt::succeeded, Attempt::failed, Attempt::interrupted, Attempt::unended, Attempt::none}) {
        for (const Table table : {Table::absent, Table::empty, Table::stale, Table::fresh, Table::changed_newer,
                                  Table::changed_older}) {
            for (const bool input_changed : {false, true}) {
                const Situation situation{attempt, table, input_changed};
                const std::string what = std::string("attempt ") + name_of(attempt) + ", table " + name_of(table) +
                                         (input_changed ? ", input changed" : ", input as run");
                // The attempt ran on `input` and left `left`.
                study::AttemptRecord record{1, "0.10", "10", "2026-12-22T06:00:00Z", 2.0, 0,
                                            AttemptResult::done, 1, "7@node", {}, {}, {}, {}};
                record.input = {true, study::fingerprint_of_bytes(input)};
                record.table_before = {true, std::nullopt};
                record.table_after = {true, study::fingerprint_of_bytes(left)};
                std::string log = study::attempt_log_header + std::string("\r\n");
                study::AttemptRecord start = record;
                start.result = AttemptResult::started;
                start.exit.reset();
                if (attempt != Attempt::none) log += study::attempt_log_line(start) + "\r\n";
                if (attempt == Attempt::failed) record.result = AttemptResult::failed, record.exit = 3;
                if (attempt == Attempt::interrupted) record.result = AttemptResult::interrupted, record.exit.reset();
                if (attempt != Attempt::none && attempt != Attempt::unended) {
                    log += study::attempt_log_line(record) + "\r\n";
                }
                write_file("study_jobs.tsv", log);

                write_file("10/ff10.d", input_changed ? input + "* another value\r\n" : input);
                std::filesystem::remove(folder() / "10" / "ff10.32");
                if (table == Table::empty) write_file("10/ff10.32", "");
                if (table == Table::stale || table == Table::fresh) write_file("10/ff10.32", left);
                if (table == Table::changed_newer || table == Table::changed_older) {
                    write_file("10/ff10.32", "    5 another result\r\n");
                }
                if (table != Table::absent) {
                    // Times set, not waited for; the table's time is never the one the log holds.
                    const auto input_time = std::filesystem::last_write_time(folder() / "10" / "ff10.d");
                    const bool older = table == Table::stale || table == Table::changed_older;
                    std::filesystem::last_write_time(folder() / "10" / "ff10.32",
                                                     input_time + std::chrono::seconds(older ? -10 : 10));
                }
                const RunResult result = study({"status", "--json"});
                ASSERT_EQ(result.exit_status, 0) << what << result.error_output;
                const nlohmann::json cases = nlohmann::json::parse(result.output);
                EXPECT_EQ(cases[0]["state"], expected_state(situation)) << what;
            }
        }
    }
}

}  // namespace
}  // namespace study_testing
