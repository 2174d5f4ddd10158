// The Win32 spawning source of study's process seam, called directly: the
// quoting of one argument of a command line, against command lines written
// out by hand by the rules the C run-time library splits a command line
// by and against a started program's own arguments, and the handle
// owner's two values for "none".
#include "study/os/win32_spawn.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace study::process::win32 {
namespace {

// The C run-time library's rules: white space outside quotes ends an
// argument; a quote begins or ends a quoted part and is dropped; 2n
// backslashes before a quote are n backslashes, and the quote is one of
// those; 2n+1 before a quote are n backslashes and a quote of the
// argument's own; backslashes before anything else stay as they are.
struct Quoting {
    const char* what;
    std::string argument;
    std::string expected;
};

const Quoting quotings[] = {
    {"a plain word", "casegen", "casegen"},
    {"an empty argument", "", R"x("")x"},
    {"a space", "my study", R"x("my study")x"},
    {"a space alone", " ", R"x(" ")x"},
    {"a tab", "a\tb", "\"a\tb\""},
    {"embedded quotes", R"x(say "hi")x", R"x("say \"hi\"")x"},
    {"a quote alone", R"x(")x", R"x("\"")x"},
    {"a quoted word", R"x("ff.bat")x", R"x("\"ff.bat\"")x"},
    {"backslashes without a space", R"x(C:\cases\)x", R"x(C:\cases\)x"},
    {"a backslash alone", R"x(\)x", R"x(\)x"},
    {"backslashes inside quotes", R"x(C:\my study\ff.bat)x", R"x("C:\my study\ff.bat")x"},
    {"two backslashes inside quotes", R"x(x\\y z)x", R"x("x\\y z")x"},
    {"a trailing backslash", R"x(C:\my study\)x", R"x("C:\my study\\")x"},
    {"two trailing backslashes", R"x(end two\\)x", R"x("end two\\\\")x"},
    {"a backslash before a quote", R"x(a\"b)x", R"x("a\\\"b")x"},
    {"two backslashes before a quote", R"x(a\\"b)x", R"x("a\\\\\"b")x"},
    {"a backslash and a quote alone", R"x(\")x", R"x("\\\"")x"},
};

TEST(Win32CommandLineQuoting, EachArgumentSplitsAgainAsTheRunTimeLibraryReadsIt) {
    for (const Quoting& quoting : quotings) {
        EXPECT_EQ(quoted(quoting.argument), quoting.expected) << quoting.what;
    }
}

// 表 (0x95 0x5C) and ソ (0x83 0x5C) in Shift_JIS: their second byte has a
// backslash's value and is none.
const Quoting double_byte_quotings[] = {
    {"a folder ending in 表", "C:\\my study\\\x8c\x8b\x89\xca\x95\x5c", "\"C:\\my study\\\x8c\x8b\x89\xca\x95\x5c\""},
    {"ソ before a quote", "\x83\x5c\"x y", "\"\x83\x5c\\\"x y\""},
    {"ソ before a backslash at the end", "a b\x83\x5c\\", "\"a b\x83\x5c\\\\\""},
};

bool code_page_is_shift_jis() { return ::GetACP() == 932; }

TEST(Win32CommandLineQuoting, TheSecondByteOfADoubleByteCharacterIsNoBackslash) {
    if (!code_page_is_shift_jis()) GTEST_SKIP() << "the system's code page is " << ::GetACP() << ", not 932";
    for (const Quoting& quoting : double_byte_quotings) {
        EXPECT_EQ(quoted(quoting.argument), quoting.expected) << quoting.what;
    }
}

// Each argument as the started program's run-time library gives it back.
std::vector<std::string> arguments_received(const std::vector<std::string>& arguments) {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!::CreatePipe(&read, &write, nullptr, 0)) return {"no pipe"};
    Handle read_end(read);
    Handle write_end(write);
    Spawn spawn;
    spawn.command_line = quoted(SHOW_ARGUMENTS_PATH);
    for (const std::string& argument : arguments) spawn.command_line += " " + quoted(argument);
    spawn.output = write_end.get();
    spawn.error_output = write_end.get();
    DWORD error = 0;
    const std::optional<Started> started = start(spawn, error);
    write_end.close();
    if (!started) return {"not started: " + std::to_string(error)};
    std::string printed;
    read_until_closed(read_end.get(), printed);
    ::WaitForSingleObject(started->process.get(), INFINITE);
    std::vector<std::string> received;
    std::istringstream lines(printed);
    for (std::string line; std::getline(lines, line);) {
        std::string bytes;
        for (std::size_t i = 0; i + 1 < line.size(); i += 2) bytes += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
        received.push_back(bytes);
    }
    return received;
}

TEST(Win32CommandLineQuoting, AStartedProgramGetsEachArgumentAsItWas) {
    if (!code_page_is_shift_jis()) GTEST_SKIP() << "the system's code page is " << ::GetACP() << ", not 932";
    std::vector<std::string> arguments;
    for (const Quoting& quoting : quotings) {
        if (!quoting.argument.empty()) arguments.push_back(quoting.argument);
    }
    for (const Quoting& quoting : double_byte_quotings) arguments.push_back(quoting.argument);
    arguments.push_back("last");
    EXPECT_EQ(arguments_received(arguments), arguments);
}

TEST(Win32HandleOwner, BothValuesForNoHandleAreEmptyAndNeitherIsClosed) {
    Handle invalid(INVALID_HANDLE_VALUE);
    Handle null(nullptr);
    EXPECT_FALSE(invalid);
    EXPECT_FALSE(null);
    EXPECT_EQ(invalid.get(), nullptr);
    EXPECT_EQ(null.get(), nullptr);
    // Closing an empty owner calls nothing: the system's last error stays.
    ::SetLastError(ERROR_SUCCESS);
    invalid.close();
    null.close();
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
}

TEST(Win32HandleOwner, ClosesWhatItOwnsOnceAndGivesItUpWhenReleased) {
    Handle event(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(event);
    const HANDLE raw = event.get();
    Handle moved(std::move(event));
    EXPECT_FALSE(event);
    EXPECT_EQ(moved.get(), raw);
    const HANDLE released = moved.release();
    EXPECT_FALSE(moved);
    EXPECT_EQ(released, raw);
    // Still open, as the owner gave it up.
    DWORD flags = 0;
    EXPECT_TRUE(::GetHandleInformation(released, &flags));
    ::CloseHandle(released);
}

}  // namespace
}  // namespace study::process::win32
