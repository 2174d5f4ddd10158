// study's own files as links to files elsewhere: the lock, the job log and
// a case's log, each a symbolic or a hard link, are refused with the reason
// and the file they name is left as it was, as when a study is copied as a
// tree of links; and a lock whose file is removed while it is held still
// keeps every other command out.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/study/study_tool_fixture.h"

namespace study_testing {
namespace {

using namespace std::chrono_literals;

const std::vector<std::string> stems = {"10", "25", "50", "75", "90"};

enum class Link { symbolic, hard };

struct LinkRow {
    Link link;
    std::string target;  // what the link names, a file of the test folder
    std::string reason;  // what study says of the link
};

class StudyLinksTest : public StudyToolTest {
protected:
    void SetUp() override {
        StudyToolTest::SetUp();
        copy_example_study();
        prepare_study(stems);
        // A file of someone else's, outside what study writes.
        write_file("elsewhere/notes.txt", "notes of another\n");
    }

    // Puts a link named `name` to the row's target in place.
    void put_link(const std::string& name, const LinkRow& row) const {
        std::filesystem::remove(folder() / name);
        if (row.link == Link::symbolic) {
            std::filesystem::create_symlink(folder() / row.target, folder() / name);
        } else {
            std::filesystem::create_hard_link(folder() / row.target, folder() / name);
        }
    }

