#include "study/base/iso_time.h"

#include <cstddef>
#include <cstdio>

namespace study {

namespace {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
long long days_from_civil(long long year, long long month, long long day) {
    year -= month <= 2 ? 1 : 0;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long year_of_era = year - era * 400;
    const long long day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

// The number the `count` digits at `at` make; none unless all are digits.
template <std::size_t count>
std::optional<long long> digits_at(const char* at) {
    long long value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (at[i] < '0' || at[i] > '9') return std::nullopt;
        value = value * 10 + (at[i] - '0');
    }
    return value;
}

}  // namespace

std::optional<long long> seconds_since_epoch(std::string_view iso8601) {
    // 2026-12-22T06:35:23Z. Every record of a long job log has one: its
    // digits are read here, not through the general number reading.
    if (iso8601.size() != 20 || iso8601[4] != '-' || iso8601[7] != '-' || iso8601[10] != 'T' ||
        iso8601[13] != ':' || iso8601[16] != ':' || iso8601[19] != 'Z') {
        return std::nullopt;
    }
    const char* text = iso8601.data();
    const auto year = digits_at<4>(text);
    const auto month = digits_at<2>(text + 5);
    const auto day = digits_at<2>(text + 8);
    const auto hour = digits_at<2>(text + 11);
    const auto minute = digits_at<2>(text + 14);
    const auto second = digits_at<2>(text + 17);
    if (!year || !month || !day || !hour || !minute || !second || *month < 1 || *month > 12 || *day < 1 ||
        *day > 31) {
        return std::nullopt;
    }
    return days_from_civil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second;
}

std::string iso8601_utc(std::chrono::system_clock::time_point when) {
    // The calendar of <chrono>, not gmtime: the same on every platform, and
    // no shared buffer.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(when);
    const auto day = std::chrono::floor<std::chrono::days>(seconds);
    const std::chrono::year_month_day date{day};
    const std::chrono::hh_mm_ss time{seconds - day};
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                     static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                                     static_cast<int>(time.seconds().count()));
    return std::string(text, static_cast<std::size_t>(length));
}

}  // namespace study
