/*
 * Paces the questions a command puts to Slurm and decides when to stop asking. The caller reports
 * each unanswered try to bear(), which waits and returns true to ask again, and calls answered()
 * once Slurm replies, which ends the streak of failures. The limit is measured on the steady clock
 * from the first failure of a streak, so changes to the system time don't affect it.
 */
#include "study/slurm/patience.h"

#include <algorithm>
#include <iostream>
#include <thread>

#include "study/base/string_helpers.h"
#include "study/os/process.h"

namespace study {

using namespace std::chrono_literals;

std::optional<std::chrono::seconds> patience_of(const std::string& text, const char* who) {
    if (text.empty()) return default_patience;
    const std::optional<std::chrono::seconds> patience = duration_of(text);
    if (!patience) std::cerr << who << ": --give-up-after needs a duration: 90, 90s, 15m or 2h\n";
    return patience;
}

// Whole seconds, rounded down: an age of 95 s gives 9 s, below 30 s it stays at 2 s, from 300 s on
// at 30 s.
std::chrono::seconds poll_interval(std::chrono::seconds age) { return std::clamp(age / 10, 2s, 30s); }

std::chrono::seconds retry_interval(int failures) {
    if (failures >= 5) return 30s;
    return std::chrono::seconds(1 << std::max(failures, 1));
}

// Zero parts are left out: 7500 s gives "2 h 5 min", 3605 s "1 h 5 s".
std::string duration_text(std::chrono::seconds duration) {
    const long long total = duration.count();
    const long long hours = total / 3600;
    const long long minutes = total % 3600 / 60;
    const long long seconds = total % 60;
    std::string text;
    const auto add = [&text](long long count, const char* unit) {
        if (count == 0) return;
        text += (text.empty() ? "" : " ") + std::to_string(count) + " " + unit;
    };
    add(hours, "h");
    add(minutes, "min");
    add(seconds, "s");
    return text.empty() ? "0 s" : text;
}

// Sleeps in steps of at most 100 ms, since the flag is only looked at between steps; 250 ms
// becomes 100, 100 and 50.
void sleep_unless_interrupted(std::chrono::milliseconds duration) {
    constexpr auto step = 100ms;
    for (auto slept = 0ms; slept < duration && !process::interrupted(); slept += step) {
        std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(step, duration - slept));
    }
}

Patience::Patience(std::string who, std::chrono::seconds limit) : who_(std::move(who)), limit_(limit) {}

bool Patience::bear(const slurm::Failure& failure) {
    const auto now = std::chrono::steady_clock::now();
    if (failures_ == 0) {
        first_failure_ = now;
        std::cerr << who_ << ": Slurm does not answer (" << failure.message << "); asking again for up to "
                  << duration_text(limit_) << std::endl;
    }
    ++failures_;
    if (now - first_failure_ >= limit_) {
        std::cerr << who_ << ": Slurm has not answered for " << duration_text(limit_) << " (" << failure.message
                  << "); giving up" << std::endl;
        gave_up_ = true;
        return false;
    }
    // Cut to what is left of the limit, so that a last try falls at about the limit and not up to
    // 30 s after it.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit_ - (now - first_failure_));
    sleep_unless_interrupted(std::min<std::chrono::milliseconds>(retry_interval(failures_), left));
    return !process::interrupted();
}

void Patience::answered() {
    if (failures_ > 0) std::cerr << who_ << ": Slurm answers again" << std::endl;
    failures_ = 0;
}

}  // namespace study
