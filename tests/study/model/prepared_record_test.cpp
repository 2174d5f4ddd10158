// The record of what prepare made, as check reads it: while the case list,
// the templates and a case file are the ones it recorded, it vouches for the
// case file, whatever the file times say.
#include <chrono>
#include <filesystem>
#include <string>

#include "tests/study/road_fixture.h"

namespace study_testing {
namespace {

// A copy of a study that lost its file times: the case files older than
// the templates, as cp -r can leave them. Prepare's record of contents
// vouches for them while the case list, the templates and the case file
// are the ones it recorded; otherwise check's rule of times stands.
class PreparedRecordTest : public RoadTest {
protected:
    void SetUp() override {
        RoadTest::SetUp();
        ASSERT_EQ(study_in(by_study(), {"prepare"}).exit_status, 0);
    }

    // Every source an hour newer than every case file.
    void lose_the_times() const {
        const auto now = fs::file_time_type::clock::now();
        for (const char* source : {"re-re.d", "ff.d", "ff.bat", "ff_filelist.d"}) {
            fs::last_write_time(by_study() / source, now);
        }
        for (const std::string stem : {"10", "25", "50", "75", "90"}) {
            for (const std::string& file : {"ff" + stem + ".d", std::string("ff.bat"), std::string("ff_filelist.d")}) {
                fs::last_write_time(by_study() / stem / file, now - std::chrono::hours(1));
            }
        }
    }

    // Every problem, also many of one kind.
    std::string check_output() const { return study_in(by_study(), {"check", "--verbose"}).output; }
};

TEST_F(PreparedRecordTest, CaseFilesOfTheRecordedSourcesAreNotStale) {
    lose_the_times();
    const RunResult check = study_in(by_study(), {"check"});
    EXPECT_EQ(check.exit_status, 0) << check.output;
}

TEST_F(PreparedRecordTest, ASourceThatChangedLeavesTheRuleOfTimes) {
    write_file("by_study/ff.bat", read_file("by_study/ff.bat") + "rem changed\r\n");
    lose_the_times();
    const std::string output = check_output();
    EXPECT_NE(output.find(shown("10/ff.bat") + ": case 1, label \"0.10\": older than ff.bat"), std::string::npos)
        << output;
    EXPECT_NE(output.find(shown("10/ff10.d") + ": case 1, label \"0.10\": older than ff.d"), std::string::npos)
        << output;
}

TEST_F(PreparedRecordTest, ACaseFileThatChangedIsStale) {
    write_file("by_study/50/ff50.d", read_file("by_study/50/ff50.d") + "changed\r\n");
    lose_the_times();
    const std::string output = check_output();
    EXPECT_NE(output.find(shown("50/ff50.d") + ": case 3, label \"0.50\": older than ff.d and re-re.d"),
              std::string::npos)
        << output;
    EXPECT_EQ(output.find("ff25.d"), std::string::npos) << output;
}

TEST_F(PreparedRecordTest, ARecordThatDoesNotReadVouchesForNothing) {
    write_file("by_study/study_prepared.txt", "study prepare: something else\n");
    lose_the_times();
    EXPECT_NE(check_output().find(shown("90/ff90.d") + ": case 5"), std::string::npos);
}

}  // namespace
}  // namespace study_testing
