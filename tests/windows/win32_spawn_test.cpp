// The Win32 spawning source of study's process seam, called directly: the
// quoting of one argument of a command line, against command lines written
// out by hand by the rules the C run-time library splits a command line
// by, and the handle owner's two values for "none".
#include "study/os/win32_spawn.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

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
