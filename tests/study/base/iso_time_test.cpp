// The times of study's records, the job log's among them: ISO 8601, UTC.
#include <gtest/gtest.h>

#include <chrono>

#include "study/base/iso_time.h"

namespace study_testing {
namespace {

TEST(AttemptLog, TimesAreIsoUtc) {
    EXPECT_EQ(study::iso8601_utc(std::chrono::system_clock::time_point{std::chrono::seconds{1798180523}}),
              "2026-12-25T06:35:23Z");
}

}  // namespace
}  // namespace study_testing
