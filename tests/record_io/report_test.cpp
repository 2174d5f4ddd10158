// The record I/O layer's reports and the end of a run, in a process of its
// own (layer_probe): exit status, interrupts, file permissions and the
// states standard output can be in.
#include <gtest/gtest.h>
#include <unistd.h>
#ifdef _WIN32
#include "tests/windows/program_control.h"
#else
#include <signal.h>
#include <sys/stat.h>
#endif

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <optional>
#include <stdexcept>
#include <thread>

#include "tests/run_program.h"

namespace study_testing {
namespace {

namespace fs = std::filesystem;

class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("probe_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        fs::permissions(folder_, fs::perms::all);  // the unprivileged user works here too
    }
    void TearDown() override {
#ifdef _WIN32
        // Windows deletes no file marked read-only.
        for (const auto& entry : fs::directory_iterator(folder_)) {
            fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
        }
#endif
        fs::remove_all(folder_);
    }

    RunResult probe(const std::vector<std::string>& arguments, RunOptions options = {}) {
        options.folder = folder_;
        return run_program(LAYER_PROBE, arguments, options);
    }

    std::string read(const std::string& name) const {
        std::ifstream in(folder_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    void write(const std::string& name, const std::string& bytes, fs::perms perms) const {
        std::ofstream(folder_ / name, std::ios::binary) << bytes;
        fs::permissions(folder_ / name, perms);
    }

    fs::path folder_;
};

std::string numbered_records(int count) {
    std::string bytes;
    for (int i = 1; i <= count; ++i) {
        std::string number = std::to_string(i);
        bytes += "record " + std::string(8 - number.size(), ' ') + number + "\r\n";
    }
    return bytes;
}

TEST_F(ProcessTest, NormalEndPrintsNothingMoreAndExitsZero) {
    const RunResult run = probe({"write", "out.txt", "3"});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.output, "written\r\n");
    EXPECT_EQ(read("out.txt"), numbered_records(3));
}

#ifndef _WIN32

TEST_F(ProcessTest, ReadOnlyFileRefusesWritesForAnUnprivilegedUser) {
    write("ro.txt", "old\r\n", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    RunOptions options;
    options.as_unprivileged_user = true;
    const RunResult run = probe({"write", "ro.txt", "2"}, options);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.output,
              "*ERR* IO-30 i/o operation not consistent with file attributes\r\n");
    EXPECT_EQ(read("ro.txt"), "old\r\n");
}

TEST_F(ProcessTest, FileWithoutRightsCannotBeOpened) {
    write("locked.txt", "old\r\n", fs::perms::none);
    RunOptions options;
    options.as_unprivileged_user = true;
    const RunResult run = probe({"write", "locked.txt", "2"}, options);
    EXPECT_EQ(run.output, "*ERR* IO-09 system file error - Permission denied\r\n");
}

// As in a build in root's home folder: the unprivileged user cannot reach
// the program where it lies.
TEST_F(ProcessTest, ProgramInAFolderOfRootAloneRunsAsTheUnprivilegedUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root drops its rights";
    const fs::path hidden = folder_ / "hidden";
    fs::create_directory(hidden);
    fs::permissions(hidden, fs::perms::owner_all);
    const fs::path program = hidden / fs::path(LAYER_PROBE).filename();
    fs::copy_file(LAYER_PROBE, program);
    write("ro.txt", "old\r\n", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    RunOptions options;
    options.folder = folder_;
    options.as_unprivileged_user = true;
    const RunResult run = run_program(program.string(), {"write", "ro.txt", "2"}, options);
    EXPECT_EQ(run.output,
              "*ERR* IO-30 i/o operation not consistent with file attributes\r\n");
}

TEST_F(ProcessTest, ProgramThatCannotStartIsReportedAsSuch) {
    const std::string missing = (folder_ / "no_such_program").string();
    try {
        run_program(missing, {}, {});
        ADD_FAILURE() << "no report that " << missing << " cannot start";
    } catch (const std::runtime_error& report) {
        EXPECT_STREQ(report.what(), ("cannot start " + missing + ": No such file or directory").c_str());
    }
}

#else

// The read-only attribute binds every user, the administrator too.
TEST_F(ProcessTest, ReadOnlyAttributeRefusesWrites) {
    write("ro.txt", "old\r\n", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const RunResult run = probe({"write", "ro.txt", "2"});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.output,
              "*ERR* IO-30 i/o operation not consistent with file attributes\r\n");
    EXPECT_EQ(read("ro.txt"), "old\r\n");
}

TEST_F(ProcessTest, FileHeldWithoutSharingCannotBeOpened) {
    write("locked.txt", "old\r\n", fs::perms::all);
    const FileHeldWithoutSharing holder((folder_ / "locked.txt").string());
    ASSERT_TRUE(holder.held());
    const RunResult run = probe({"write", "locked.txt", "2"});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.output, "*ERR* IO-09 system file error - Permission denied\r\n");
}

#endif

// The report path needs no memory: the report is written and the records
// waiting in a unit's buffer reach its file.
TEST_F(ProcessTest, OutOfMemoryIsReportedAndTheBufferedRecordsKept) {
    const RunResult run = probe({"starve", "out.txt", "3"});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.output, "*ERR* MO-02 out of memory\r\n");
    EXPECT_EQ(read("out.txt"), numbered_records(3));
    EXPECT_FALSE(fs::exists(folder_ / "never.txt"));
}

TEST_F(ProcessTest, MissingFolderIsNoSuchFile) {
    const RunResult run = probe({"write", "nowhere\\out.txt", "1"});
    EXPECT_EQ(run.output, "*ERR* IO-09 system file error - No such file or directory\r\n");
}

#ifdef _WIN32
// Ctrl+C or Ctrl+Break from the console the test shares with the program.
bool running(pid_t pid) { return is_running(pid); }
void press_ctrl_c(pid_t pid) { press_interrupt(pid); }
void end_at_once(pid_t pid) { end_program(pid); }
#else
bool running(pid_t pid) { return ::kill(pid, 0) == 0; }
void press_ctrl_c(pid_t pid) { ::kill(pid, SIGINT); }
void end_at_once(pid_t pid) { ::kill(pid, SIGKILL); }
#endif

TEST_F(ProcessTest, InterruptEndsTheRunAfterTheCurrentRecord) {
#ifdef _WIN32
    share_a_console();
#endif
    RunOptions options;
    std::atomic<bool> spinning{false};
    options.while_running = [this, &spinning](pid_t pid) {
        // Presses between two transfers have no effect, so press until it ends.
        for (int i = 0; i < 6000 && running(pid); ++i) {
            if (fs::exists(folder_ / "out.txt") && fs::file_size(folder_ / "out.txt") > 0) {
                spinning = true;
                press_ctrl_c(pid);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // A probe that no press reached would spin for ever: the test fails instead.
        if (running(pid)) end_at_once(pid);
    };
    const RunResult run = probe({"spin", "out.txt"}, options);
    EXPECT_TRUE(spinning);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.output, "spinning\r\n*ERR* KO-05 program interrupted from keyboard\r\n");
    const std::string written = read("out.txt");
    ASSERT_EQ(written.size() % 17, 0u);
    EXPECT_EQ(written, numbered_records(static_cast<int>(written.size() / 17)));
}

#ifndef _WIN32

// Waits until the probe has made ready.txt, then calls `act`; stops a probe
// that has not ended long after.
std::function<void(pid_t)> once_ready(const fs::path& folder, std::function<void(pid_t)> act) {
    return [folder, act = std::move(act)](pid_t pid) {
        int waited = 0;
        for (; waited < 4000 && running(pid); ++waited) {
            if (fs::exists(folder / "ready.txt") && fs::file_size(folder / "ready.txt") > 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (running(pid)) act(pid);
        for (; waited < 4000 && running(pid); ++waited) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (running(pid)) ::kill(pid, SIGKILL);
    };
}

struct BetweenTransfers {
    int signal_number;
    const char* output;  // what the probe writes to the console

    friend std::ostream& operator<<(std::ostream& out, const BetweenTransfers& row) {
        return out << sigabbrev_np(row.signal_number);
    }
};

class SignalBetweenTransfersTest : public ProcessTest,
                                   public ::testing::WithParamInterface<BetweenTransfers> {};

// A key pressed while no transfer runs has no effect; a request to stop
// (SIGTERM, SIGHUP) counts whenever it comes, and ends the run at the end
// of the next transfer. The probe sees the file "go" only after the signal
// has reached it: a pending signal is taken before a system call returns.
TEST_P(SignalBetweenTransfersTest, EndsTheRunAtTheEndOfTheNextTransferOrNot) {
    RunOptions options;
    const fs::path go = folder_ / "go";
    options.while_running = once_ready(folder_, [this, go](pid_t pid) {
        ::kill(pid, GetParam().signal_number);
        write("go", "", fs::perms::all);
    });
    const RunResult run = probe({"pause", "out.txt", go.string()}, options);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.output, GetParam().output);
    EXPECT_EQ(read("out.txt"), numbered_records(2));
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SignalBetweenTransfersTest,
    ::testing::Values(BetweenTransfers{SIGINT, "written\r\n"}, BetweenTransfers{SIGQUIT, "written\r\n"},
                      BetweenTransfers{SIGTERM, "*ERR* KO-05 program interrupted from keyboard\r\n"},
                      BetweenTransfers{SIGHUP, "*ERR* KO-05 program interrupted from keyboard\r\n"}),
    [](const ::testing::TestParamInfo<BetweenTransfers>& param) {
        return std::string(sigabbrev_np(param.param.signal_number));
    });

// A read that skips the rest of an overlong line meets no end on a link to
// /dev/zero; Ctrl+C ends it.
TEST_F(ProcessTest, InterruptEndsAReadOfALineWithoutEnd) {
    fs::create_symlink("/dev/zero", folder_ / "endless.d");
    RunOptions options;
    std::atomic<int> presses{0};
    options.while_running = once_ready(folder_, [&presses](pid_t pid) {
        // Presses before the read begins have no effect.
        for (int i = 0; i < 2000 && running(pid); ++i) {
            press_ctrl_c(pid);
            ++presses;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const RunResult run = probe({"endless", "endless.d"}, options);
    EXPECT_GT(presses.load(), 0);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.output, "*ERR* KO-05 program interrupted from keyboard\r\n");
}

TEST_F(ProcessTest, ClosedStandardOutputSendsTheReportToTheDisplay) {
    RunOptions options;
    options.output = StandardOutputUse::closed;
    const RunResult run = probe({"write", "out.txt", "2"}, options);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.error_output, "*ERR* IO-09 system file error - I/O error\r\n");
    EXPECT_EQ(read("out.txt"), numbered_records(2));
}

// With standard error closed too the report goes nowhere, and no file the
// run opens takes the place of a closed descriptor.
TEST_F(ProcessTest, ClosedStandardOutputAndErrorKeepTheReportOutOfTheFiles) {
    RunOptions options;
    options.output = StandardOutputUse::closed;
    options.error_closed = true;
    const RunResult run = probe({"write", "out.txt", "2"}, options);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.error_output, "");
    EXPECT_EQ(read("out.txt"), numbered_records(2));
}

#else

// A system-modal message box with an empty title and an OK button; the run
// goes on when the user has closed it.
TEST_F(ProcessTest, ClosedStandardOutputSendsTheReportToAMessageBox) {
    RunOptions options;
    options.output = StandardOutputUse::closed;
    std::optional<MessageBoxSeen> seen;
    options.while_running = [&seen](pid_t pid) { seen = answer_message_box(pid, 20000); };
    const RunResult run = probe({"write", "out.txt", "2"}, options);
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->text, "*ERR* IO-09 system file error - I/O error");
    EXPECT_EQ(seen->title, "");
    EXPECT_TRUE(seen->ok_button);
    EXPECT_TRUE(seen->topmost);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.error_output, "");
    EXPECT_EQ(read("out.txt"), numbered_records(2));
}

#endif

// Standard output that is not a valid handle is no character device: the
// console records go through the 128-byte buffer, and the run ends when it
// is first emptied. Seven records of 16 bytes and CR LF fit; the eighth
// fills it.
TEST_F(ProcessTest, ClosedStandardOutputFailsWhenTheConsoleBufferIsFirstEmptied) {
    RunOptions options;
    options.output = StandardOutputUse::closed;
#ifdef _WIN32
    std::optional<MessageBoxSeen> seen;
    options.while_running = [&seen](pid_t pid) { seen = answer_message_box(pid, 20000); };
#endif
    const RunResult run = probe({"chatty", "out.txt", "12"}, options);
    EXPECT_EQ(run.exit_status, 0);
#ifdef _WIN32
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->text, "*ERR* IO-09 system file error - I/O error");
#else
    EXPECT_EQ(run.error_output, "*ERR* IO-09 system file error - I/O error\r\n");
#endif
    EXPECT_EQ(read("out.txt"), numbered_records(7));
}

TEST_F(ProcessTest, FullDeviceOnStandardOutputEndsTheRunQuietly) {
#ifdef _WIN32
    if (!full_device_available()) {
        GTEST_SKIP() << "Windows has no device that is always full, and no Wine host lends "
                     << full_device_name;
    }
#endif
    RunOptions options;
    options.output = StandardOutputUse::full_device;
    const RunResult run = probe({"write", "out.txt", "2"}, options);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.error_output, "");
    EXPECT_EQ(read("out.txt"), numbered_records(2));
}

TEST_F(ProcessTest, ClosedPipeOnStandardOutputStillClosesFilesComplete) {
    RunOptions options;
    options.output = StandardOutputUse::closed_pipe;
    const RunResult run = probe({"write", "out.txt", "5"}, options);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(read("out.txt"), numbered_records(5));
}

}  // namespace
}  // namespace study_testing
