// Faults of the record I/O layer found by the fuzz harnesses, each kept as
// the check that shows it mended.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "record_io/record_io.h"

namespace {

struct Ending {
    bool in_time = false;
    std::string console;
};

// Runs `body` on the layer in a process of its own and gives what it wrote
// to standard output, if it ended within `limit`.
Ending run_alone(const std::function<void()>& body, std::chrono::milliseconds limit) {
    std::array<int, 2> out{};
    if (::pipe(out.data()) != 0) std::abort();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        record_io::start_program();
        body();
        record_io::program_end();
    }
    ::close(out[1]);
    Ending ending;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd ready{out[0], POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
        std::array<char, 512> chunk{};
        const ssize_t n = ::read(out[0], chunk.data(), chunk.size());
        if (n <= 0) {
            ending.in_time = true;
            break;
        }
        ending.console.append(chunk.data(), static_cast<std::size_t>(n));
    }
    if (!ending.in_time) ::kill(pid, SIGKILL);
    ::close(out[0]);
    ::waitpid(pid, nullptr, 0);
    return ending;
}

// A group without any field, repeated again and again with an item waiting:
// the format ends with no field met, which is "FORMAT missing repeatable
// edit descriptor" at once. The executor once ran every pass of such groups,
// so that nested, as here, the run never ended. The fuzzer's input was
// "(62573(( 2147483647((())))))".
TEST(FoundFaults, AGroupWithoutFieldsRepeatedBeyondCountingEndsAtOnce) {
    for (const char* text : {"(2147483647(2147483647()))", "(a1,2147483647(2147483647(1X)))"}) {
        SCOPED_TRACE(text);
        const Ending ending = run_alone(
            [text] {
                std::array<char, 20> record{};
                record_io::start_write(record_io::Target(record.data(), record.size()),
                                       record_io::FormatText{text});
                record_io::item_text("a");
                record_io::item_text("b");
                record_io::finish_transfer();
            },
            std::chrono::seconds(5));
        ASSERT_TRUE(ending.in_time) << "the transfer did not end";
        EXPECT_EQ(ending.console, "*ERR* FM-11 FORMAT missing repeatable edit descriptor\r\n");
    }
}

}  // namespace
