// study status: the state of every case from its files and the job log,
// and the job log read back as it was written.
#include <nlohmann/json.hpp>

#include <fstream>
#include <iomanip>
#include <thread>

#include "study/base/iso_time.h"
#include "study/model/attempt_log.h"
#include "study/model/fingerprint.h"
#include "tests/study/study_tool_fixture.h"

namespace study_testing {
namespace {

using study::AttemptResult;
using study::AttemptRecord;

TEST(AttemptLog, RecordsReadBackAsWritten) {
    const auto file = std::filesystem::temp_directory_path() / ("attempt_log_" + std::to_string(::getpid()));
    std::filesystem::remove(file);
    const std::vector<AttemptRecord> written = {
        {1, "0.10", "10", "2026-12-22T06:35:23Z", 1.25, 0, AttemptResult::done, 1, "7@node", {}, {}, {}, {}},
        {2, "x\ty", "a\\b", "2026-12-22T06:35:24Z", 0.5, std::nullopt, AttemptResult::interrupted, 2, "7@node", {}, {}, {}, {}},
        {3, "0.50", "50", "2026-12-22T06:35:25Z", 3.0, 7, AttemptResult::failed, 3, "7@node", {}, {}, {}, {}},
    };
    {
        study::AttemptLog log(file);
        ASSERT_TRUE(log.is_open());
        for (const AttemptRecord& record : written) EXPECT_TRUE(log.append(record));
    }
    // A line cut short by a crash is passed over; the header stays the first line.
    std::ofstream(file, std::ios::app | std::ios::binary) << "4\t0.75\t75\t2026";
    const std::vector<AttemptRecord> read = study::read_attempt_log(file);
    ASSERT_EQ(read.size(), written.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].case_number, written[i].case_number);
        EXPECT_EQ(read[i].label, written[i].label);
        EXPECT_EQ(read[i].stem, written[i].stem);
        EXPECT_EQ(read[i].start, written[i].start);
        EXPECT_DOUBLE_EQ(read[i].seconds, written[i].seconds);
        EXPECT_EQ(read[i].exit, written[i].exit);
        EXPECT_EQ(read[i].result, written[i].result);
        EXPECT_EQ(read[i].attempt, written[i].attempt);
    }
    std::ifstream in(file, std::ios::binary);
    std::string header;
    std::getline(in, header);
    EXPECT_EQ(header, std::string(study::attempt_log_header) + "\r");
    in.close();  // Windows removes no file that is open
    std::filesystem::remove(file);
}

