// The process seam: a case's command line as the platform's command
// interpreter is given it; processes ended each on a grace of its own.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <thread>

#include "study/os/process.h"

namespace study_testing {
namespace {

// The command line of a case as the platform's interpreter is given it.
TEST(ProcessSeam, CommandLinesGiveTheTextAsItStands) {
    using study::process::command_line_text;
#ifdef _WIN32
    // cmd.exe /s /c takes away the outer quotes alone: the text inside runs as written.
    EXPECT_EQ(command_line_text({"C:\\Windows\\system32\\cmd.exe", "/c", "\"C:\\my solver\\ffsolve.exe\" ff_filelist.d"}),
              "C:\\Windows\\system32\\cmd.exe /s /c \"\"C:\\my solver\\ffsolve.exe\" ff_filelist.d\"");
    EXPECT_EQ(command_line_text({"C:\\Program Files\\cmd.exe", "/c", "ff.bat"}),
              "\"C:\\Program Files\\cmd.exe\" /s /c \"ff.bat\"");
    EXPECT_EQ(command_line_text({"solver.exe", "a b", "c\"d", "e\\"}), "solver.exe \"a b\" \"c\\\"d\" e\\");
#else
    EXPECT_EQ(command_line_text({"sh", "-c", "ffsolve 'my file' && echo $STUDY_STEM"}),
              "sh -c 'ffsolve '\\''my file'\\'' && echo $STUDY_STEM'");
    EXPECT_EQ(command_line_text({"sh", "ff.bat"}), "sh ff.bat");
#endif
}

#ifndef _WIN32
// A process being ended has its grace on its own clock while the set goes
// on: another's end is told meanwhile, and the one being ended counts as
// running until the grace is over and it is killed.
TEST(ProcessSeam, AProcessBeingEndedLetsTheOthersEndMeanwhile) {
    using namespace std::chrono_literals;
    using study::process::WaitEnd;
    // Named after the test's process: the same test may run at once in another build.
    const std::string own = "process_seam_grace_" + std::to_string(::getpid());
    const std::filesystem::path log = std::filesystem::temp_directory_path() / (own + ".log");
    const auto launch_of = [&log](const std::string& text) {
        study::process::Launch launch;
        launch.arguments = study::process::text_command(text);
        launch.folder = ".";
        launch.output_file = log;
        return launch;
    };
    study::process::ProcessSet processes;
    ASSERT_FALSE(processes.watcher_failure());
    std::string error;
    const std::filesystem::path deaf = std::filesystem::temp_directory_path() / (own + ".deaf");
    std::filesystem::remove(deaf);
    const std::optional<int> stubborn =
        processes.start(launch_of("trap '' TERM; echo > '" + deaf.string() + "'; sleep 60"), error);
    ASSERT_TRUE(stubborn) << error;
    // SIGTERM must come after the shell ignores it.
    for (int waited = 0; waited < 60000 && !std::filesystem::exists(deaf); waited += 10) {
        std::this_thread::sleep_for(10ms);
    }
    const std::optional<int> quick = processes.start(launch_of("sleep 1; exit 4"), error);
    ASSERT_TRUE(quick) << error;
    const auto began = std::chrono::steady_clock::now();
    processes.begin_ending({*stubborn});
    EXPECT_LT(std::chrono::steady_clock::now() - began, 500ms);
    EXPECT_EQ(processes.running(), 2u);

    const WaitEnd first = processes.wait_any(30s);
    EXPECT_EQ(first.kind, WaitEnd::ended);
    EXPECT_EQ(first.key, *quick);
    EXPECT_EQ(first.exit, 4);
    EXPECT_LT(std::chrono::steady_clock::now() - began, study::process::termination_grace - 500ms);
    EXPECT_EQ(processes.running(), 1u);

    const WaitEnd second = processes.wait_any(30s);
    EXPECT_EQ(second.kind, WaitEnd::ended);
    EXPECT_EQ(second.key, *stubborn);
    EXPECT_EQ(second.exit, 128 + 9);  // SIGKILL, at the end of its grace
    EXPECT_GE(std::chrono::steady_clock::now() - began, study::process::termination_grace);
    EXPECT_EQ(processes.running(), 0u);
    std::filesystem::remove(log);
    std::filesystem::remove(deaf);
}
#endif

}  // namespace
}  // namespace study_testing
