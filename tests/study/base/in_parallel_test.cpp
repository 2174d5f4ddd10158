// Work on many indexes at once: every index once, also where the system
// refuses the threads (a limit on the processes of the user).
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <vector>

#include "study/base/in_parallel.h"
#include "tests/study/user_of_its_own.h"

namespace study_testing {
namespace {

// Does every index of `count` once on up to `threads` threads; whether
// each was done exactly once.
bool every_index_once(std::size_t count, std::size_t threads) {
    std::vector<std::atomic<int>> done(count);
    study::for_each_in_parallel(count, [&done](std::size_t i) { ++done[i]; }, threads);
    for (const std::atomic<int>& times : done) {
        if (times != 1) return false;
    }
    return true;
}

// In a process of its own, under a limit of `most_tasks` processes and
// threads for its user: the exit status, 0 when every index was done once
// (1 when one was not, 5 when the work threw, 134 when it aborted).
int exit_status_under_task_limit(rlim_t most_tasks, uid_t user) {
    const pid_t child = ::fork();
    if (child == 0) {
        // Alone under a user of its own, this process counts as one task
        // and may have most_tasks - 1 threads more.
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0)) {
            ::_exit(3);
        }
        const rlimit limit{most_tasks, most_tasks};
        if (::setrlimit(RLIMIT_NPROC, &limit) != 0) ::_exit(4);
        // Nothing may leave the child but its exit status: not even an exception, into the test's own flow.
        try {
            ::_exit(every_index_once(200, 8) ? 0 : 1);
        } catch (...) {
            ::_exit(5);
        }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(InParallel, DoesEveryIndexOnce) {
    for (const std::size_t count : {0u, 1u, 7u, 1000u}) {
        for (const std::size_t threads : {1u, 4u, 16u}) EXPECT_TRUE(every_index_once(count, threads)) << count;
    }
}

// A thread the system will not start leaves its work to the threads that
// did start, the calling one among them: two tasks allowed lets one helper
// start and refuses the next; one allowed refuses every helper.
TEST(InParallel, ThreadsTheSystemRefusesLeaveTheWorkToTheOthers) {
    if (study::processor_count() < 3) GTEST_SKIP() << "one or two processors: no helper thread would start";
    if (::geteuid() != 0) {
        // The limit counts every process of the user: any other refuses every helper here.
        EXPECT_EQ(exit_status_under_task_limit(1, ::getuid()), 0);
        GTEST_SKIP() << "not root: only the case of no helper at all was tried, as a user of its own needs root";
    }
    const uid_t user = user_of_its_own();
    for (const rlim_t most_tasks : {1u, 2u, 3u}) EXPECT_EQ(exit_status_under_task_limit(most_tasks, user), 0) << most_tasks;
}

}  // namespace
}  // namespace study_testing
