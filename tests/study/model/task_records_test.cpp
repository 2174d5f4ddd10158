// The records a job array leaves in the study, read back as they were
// written: the last submitted array and each task's record, and the times
// they hold.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "study/base/iso_time.h"
#include "study/model/task_records.h"

namespace study_testing {
namespace {

TEST(SlurmFiles, TimesAndRecordsReadBack) {
    EXPECT_EQ(study::seconds_since_epoch("1970-01-01T00:00:00Z"), 0);
    EXPECT_EQ(study::seconds_since_epoch("2026-12-25T06:35:23Z"), 1798180523);
    EXPECT_EQ(study::seconds_since_epoch("2024-03-01T00:00:00Z"), 1709251200);  // after a leap day
    EXPECT_EQ(study::seconds_since_epoch("2026-12-25 06:35:23"), std::nullopt);
    EXPECT_EQ(study::seconds_since_epoch("2026-13-25T06:35:23Z"), std::nullopt);
    // Digits only: a sign is no part of a field of the time.
    EXPECT_EQ(study::seconds_since_epoch("2026-12-25T-6:35:23Z"), std::nullopt);
    EXPECT_EQ(study::seconds_since_epoch("2026-12-25T06:+5:23Z"), std::nullopt);
    EXPECT_EQ(study::seconds_since_epoch("2026-12-2xT06:35:23Z"), std::nullopt);

    const auto file = std::filesystem::temp_directory_path() / ("submitted_job_" + std::to_string(::getpid()));
    const study::SubmittedArray job{"4242", "2026-12-22T06:00:00Z", {1, 3, 5}, "2026-12-22T06:10:00Z"};
    ASSERT_TRUE(study::write_submitted_array(file, job));
    const std::optional<study::SubmittedArray> read = study::read_submitted_array(file);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->id, job.id);
    EXPECT_EQ(read->submitted, job.submitted);
    EXPECT_EQ(read->cases, job.cases);
    EXPECT_EQ(read->cancelled, job.cancelled);
    EXPECT_TRUE(read->holds(3));
    EXPECT_FALSE(read->holds(2));

    // A task record of the older form: one run, no restart count nor fingerprints.
    std::ofstream(file, std::ios::binary) << "job 4242\ntask 3\nhost n1\nstart 2026-12-22T06:00:00Z\n"
                                             "end 2026-12-22T06:00:05Z\nexit 0\n";
    const std::optional<study::TaskRecord> old = study::read_task_record(file);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->job, "4242");
    EXPECT_EQ(old->runs, 1);
    EXPECT_EQ(old->restart, std::nullopt);
    EXPECT_EQ(old->input, std::nullopt);
    EXPECT_EQ(old->table_written, std::nullopt);
    EXPECT_EQ(old->seconds(), 5.0);
    // Two runs of one task, the second cut off: the last run counts.
    std::ofstream(file, std::ios::binary | std::ios::app) << "job 4242\ntask 3\nrestart 1\nhost n2\n"
                                                             "start 2026-12-22T06:01:00Z\ninput 1 2\n";
    const std::optional<study::TaskRecord> last = study::read_task_record(file);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->runs, 2);
    EXPECT_EQ(last->restart, 1);
    EXPECT_EQ(last->host, "n2");
    EXPECT_FALSE(last->ended());
    EXPECT_EQ(last->input, "1 2");
    std::filesystem::remove(file);
}

// Where a lost-claim record lies says whose work it may have spoiled: one
// of another run inside the block of the run that counts, or any after its
// end, makes that run's result count for nothing; the run's own, before
// its end, is its own loss.
TEST(SlurmFiles, ALostClaimBesideTheRunThatCountsSpoilsIt) {
    const std::string first = "job 7\ntask 3\nrestart 0\nhost n1\nstart 2026-12-22T06:00:00Z\n";
    const std::string second = "job 7\ntask 3\nrestart 1\nhost n2\nstart 2026-12-22T06:01:00Z\n";
    const std::string second_end = "end 2026-12-22T06:02:00Z\nexit 0\n";
    const std::string first_lost = "lost_claim job 7 restart 0 host n1 at 2026-12-22T06:01:30Z\n";
    const std::string second_lost = "lost_claim job 7 restart 1 host n2 at 2026-12-22T06:03:00Z\n";
    struct Row {
        std::string record;
        bool lost_claim;
        bool claim_lost_beside;
    };
    const Row rows[] = {
        {first + second + second_end, false, false},
        {first + first_lost + second + second_end, false, false},  // lost before the second began
        {first + second + first_lost + second_end, false, true},   // the first woke while the second ran
        {first + second + second_end + first_lost, false, true},   // ... or after it had ended
        {first + second + second_end + second_lost, false, true},  // a loss after the end is another's
        {first + second + second_lost, true, false},               // the second lost it itself
    };
    const auto file = std::filesystem::temp_directory_path() / ("task_record_" + std::to_string(::getpid()));
    for (const Row& row : rows) {
        std::ofstream(file, std::ios::binary) << row.record;
        const std::optional<study::TaskRecord> last = study::read_task_record(file);
        ASSERT_TRUE(last) << row.record;
        EXPECT_EQ(last->restart, 1) << row.record;
        EXPECT_EQ(last->lost_claim, row.lost_claim) << row.record;
        EXPECT_EQ(last->claim_lost_beside, row.claim_lost_beside) << row.record;
    }
    std::filesystem::remove(file);
}

}  // namespace
}  // namespace study_testing
