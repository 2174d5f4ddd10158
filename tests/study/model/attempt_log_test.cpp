// The job log: its records written and read back, the summary of it that
// the cases' states read, and a long log read in pieces.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "study/model/attempt_log.h"
#include "study/model/fingerprint.h"

namespace study_testing {
namespace {

using study::AttemptResult;
using study::AttemptRecord;

TEST(AttemptLog, RecordsReadBackAsWritten) {
    const auto file = std::filesystem::temp_directory_path() / ("attempt_log_" + std::to_string(::getpid()));
    std::filesystem::remove(file);
    const std::vector<AttemptRecord> written = {
        {1, "0.10", "10", "2026-12-22T06:35:23Z", 1.25, 0, AttemptResult::done, 1, "7@node",
         {true, study::Fingerprint{11, 724}}, {true, std::nullopt}, {true, study::Fingerprint{22, 7}},
         1798180523000000000},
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
        EXPECT_EQ(read[i].run, written[i].run);
        EXPECT_EQ(read[i].input.value, written[i].input.value);
        EXPECT_EQ(read[i].table_before.value, written[i].table_before.value);
        EXPECT_EQ(read[i].table_after.value, written[i].table_after.value);
        EXPECT_EQ(read[i].table_time, written[i].table_time);
    }
    // The file as study(1) documents the job log, written out here rather
    // than taken from the writer, so that a column dropped, added or moved
    // shows: the header line, then each record's thirteen fields, tab-separated,
    // every line ended by CR LF; a tab or backslash inside a text escaped,
    // "-" for a file or time not known.
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(bytes,
              "case\tlabel\tstem\tstart\tseconds\texit\tresult\tattempt\trun\tinput\ttable_before\ttable_after\ttable_time\r\n"
              "1\t0.10\t10\t2026-12-22T06:35:23Z\t1.250\t0\tdone\t1\t7@node\t11 724\t-\t22 7\t1798180523000000000\r\n"
              "2\tx\\ty\ta\\\\b\t2026-12-22T06:35:24Z\t0.500\t\tinterrupted\t2\t7@node\t-\t-\t-\t-\r\n"
              "3\t0.50\t50\t2026-12-22T06:35:25Z\t3.000\t7\tfailed\t3\t7@node\t-\t-\t-\t-\r\n"
              "4\t0.75\t75\t2026");
    in.close();  // Windows removes no file that is open
    std::filesystem::remove(file);
    // A start record leaves empty what only its end knows: the seconds, the
    // exit and the table the attempt left.
    AttemptRecord start = written[0];
    start.result = AttemptResult::started;
    start.exit.reset();
    start.table_after = {};
    start.table_time.reset();
    EXPECT_EQ(study::attempt_log_line(start),
              "1\t0.10\t10\t2026-12-22T06:35:23Z\t\t\tstarted\t1\t7@node\t11 724\t-\t\t-");
}

// A log of the older form, under its header of eight fields, takes the
// header of thirteen before the first record of the newer form, so that
// one header names every field of the file; its records stay as they
// were, a cut last line is ended, and its older records still read. A log
// of the newer form is appended to as it is.
TEST(AttemptLog, AnOlderLogTakesTheNewerHeaderBeforeTheFirstNewerRecord) {
    const auto file = std::filesystem::temp_directory_path() / ("attempt_older_" + std::to_string(::getpid()));
    const std::string older_record = "1\t0.10\t10\t2026-12-22T06:00:00Z\t1.500\t0\tdone\t1\r\n";
    const std::string cut_record = "2\t0.25\t25\t2026-12-22T06:00:01Z\t2.0";
    const AttemptRecord newer = {3, "0.50", "50", "2026-12-22T07:00:00Z", 0.25, 0, AttemptResult::done, 1, "8@n",
                                 {true, study::Fingerprint{33, 724}}, {true, std::nullopt},
                                 {true, study::Fingerprint{44, 7}}, 1798180524000000000};
    const std::string newer_line = study::attempt_log_line(newer) + "\r\n";
    const std::string header = std::string(study::attempt_log_header) + "\r\n";
    const std::string older_header = std::string(study::attempt_log_header_of_eight_fields) + "\r\n";
    struct Row {
        std::string before;
        std::string after;
    };
    const Row rows[] = {
        {older_header + older_record, header + older_record + newer_line},
        {older_header + older_record + cut_record, header + older_record + cut_record + "\r\n" + newer_line},
        {header + older_record, header + older_record + newer_line},
    };
    for (const Row& row : rows) {
        std::ofstream(file, std::ios::binary) << row.before;
        {
            study::AttemptLog log(file);
            ASSERT_TRUE(log.is_open()) << log.error();
            EXPECT_TRUE(log.append(newer));
        }
        std::ifstream in(file, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), row.after);
        in.close();  // Windows removes no file that is open
        const std::vector<AttemptRecord> read = study::read_attempt_log(file);
        ASSERT_EQ(read.size(), 2u);
        EXPECT_EQ(read[0].stem, "10");
        EXPECT_EQ(read[1].run, "8@n");
    }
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

}  // namespace
}  // namespace study_testing
