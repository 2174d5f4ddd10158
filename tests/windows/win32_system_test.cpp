// The Win32 implementation of the operating-system seam, called directly:
// file names in the ANSI code page, opening, the read-only attribute,
// positioned reads and writes, cutting, the causes of failures, what
// standard output is, and the console control handler.
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "record_io/os.h"
#include "tests/run_program.h"
#include "tests/support/study_names.h"
#include "tests/windows/program_control.h"

namespace record_io::os {
namespace {

namespace fs = std::filesystem;

// "フォルダ作成.bat" in Shift_JIS, and the same name as the system keeps it.
const std::string folder_batch_bytes(study_support::folder_batch_name);
// Written as escapes, so the expected name does not depend on the encoding the compiler reads this
// source in.
const std::wstring folder_batch_name = L"\u30D5\u30A9\u30EB\u30C0\u4F5C\u6210.bat";

// Each test runs in an empty folder of its own, made the current one so that bare file names land
// there. The process id and test name in the folder's name keep tests that run side by side apart.
class Win32System : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("win32_" + std::to_string(::GetCurrentProcessId()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder left by an earlier process with the same id would make files exist that a test
        // expects to create.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        previous_ = fs::current_path();
        fs::current_path(folder_);
    }

    void TearDown() override {
        // Windows does not remove a folder that is the current one of a process, so it is left
        // first.
        fs::current_path(previous_);
        // A file with the read-only attribute, as one test makes, would stop the removal; adding
        // write permission clears the attribute.
        for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
            fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
        }
        fs::remove_all(folder_);
    }

    // Binary mode keeps "\r\n" as given. The stream is a temporary, so the file is complete and
    // closed when the statement ends.
    static void write(const std::string& name, const std::string& bytes) {
        std::ofstream(name, std::ios::binary) << bytes;
    }

