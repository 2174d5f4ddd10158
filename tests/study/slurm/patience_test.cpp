// How patient study is with Slurm: how often a waiting command asks it,
// how long it bears with one that does not answer, and the durations
// given and shown.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <utility>

#include "study/base/string_helpers.h"
#include "study/slurm/patience.h"

namespace study_testing {
namespace {

using namespace std::chrono_literals;

// How often a waiting command asks Slurm, and how long it bears with one
// that does not answer.
TEST(SlurmPatience, PollsGrowWithTheArraysAgeAndRetriesBackOff) {
    const std::pair<std::chrono::seconds, std::chrono::seconds> polls[] = {
        {0s, 2s}, {19s, 2s}, {100s, 10s}, {299s, 29s}, {300s, 30s}, {86400s, 30s}};
    for (const auto& [age, interval] : polls) EXPECT_EQ(study::poll_interval(age), interval) << age.count();
    const std::chrono::seconds retries[] = {2s, 2s, 4s, 8s, 16s, 30s, 30s};
    for (int failures = 0; failures < 7; ++failures) {
        EXPECT_EQ(study::retry_interval(failures), retries[failures]) << failures;
    }
    const std::pair<const char*, std::optional<std::chrono::seconds>> durations[] = {
        {"90", 90s}, {"90s", 90s}, {"15m", 900s}, {"2h", 7200s}, {"0", std::nullopt}, {"", std::nullopt},
        {"m", std::nullopt}, {"5x", std::nullopt}, {"-5", std::nullopt}, {"1.5h", std::nullopt}};
    for (const auto& [text, duration] : durations) EXPECT_EQ(study::duration_of(text), duration) << text;
    EXPECT_EQ(study::duration_text(600s), "10 min");
    EXPECT_EQ(study::duration_text(7503s), "2 h 5 min 3 s");
}

}  // namespace
}  // namespace study_testing
