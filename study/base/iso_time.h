// Times as study's files keep them: ISO 8601 in UTC, to the second
// (2026-12-22T06:35:23Z), in the job log, the task records and the record
// of a submitted array.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace study {

// `when` as 2026-12-22T06:35:23Z.
std::string iso8601_utc(std::chrono::system_clock::time_point when);

// Seconds since 1970 of an ISO 8601 UTC time as iso8601_utc writes it
// (2026-12-22T06:35:23Z); none for any other text.
std::optional<long long> seconds_since_epoch(std::string_view iso8601);

}  // namespace study