    // Opens the file anew by name, so it sees what any other reader would. A missing file reads as
    // empty.
    static std::string read(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    static System& system() { return platform_system(); }

    // Opens `name`, which must succeed.
    static OpenResult open(const std::string& name) {
        // A failed open is recorded but does not end the test. The caller has to close the handle.
        const OpenResult opened = system().open_file(name);
        EXPECT_EQ(opened.error, Cause::none) << name;
        return opened;
    }

    static Cause cause_of_opening(const std::string& name) {
        const OpenResult opened = system().open_file(name);
        // Only a successful open leaves a handle, and it is closed here so that the file is free
        // for the next open.
        if (opened.error == Cause::none) system().close_file(opened.handle);
        return opened.error;
    }

private:
    fs::path folder_;
    fs::path previous_;
};

TEST_F(Win32System, TheAnsiCodePageIsShiftJis) {
    // The tests run with a Japanese locale; without it the names below
    // cannot come out right.
    EXPECT_EQ(::GetACP(), 932u);
}

TEST_F(Win32System, ShiftJisNameBytesBecomeTheJapaneseName) {
    const OpenResult opened = open(folder_batch_bytes);
    EXPECT_EQ(system().close_file(opened.handle), Cause::none);
    EXPECT_TRUE(fs::exists(fs::path(folder_batch_name)));
    // The folder must hold this one entry: a name converted wrongly would show up as a different
    // or a second file.
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(".")) {
        EXPECT_EQ(entry.path().filename().wstring(), folder_batch_name);
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

TEST_F(Win32System, MissingFileIsCreatedEmptyForReadingAndWriting) {
    const OpenResult created = open("new.txt");
    EXPECT_FALSE(created.existed);
    EXPECT_FALSE(created.read_only);
    EXPECT_TRUE(fs::exists("new.txt"));
    EXPECT_EQ(system().write_file(created.handle, 0, "abc\r\n", 5).count, 5u);
    char bytes[16] = {};
    // Sixteen bytes are asked for from offset 1 of a five-byte file: the four that remain come
    // back, and the short count is not an error.
    const IoResult got = system().read_file(created.handle, 1, bytes, sizeof bytes);
    EXPECT_EQ(got.error, Cause::none);
    EXPECT_EQ(std::string(bytes, got.count), "bc\r\n");
    EXPECT_EQ(system().read_file(created.handle, 5, bytes, sizeof bytes).count, 0u);  // the end
    EXPECT_EQ(system().close_file(created.handle), Cause::none);

    // The second open finds the file and must leave its contents alone, which the last check
    // confirms.
    const OpenResult again = open("new.txt");
    EXPECT_TRUE(again.existed);
    EXPECT_FALSE(again.read_only);
    system().close_file(again.handle);
    EXPECT_EQ(read("new.txt"), "abc\r\n");
}

TEST_F(Win32System, WritesLandAtTheirOffsetAndCutEndsTheFile) {
    write("ten.txt", "0123456789");
    const OpenResult opened = open("ten.txt");
    EXPECT_TRUE(opened.existed);
    // The contents go from "0123456789" to "01ab456789", then the cut at 4 leaves "01ab", and the
    // write at 4 lengthens the file again.
    EXPECT_EQ(system().write_file(opened.handle, 2, "ab", 2).error, Cause::none);
    EXPECT_EQ(system().cut_file(opened.handle, 4), Cause::none);
    EXPECT_EQ(read("ten.txt"), "01ab");  // seen by others while still open
    EXPECT_EQ(system().write_file(opened.handle, 4, "\r\n", 2).error, Cause::none);
    EXPECT_EQ(system().close_file(opened.handle), Cause::none);
    EXPECT_EQ(read("ten.txt"), "01ab\r\n");
}

TEST_F(Win32System, ReadOnlyAttributeOpensTheFileForReadingOnly) {
    write("ro.txt", "old\r\n");
    ASSERT_TRUE(::SetFileAttributesA("ro.txt", FILE_ATTRIBUTE_READONLY));
    const OpenResult opened = open("ro.txt");
    EXPECT_TRUE(opened.existed);
    EXPECT_TRUE(opened.read_only);
    char bytes[8] = {};
    EXPECT_EQ(system().read_file(opened.handle, 0, bytes, sizeof bytes).count, 5u);
    // Which cause is given is left open here; what matters is that the write fails and the file
    // keeps its old bytes.
    EXPECT_NE(system().write_file(opened.handle, 0, "new", 3).error, Cause::none);
    system().close_file(opened.handle);
    EXPECT_EQ(read("ro.txt"), "old\r\n");
}

TEST_F(Win32System, CausesOfFailedOpens) {
    write("plain.txt", "x");
    fs::create_directory("folder");
    EXPECT_EQ(cause_of_opening("nowhere\\out.txt"), Cause::no_such_file);
    EXPECT_EQ(cause_of_opening("plain.txt\\out.txt"), Cause::no_such_file);
    EXPECT_EQ(cause_of_opening("a<b>.txt"), Cause::no_such_file);  // an invalid name
    EXPECT_EQ(cause_of_opening("folder"), Cause::permission_denied);
    {
        // The holder lives only in this block. The open after it succeeds, which shows that the
        // refusal came from the holder and not from the file.
        const study_testing::FileHeldWithoutSharing holder("plain.txt");
        ASSERT_TRUE(holder.held());
        EXPECT_EQ(cause_of_opening("plain.txt"), Cause::permission_denied);
    }
    EXPECT_EQ(cause_of_opening("plain.txt"), Cause::none);
    EXPECT_EQ(cause_text(Cause::no_such_file), "No such file or directory");
    EXPECT_EQ(cause_text(Cause::permission_denied), "Permission denied");
}

TEST_F(Win32System, WriteToAFullDeviceIsDiskFull) {
    if (!study_testing::full_device_available()) {
        GTEST_SKIP() << "Windows has no device that is always full, and no Wine host lends "
                     << study_testing::full_device_name;
    }
    // Opening the device succeeds; the failure is expected only from the write.
    const OpenResult opened = open(study_testing::full_device_name);
    const IoResult put = system().write_file(opened.handle, 0, "record\r\n", 8);
    EXPECT_EQ(put.error, Cause::disk_full);
    EXPECT_EQ(cause_text(put.error), "disk full");
    system().close_file(opened.handle);
}

// Standard output in each state it can be in when the program starts.
class StandardOutputKind : public Win32System {
protected:
    void SetUp() override {
        Win32System::SetUp();
        original_ = ::GetStdHandle(STD_OUTPUT_HANDLE);
    }
    void TearDown() override {
        ::SetStdHandle(STD_OUTPUT_HANDLE, original_);
        // Prepared again once the original handle is back, so that the state a test set up does
        // not carry over.
        system().prepare_standard_output();
        Win32System::TearDown();
    }

    // The handle has to be in place before the call, which judges the standard output of that
    // moment.
    static StandardOutput kind_with(HANDLE output) {
        ::SetStdHandle(STD_OUTPUT_HANDLE, output);
        return system().prepare_standard_output();
    }

private:
    HANDLE original_ = nullptr;
};

TEST_F(StandardOutputKind, PipeIsRedirectedAndGetsTheBytesUnchanged) {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    ASSERT_TRUE(::CreatePipe(&read, &write, nullptr, 0));
    EXPECT_EQ(kind_with(write), StandardOutput::redirected);
    // Holds what a text mode would change or stop at: a lone LF, a CR LF pair, bytes above 7F, the
    // Ctrl+Z byte 1A and a CR at the end. The nine bytes fit the pipe's buffer, so the write does
    // not wait for a reader.
    const std::string bytes = "a\nb\r\n\x83\x65\x1a\r";
    const IoResult put = system().write_standard_output(bytes.data(), bytes.size());
    EXPECT_EQ(put.error, Cause::none);
    EXPECT_EQ(put.count, bytes.size());
    ::CloseHandle(write);
    // The write end is closed by now, so reading ends once the pipe is empty; with it open the
    // last ReadFile would wait forever.
    std::string got;
    char chunk[64];
    DWORD count = 0;
    while (::ReadFile(read, chunk, sizeof chunk, &count, nullptr) && count > 0) got.append(chunk, count);
    ::CloseHandle(read);
    EXPECT_EQ(got, bytes);
}

TEST_F(StandardOutputKind, DiskFileIsRedirected) {
    const HANDLE file = ::CreateFileA("console.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(kind_with(file), StandardOutput::redirected);
    EXPECT_EQ(system().write_standard_output("x\r\n", 3).error, Cause::none);
    ::CloseHandle(file);
    // The file was opened without sharing, so it can be read back only after its handle is closed.
    EXPECT_EQ(read("console.txt"), "x\r\n");
}

TEST_F(StandardOutputKind, CharacterDeviceIsWrittenAtOnce) {
    // NUL is a character device without being a console, so this works whether or not the test has
    // one.
    const HANDLE nul = ::CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(nul, INVALID_HANDLE_VALUE);
    EXPECT_EQ(kind_with(nul), StandardOutput::character_device);
    EXPECT_EQ(system().write_standard_output("x\r\n", 3).error, Cause::none);
    ::CloseHandle(nul);
}

TEST_F(StandardOutputKind, NoHandleIsInvalid) {
    // A missing standard output can show as either value: GetStdHandle gives null when none is set
    // and INVALID_HANDLE_VALUE when it fails.
    EXPECT_EQ(kind_with(nullptr), StandardOutput::invalid);
    EXPECT_EQ(system().write_standard_output("x\r\n", 3).error, Cause::invalid_handle);
    EXPECT_EQ(kind_with(INVALID_HANDLE_VALUE), StandardOutput::invalid);
    EXPECT_EQ(system().write_standard_output("x\r\n", 3).error, Cause::invalid_handle);
}

// Atomic because Windows runs a control handler on a thread of its own while the test thread reads
// the counts.
std::atomic<int> interrupts{0};
std::atomic<int> stops{0};

// Not in a study folder: the console made here keeps the folder it was
// made in as its own.
TEST(Win32ConsoleControl, CtrlCReachesTheHandlerAsAKeyPressAndTheProcessGoesOn) {
    study_testing::share_a_console();
    // Comes after share_a_console, which makes the process ignore Ctrl+C: the test expects that
    // installing a handler lets the key through again.
    platform_system().install_interrupt_handler([](Interrupt interrupt) {
        ++(interrupt == Interrupt::keyboard ? interrupts : stops);
    });
    ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
    // The event arrives some time after it is sent, so the test looks every 5 ms, 400 times at
    // most, which makes about two seconds.
    for (int i = 0; i < 400 && interrupts == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(interrupts, 1);
    EXPECT_EQ(stops, 0);
}

// Shared between the test thread, which counts, and the handler's thread, which watches and
// reports.
std::atomic<long> flow_steps{0};
std::atomic<bool> handler_done{false};
std::atomic<bool> flow_held_still{false};

// The flow counts as fast as it can; the handler looks at the count twice,
// a while apart, and finds it unchanged: the flow was held meanwhile. (The
// layer's interrupt mark relies on it.)
TEST(Win32ConsoleControl, TheFlowIsHeldStillWhileTheHandlerRuns) {
    study_testing::share_a_console();
    platform_system().install_interrupt_handler([](Interrupt) {
        const long before = flow_steps.load();
        ::Sleep(50);
        // The verdict is stored before handler_done, so the test thread, which leaves its loop on
        // that flag, finds it ready.
        flow_held_still = flow_steps.load() == before;
        handler_done = true;
    });
    ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!handler_done && std::chrono::steady_clock::now() < deadline) {
        // Steps go in batches of 1000 between looks at the flag and the clock, so a flow that is
        // not held would surely move the count within the handler's 50 ms.
        for (int i = 0; i < 1000; ++i) flow_steps.fetch_add(1);
    }
    ASSERT_TRUE(handler_done);
    EXPECT_TRUE(flow_held_still);
    // An unchanged count would prove nothing if the flow had never counted.
    EXPECT_GT(flow_steps.load(), 0);
}

}  // namespace
}  // namespace record_io::os