    // Waits up to a minute for `name` to appear.
    void wait_for(const std::string& name) const {
        for (int waited = 0; waited < 60000 && !exists(name); waited += 10) std::this_thread::sleep_for(10ms);
    }
};

std::vector<LinkRow> links_to(const std::string& name, const std::string& target) {
    return {
        {Link::symbolic, target, name + " is a symbolic link; study follows no link for a file of its own"},
        {Link::hard, target,
         name + " is a hard link (its file has 2 names); study writes no file of its own that has another name"},
    };
}

// A link in place of the lock, to a file elsewhere or to the study's own
// case list: every command that takes the lock refuses, and the file the
// link names keeps every byte.
TEST_F(StudyLinksTest, ALinkInPlaceOfTheLockIsRefusedAndWipesNothing) {
    std::vector<LinkRow> rows = links_to("study.lock", "elsewhere/notes.txt");
    for (const LinkRow& row : links_to("study.lock", "re-re.d")) rows.push_back(row);
    for (const LinkRow& row : rows) {
        put_link("study.lock", row);
        const std::string before = read_file(row.target);
        for (const auto& [command, nothing] :
             {std::pair<std::string, std::string>{"run", "started nothing"}, {"prepare", "wrote nothing"},
              {"convert", "converted nothing"}}) {
            SCOPED_TRACE(command + " with study.lock a link to " + row.target);
            const std::vector<std::string> arguments =
                command == "run" ? std::vector<std::string>{"run", "--command", "echo result > ff$STUDY_STEM.32"}
                                 : std::vector<std::string>{command};
            const RunResult result = study(arguments);
            EXPECT_EQ(read_file(row.target), before);
            EXPECT_EQ(result.exit_status, 2);
            EXPECT_EQ(result.error_output, "study " + command + ": " + row.reason + "; " + nothing + "\n");
        }
    }
}

// The job log, or one case's log, a link to a file elsewhere: a study
// copied as a tree of links writes nothing into the original's records.
// A job log that is a symbolic link is not read, one that is a hard link
// is read but not written, and no case starts; a case whose log is a link
// fails with the reason, and the other cases run.
TEST_F(StudyLinksTest, RecordsAreNeverWrittenThroughALink) {
    const std::string solver = "echo solver output; echo result > ff$STUDY_STEM.32";
    const std::string original_log = "case\tlabel\tstem\tstart\tseconds\texit\tresult\tattempt\r\n";
    write_file("original/study_jobs.tsv", original_log);
    for (const LinkRow& row : links_to("study_jobs.tsv", "original/study_jobs.tsv")) {
        SCOPED_TRACE(row.reason);
        put_link("study_jobs.tsv", row);
        const RunResult result = study({"run", "--command", solver});
        EXPECT_EQ(read_file("original/study_jobs.tsv"), original_log);
        if (row.link == Link::symbolic) {
            EXPECT_EQ(result.exit_status, 2);
            EXPECT_EQ(result.error_output, "study run: cannot read the job log: " + row.reason + "\n");
        } else {
            EXPECT_EQ(result.exit_status, 1);
            EXPECT_EQ(result.error_output, "study run: cannot write the job log: " + row.reason + "; started nothing\n");
        }
        for (const std::string& stem : stems) EXPECT_FALSE(exists(stem + "/study_case.log")) << stem;
        std::filesystem::remove(folder() / "study_jobs.tsv");
    }
    for (const LinkRow& row : links_to("25/study_case.log", "elsewhere/notes.txt")) {
        SCOPED_TRACE(row.reason);
        put_link("25/study_case.log", row);
        const RunResult result = study({"run", "--force", "--command", solver});
        EXPECT_EQ(read_file("elsewhere/notes.txt"), "notes of another\n");
        EXPECT_EQ(result.exit_status, 1);
        const std::string reason = row.link == Link::symbolic ? "a symbolic link" : "a hard link (its file has 2 names)";
        EXPECT_NE(result.output.find("failed: case 2 (0.25), cannot write 25/study_case.log: " + reason), std::string::npos)
            << result.output;
        EXPECT_NE(result.output.find("5 cases: 4 done, 1 failed"), std::string::npos) << result.output;
        std::filesystem::remove(folder() / "25/study_case.log");
    }
}

// The lock's file removed while a run holds the study: a second command
// is still refused, and names the holder it can no longer read as "another
// study command".
TEST_F(StudyLinksTest, ARemovedLockStillKeepsEveryOtherCommandOut) {
    std::vector<RunResult> refused;
    RunOptions options;
    options.while_running = [&](pid_t) {
        wait_for("10/started");
        std::filesystem::remove(folder() / "study.lock");
        refused.push_back(study({"run", "--command", "echo result > ff$STUDY_STEM.32"}));
        refused.push_back(study({"convert"}));
        write_file("10/go", "");
    };
    const RunResult run =
        study({"run", "-j", "1", "--command", "touch started; while [ ! -e ../10/go ]; do sleep 0.01; done"}, options);
    EXPECT_EQ(run.exit_status, 1) << "no case wrote its result table";
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[0].exit_status, 2);
    EXPECT_EQ(refused[0].error_output, "study run: another study command holds this study; started nothing\n");
    EXPECT_EQ(refused[1].exit_status, 2);
    EXPECT_EQ(refused[1].error_output, "study convert: another study command holds this study; converted nothing\n");
    for (const std::string& stem : stems) EXPECT_FALSE(exists(stem + "/ff" + stem + ".32")) << stem;
}

// A run killed with SIGKILL whose cases ignore SIGTERM: its watcher ends
// them within the grace, and removing the lock's file meanwhile lets no
// second run start beside them.
TEST_F(StudyLinksTest, ARemovedLockLetsNoRunInWhileAKilledRunsCasesAreEnded) {
    RunOptions options;
    options.while_running = [this](pid_t study_pid) {
        for (const std::string& stem : stems) wait_for(stem + "/started");
        ::kill(study_pid, SIGKILL);
    };
    const RunResult killed =
        study({"run", "-j", "5", "--command", "trap '' TERM; touch started; sleep 300"}, options);
    EXPECT_EQ(killed.exit_status, 128 + SIGKILL);
    // The watcher's grace is 3 s: the second run comes well within it.
    std::filesystem::remove(folder() / "study.lock");
    const RunResult second = study({"run", "--command", "echo result > ff$STUDY_STEM.32"});
    EXPECT_EQ(second.exit_status, 2) << second.output;
    EXPECT_EQ(second.error_output.rfind("study run: the cases of an earlier run are still being ended", 0), 0u)
        << second.error_output;
    for (const std::string& stem : stems) EXPECT_FALSE(exists(stem + "/ff" + stem + ".32")) << stem;
}

}  // namespace
}  // namespace study_testing
