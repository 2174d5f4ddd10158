// How submit --wait and cancel bear with a Slurm that does not answer for
// a while (its controller restarted, its database busy): they say so once,
// ask again at growing intervals, and give up only after a limit. And how
// often a waiting command asks Slurm at all: seldom enough for a large
// cluster's controller, as its documentation asks of tools that poll.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "study/slurm/slurm_commands.h"

namespace study {

// How long submit --wait and cancel bear with a Slurm that does not
// answer, unless --give-up-after says otherwise.
inline constexpr std::chrono::seconds default_patience{600};

// The patience --give-up-after gives as `text` (the default when empty);
// none, said for `who` ("study cancel"), when it is not a duration.
std::optional<std::chrono::seconds> patience_of(const std::string& text, const char* who);

// The wait between two polls of an array `age` old: 2 s at first, a tenth
// of its age later, never more than 30 s.
std::chrono::seconds poll_interval(std::chrono::seconds age);

// The wait before try `failures` + 1, after that many unanswered ones in a
// row: 2 s, 4 s, 8 s, 16 s, then 30 s.
std::chrono::seconds retry_interval(int failures);


// "10 min", "90 s", "2 h 5 min": a duration for a message.
std::string duration_text(std::chrono::seconds duration);

// Sleeps for `duration`, less when an interrupt comes.
void sleep_unless_interrupted(std::chrono::milliseconds duration);

// One command's patience with Slurm (`who` names it in its messages:
// "study submit").
class Patience {
public:
    Patience(std::string who, std::chrono::seconds limit);

    // After an unanswered try: says so the first time, then waits the
    // growing interval. False when the limit has passed (said, with the
    // last failure) or an interrupt came: then the caller stops.
    bool bear(const slurm::Failure& failure);
    // After an answer: says so when Slurm had not answered before.
    void answered();
    // Whether the limit passed (rather than an interrupt).
    bool gave_up() const { return gave_up_; }

private:
    std::string who_;
    std::chrono::seconds limit_;
    int failures_ = 0;
    std::chrono::steady_clock::time_point first_failure_;
    bool gave_up_ = false;
};

}  // namespace study
