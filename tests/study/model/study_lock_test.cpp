// The study's lock as the files seam takes it, and as prepare and convert take it.
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "study/os/file_system.h"
#include "tests/study/road_fixture.h"

namespace study_testing {
namespace {

// Held, the lock keeps every other taker out, also when its file is
// removed (on Windows it cannot be while it is held); let go, it leaves a
// file that names no holder.
TEST(StudyLock, HeldItKeepsOthersOutWhateverBecomesOfItsFile) {
    const fs::path folder = fs::temp_directory_path() / ("study_lock_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path file = folder / "study.lock";
    std::string refusal;
    {
        const auto held = study::files::StudyLock::take(file, "study run (process 1 on here, since then)", refusal);
        ASSERT_NE(held, nullptr) << refusal;
        EXPECT_EQ(study::files::lock_holder(file), "study run (process 1 on here, since then)");
        std::error_code not_removed;
        fs::remove(file, not_removed);
#ifdef _WIN32
        EXPECT_TRUE(fs::exists(file));
        const std::string words = ": study run (process 1 on here, since then)";
#else
        const std::string words;
#endif
        EXPECT_EQ(study::files::StudyLock::take(file, "study run (process 2 on here, since now)", refusal), nullptr);
        EXPECT_EQ(refusal, "another study command holds this study" + words);
    }
    {
        const auto taken = study::files::StudyLock::take(file, "study run (process 2 on here, since now)", refusal);
        EXPECT_NE(taken, nullptr) << refusal;
    }
    EXPECT_EQ(study::files::lock_holder(file), std::nullopt);
    fs::remove_all(folder);
}

#ifndef _WIN32
// Each takes the study's lock, as run does: while a run holds the study,
// neither writes anything.
TEST_F(RoadTest, PrepareAndConvertRefuseWhileARunHoldsTheStudy) {
    ASSERT_EQ(study_in(by_study(), {"prepare"}).exit_status, 0);
    std::map<std::string, std::string> before;
    std::vector<RunResult> refused;
    RunOptions options;
    options.folder = by_study();
    options.while_running = [&](pid_t) {
        while (!study_file_exists("10/started")) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        before = files_in(by_study());
        refused.push_back(study_in(by_study(), {"prepare"}));
        refused.push_back(study_in(by_study(), {"convert"}));
        EXPECT_EQ(files_in(by_study()), before);
        write_file("by_study/10/go", "");
    };
    const RunResult run = run_program(
        study_program, {"run", "-j", "1", "--command", "touch started; while [ ! -e go ] && [ ! -e ../10/go ]; do sleep 0.01; done"},
        options);
    EXPECT_EQ(run.exit_status, 1) << "no case wrote its result table";
    ASSERT_EQ(refused.size(), 2u);
    for (const auto& [result, command] : {std::pair{refused[0], "prepare"}, {refused[1], "convert"}}) {
        EXPECT_EQ(result.exit_status, 2);
        const std::string head = std::string("study ") + command + ": another study command holds this study: study run (process ";
        EXPECT_EQ(result.error_output.rfind(head, 0), 0u) << result.error_output;
        const std::string tail = command == std::string("prepare") ? "; wrote nothing\n" : "; converted nothing\n";
        EXPECT_EQ(result.error_output.substr(result.error_output.size() - tail.size()), tail) << result.error_output;
    }
}

#endif

}  // namespace
}  // namespace study_testing