// The states read a summary of the log: each case's last record, read
// into one record after another, so that nothing of a record before may
// stay in it (an older record of eight fields after a newer one, a start
// after an end); and the attempts counted, a start that never ended among them.
TEST(AttemptLog, TheSummaryKeepsEachCasesLastRecordAndCountsItsAttempts) {
    const auto file = std::filesystem::temp_directory_path() / ("attempt_summary_" + std::to_string(::getpid()));
    std::ofstream(file, std::ios::binary)
        << study::attempt_log_header << "\r\n"
        << "1\t0.10\t10\t2026-12-22T06:00:00Z\t\t\tstarted\t1\t7@n\t11 724\t-\t\t-\r\n"
        << "1\t0.10\t10\t2026-12-22T06:00:00Z\t1.500\t0\tdone\t1\t7@n\t11 724\t-\t22 7\t1798180523000000000\r\n"
        << "2\t0.25\t25\t2026-12-22T06:00:01Z\t2.000\t3\tfailed\t1\r\n"
        << "3\t0.50\t50\t2026-12-22T06:00:02Z\t0.250\t0\tdone\t1\t8@n\t33 724\t-\t44 7\t1798180524000000000\r\n"
        << "3\t0.50\t50\t2026-12-22T06:00:09Z\t\t\tstarted\t1\t9@n\t33 724\t44 7\t\t-\r\n"
        << "4\t0.75\t75\tnot a time\t1.000\t0\tdone\t1\r\n";
    const study::AttemptLogSummary summary = study::summarize_attempt_log(file, study::AttemptCount::counted);
    std::filesystem::remove(file);
    EXPECT_EQ(summary.error, "");
    EXPECT_EQ(summary.skipped_lines, 1);
    // 10's start and end, 25's end, 50's end without its start, and 50's start that never ended.
    EXPECT_EQ(summary.attempts, 4u);
    ASSERT_EQ(summary.last_by_stem.size(), 3u);

    const AttemptRecord& ten = summary.last_by_stem.at("10");
    EXPECT_EQ(ten.result, AttemptResult::done);
    EXPECT_DOUBLE_EQ(ten.seconds, 1.5);
    EXPECT_EQ(ten.exit, 0);
    EXPECT_EQ(ten.run, "7@n");
    EXPECT_EQ(ten.table_after.value, (study::Fingerprint{22, 7}));
    EXPECT_EQ(ten.table_time, 1798180523000000000);

    const AttemptRecord& older = summary.last_by_stem.at("25");
    EXPECT_EQ(older.case_number, 2);
    EXPECT_EQ(older.label, "0.25");
    EXPECT_EQ(older.exit, 3);
    EXPECT_EQ(older.run, "");
    EXPECT_FALSE(older.input.recorded);
    EXPECT_FALSE(older.table_after.recorded);
    EXPECT_EQ(older.table_time, std::nullopt);

    const AttemptRecord& started = summary.last_by_stem.at("50");
    EXPECT_EQ(started.result, AttemptResult::started);
    EXPECT_EQ(started.start, "2026-12-22T06:00:09Z");
    EXPECT_DOUBLE_EQ(started.seconds, 0.0);
    EXPECT_EQ(started.exit, std::nullopt);
    EXPECT_EQ(started.run, "9@n");
    EXPECT_EQ(started.table_before.value, (study::Fingerprint{44, 7}));
    EXPECT_FALSE(started.table_after.recorded);
    EXPECT_EQ(started.table_time, std::nullopt);
}

// A long log is read in pieces side by side: the last record of each case
// and the lines passed over are those of reading it whole, wherever the
// pieces are cut.
TEST(AttemptLog, ALongLogReadsInPiecesAsWhole) {
    const auto file = std::filesystem::temp_directory_path() / ("attempt_pieces_" + std::to_string(::getpid()));
    {
        std::ofstream out(file, std::ios::binary);
        out << study::attempt_log_header << "\r\n";
        for (int i = 0; i < 12000; ++i) {
            // Thirteen cases, in an order that leaves some cases' last record early in the log.
            const int stem = i < 11000 ? i * 7 % 13 : i % 5;
            out << stem + 1 << "\t0." << stem << "\t" << stem << "\t2026-12-22T06:" << std::setw(2)
                << std::setfill('0') << i % 60 << ":00Z\t" << i % 9 << ".000\t" << i % 3 << "\tdone\t1\t" << i
                << "@n\t11 724\t-\t22 7\t-\r\n";
            if (i % 997 == 0) out << "cut\t" << i << "\r\n";
        }
    }
    const study::AttemptLogSummary whole = study::summarize_attempt_log(file, study::AttemptCount::counted);
    const study::AttemptLogSummary pieces = study::summarize_attempt_log(file, study::AttemptCount::skipped);
    std::filesystem::remove(file);
    EXPECT_EQ(pieces.skipped_lines, whole.skipped_lines);
    EXPECT_EQ(whole.skipped_lines, 13);
    ASSERT_EQ(whole.last_by_stem.size(), 13u);
    ASSERT_EQ(pieces.last_by_stem.size(), 13u);
    for (const auto& [stem, record] : whole.last_by_stem) {
        EXPECT_EQ(study::attempt_log_line(pieces.last_by_stem.at(stem)), study::attempt_log_line(record)) << stem;
    }
    EXPECT_EQ(whole.last_by_stem.at("12").run, "10996@n");
    EXPECT_EQ(whole.last_by_stem.at("4").run, "11999@n");
}

TEST(AttemptLog, TimesAreIsoUtc) {
    EXPECT_EQ(study::iso8601_utc(std::chrono::system_clock::time_point{std::chrono::seconds{1798180523}}),
              "2026-12-25T06:35:23Z");
}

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
