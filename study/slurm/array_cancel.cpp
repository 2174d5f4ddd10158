#include "study/slurm/array_cancel.h"

#include <chrono>
#include <iostream>
#include <optional>
#include <string>

#include "study/base/exit_status.h"
#include "study/base/iso_time.h"
#include "study/model/own_file_names.h"
#include "study/slurm/slurm_commands.h"

namespace study {

namespace {

using namespace std::chrono_literals;

// How long cancel waits for the cancelled tasks to leave the queue.
constexpr auto most_cancel_wait = 120s;

// Slurm's view of the array, asked until it answers; none when it did not
// within the patience (said) or an interrupt came.
std::optional<slurm::ArrayView> answered_view(const SubmittedArray& job, Patience& patience) {
    while (true) {
        slurm::ArrayView view = slurm::array_view(job.id, job.cases);
        if (view.answered) {
            patience.answered();
            return view;
        }
        if (!patience.bear(view.failure)) return std::nullopt;
    }
}

bool has_active_task(const slurm::ArrayView& view) {
    for (const auto& [id, task] : view.tasks) {
        if (slurm::is_active(task.state)) return true;
    }
    return false;
}

// scancel, tried again while the controller does not answer. A job the
// controller no longer knows has nothing left to cancel.
bool cancelled_in_slurm(const std::string& job_id, Patience& patience) {
    while (true) {
        const std::optional<slurm::Failure> failure = slurm::cancel(job_id);
        if (!failure || failure->message.find("Invalid job id") != std::string::npos) {
            patience.answered();
            return true;
        }
        if (!patience.bear(*failure)) return false;
    }
}

// Waits until Slurm shows no task of the job pending or running.
bool wait_until_gone(const SubmittedArray& job, Patience& patience) {
    const auto deadline = std::chrono::steady_clock::now() + most_cancel_wait;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::optional<slurm::ArrayView> view = answered_view(job, patience);
        if (!view) return false;
        if (!has_active_task(*view)) return true;
        sleep_unless_interrupted(1s);
    }
    std::cerr << "study cancel: job " << job.id << " is cancelled, but Slurm still lists tasks of it\n";
    return false;
}

}  // namespace

int cancel_array(SubmittedArray& job, Patience& patience) {
    const std::optional<slurm::ArrayView> before = answered_view(job, patience);
    if (!before) return patience.gave_up() ? exit_case_failed : exit_interrupted;
    if (!has_active_task(*before)) {
        std::cout << "job " << job.id << " has no case pending or running; nothing to cancel\n";
        return exit_success;
    }
    // Taken before scancel, so that a task that writes its end while it is
    // being ended counts as ended by the cancel.
    const std::string cancelled = iso8601_utc(std::chrono::system_clock::now());
    if (!cancelled_in_slurm(job.id, patience)) return patience.gave_up() ? exit_case_failed : exit_interrupted;
    if (!job.cancelled) job.cancelled = cancelled;
    if (!write_submitted_array(submitted_array_name, job)) {
        std::cerr << "study cancel: cannot write " << submitted_array_name << '\n';
        return exit_problem;
    }
    if (!wait_until_gone(job, patience)) return patience.gave_up() ? exit_case_failed : exit_problem;
    std::cout << "cancelled job " << job.id << '\n';
    return exit_success;
}

}  // namespace study
