// Asking a program for help or its version in a study folder answers on the
// console and touches no file; other arguments are ignored as before.
#include "tests/study_fixture.h"
#include "tests/support/study_names.h"

namespace study_testing {
namespace {

class CommandLineTest : public StudyTest {
protected:
    // Runs the program inside the fixture's own folder, the same one that write_study fills, so
    // the file checks look where the program worked.
    RunResult run_with(const std::string& program, const std::vector<std::string>& arguments) {
        RunOptions options;
        options.folder = folder();
        return run_program(program, arguments, options);
    }

    // A study folder where any real run would change files.
    void write_study() {
        // One value, 0.25, follows the 1, which is why the echo expected from dirgen_program has a
        // single row.
        write_file("re-re.d", lines({"header one", "header two", " 1", "0.25"}));
        write_file("ff.d", lines({"MATE", "MATE", "    1    5"}));
    }
};

TEST_F(CommandLineTest, HelpAndVersionOpenNoFile) {
    write_study();
    const auto before = all_files();
    for (const std::string& program : {casegen_program, tabconv_program, dirgen_program}) {
        const std::string name = std::filesystem::path(program).stem().string();
        for (const char* help : {"--help", "-h"}) {
            const RunResult result = run_with(program, {help});
            EXPECT_EQ(result.exit_status, 0);
            // Searching backwards from position 0 can match only at the very start, so this tests
            // a prefix; text printed ahead of the usage line fails it.
            EXPECT_EQ(result.output.rfind("usage: " + name + "\r\n", 0), 0u) << result.output;
            EXPECT_NE(result.output.find("\r\nSee " + name + "(1) and parameter-study(7).\r\n"),
                      std::string::npos);
        }
        const RunResult version = run_with(program, {"--version"});
        EXPECT_EQ(version.exit_status, 0);
        EXPECT_EQ(version.output, name + " 0.1.0\r\n");
    }
    // One comparison covers all nine runs, three programs with three options each, so a failure
    // here does not tell which run changed the folder.
    EXPECT_EQ(all_files(), before);
}

TEST_F(CommandLineTest, OtherArgumentsAreIgnored) {
    write_study();
    // A help option counts only when it is the sole argument; with a second one the program does
    // its normal work.
    const RunResult with_two = run_with(dirgen_program, {"--help", "extra"});
    const RunResult with_other = run_with(dirgen_program, {"--verbose"});
    const std::string echo = padded("header one", 40) + "\r\n" + padded("header two", 40) +
                             "\r\n" + right("1", 12) + "\r\n" +
                             padded("  0.25", 12) + padded("ff25.d", 12) + padded("25\\", 12) +
                             padded("ff25.32", 12) + "\r\n";
    EXPECT_EQ(with_two.output, echo);
    EXPECT_EQ(with_other.output, echo);
    // write_study does not create this file, so its presence shows that a real run took place.
    EXPECT_TRUE(exists(std::string(study_support::copy_batch_name)));
}

}  // namespace
}  // namespace study_testing
