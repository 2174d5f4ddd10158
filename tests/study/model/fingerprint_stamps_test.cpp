// The stamps of the fingerprints of the cases' solver inputs: when a stamp
// holds and when its file is read again, the stamp file read back, written
// by a run and passed over where it cannot be trusted; and the done rule
// taking them, end to end.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "study/model/fingerprint.h"
#include "study/model/fingerprint_stamps.h"
#include "study/model/own_file_names.h"
#include "study/os/file_system.h"
#include "tests/study/study_tool_fixture.h"

namespace study_testing {
namespace {

using study::FingerprintStamp;
using study::files::FileIdentity;

TEST(FingerprintStamp, HoldsOnlyWhileNothingOfItsFileMovedAndItWasNotTakenTooSoon) {
    FingerprintStamp stamp;
    stamp.fingerprint = {1234, 724};
    stamp.identity = {7, 42, 724, 1'000'000'000, 1'000'000'500};
    stamp.taken_ns = 1'000'001'000;
    EXPECT_TRUE(study::stamp_holds(stamp, stamp.identity));

    struct Moved {
        const char* what;
        FileIdentity now;
    };
    const FileIdentity was = stamp.identity;
    for (const Moved& moved : {Moved{"another device", {8, 42, 724, 1'000'000'000, 1'000'000'500}},
                               Moved{"another inode", {7, 43, 724, 1'000'000'000, 1'000'000'500}},
                               Moved{"another size", {7, 42, 725, 1'000'000'000, 1'000'000'500}},
                               Moved{"written", {7, 42, 724, 1'000'000'001, 1'000'000'500}},
                               // the modification time set back after a write of the same size
                               Moved{"changed", {7, 42, 724, 1'000'000'000, 1'000'002'000}}}) {
        EXPECT_FALSE(study::stamp_holds(stamp, moved.now)) << moved.what;
    }

    // Racy: a file not strictly older than the moment of its fingerprint
    // could have been written again in the same step of the clock.
    for (const std::int64_t taken : {was.modified_ns, was.changed_ns, was.modified_ns - 1}) {
        FingerprintStamp racy = stamp;
        racy.taken_ns = taken;
        EXPECT_FALSE(study::stamp_holds(racy, was)) << "taken at " << taken;
    }
}

class StampFileTest : public StudyToolTest {
protected:
    std::filesystem::path stamps() const { return folder() / study::fingerprint_stamps_name; }

    // Waits until the file system's clock, as it stamps files in the
    // study folder, has passed `moment`, so that a file written before is
    // strictly older than a fingerprint taken now.
    void wait_past(std::int64_t moment) const {
        const std::filesystem::path clock = folder() / "clock";
        std::ofstream(clock).close();
        for (int tries = 0; tries < 3000; ++tries) {
            const std::optional<std::int64_t> now = study::files::file_system_time_now(clock);
            ASSERT_TRUE(now);
            if (*now > moment) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        FAIL() << "the file system's clock did not move on";
    }

    // Sets the file's modification time an hour back, in whole seconds
    // (as the Windows build's library sets it), so that it can be set
    // back to just that again; returns it.
    std::filesystem::file_time_type set_back(const std::string& name) const {
        const std::filesystem::path file = folder() / name;
        const auto back = std::chrono::floor<std::chrono::seconds>(std::filesystem::last_write_time(file) -
                                                                   std::chrono::hours(1));
        std::filesystem::last_write_time(file, back);
        return back;
    }

    FileIdentity identity(const std::string& name) const {
        const std::optional<FileIdentity> found = study::files::identity_of(folder() / name);
        EXPECT_TRUE(found) << name;
        return found.value_or(FileIdentity{});
    }

    // A stamp file naming the file `name` with `stamp`.
    void write_stamps(const std::string& name, const FingerprintStamp& stamp) const {
        write_file(study::fingerprint_stamps_name, std::string(study::fingerprint_stamps_header) + "\n" +
                                                       study::stamp_line((folder() / name).string(), stamp) + "\n");
    }
};

TEST_F(StampFileTest, AFileIsReadAgainUnlessItsStampHolds) {
    write_file("ff10.d", "A TIP LOAD OF 0.10\r\n");
    const std::filesystem::path input = folder() / "ff10.d";
    const auto modified = set_back("ff10.d");
    const study::Fingerprint real = study::fingerprint_of_bytes("A TIP LOAD OF 0.10\r\n");
    // A fingerprint the file never had: where it is what is told, the file
    // was not read.
    const study::Fingerprint stamped{real.crc ^ 1u, real.size};
    const FileIdentity was = identity("ff10.d");
    FingerprintStamp stamp{stamped, was, std::max(was.modified_ns, was.changed_ns) + 1};

    write_stamps("ff10.d", stamp);
    EXPECT_EQ(study::FingerprintStamps::read(stamps()).fingerprint_of(input), stamped) << "a stamp that holds";

    stamp.taken_ns = was.modified_ns;
    write_stamps("ff10.d", stamp);
    EXPECT_EQ(study::FingerprintStamps::read(stamps()).fingerprint_of(input), real) << "a racy stamp";

    // Another value of the same size, its modification time set back: the
    // change time tells.
    stamp.taken_ns = std::max(was.modified_ns, was.changed_ns) + 1;
    write_stamps("ff10.d", stamp);
    wait_past(was.changed_ns);
    write_file("ff10.d", "A TIP LOAD OF 0.20\r\n");
    std::filesystem::last_write_time(input, modified);
    ASSERT_EQ(identity("ff10.d").modified_ns, was.modified_ns);
    EXPECT_EQ(study::FingerprintStamps::read(stamps()).fingerprint_of(input),
              study::fingerprint_of_bytes("A TIP LOAD OF 0.20\r\n"))
        << "a file changed in place, its time set back";

    // Another file put in its place, its size and times set as they were.
    write_file("other", "A TIP LOAD OF 0.30\r\n");
    std::filesystem::last_write_time(folder() / "other", modified);
    std::filesystem::rename(folder() / "other", input);
    EXPECT_EQ(study::FingerprintStamps::read(stamps()).fingerprint_of(input),
              study::fingerprint_of_bytes("A TIP LOAD OF 0.30\r\n"))
        << "another file in its place";

    std::filesystem::remove(input);
    EXPECT_EQ(study::FingerprintStamps::read(stamps()).fingerprint_of(input), std::nullopt) << "a file removed";
}

TEST_F(StampFileTest, ReadBackWithTheLastStampOfEachFileAndNothingThatDoesNotRead) {
    const FingerprintStamp first{{11, 724}, {1, 2, 724, 3, 4}, 5};
    const FingerprintStamp later{{12, 725}, {1, 2, 725, 6, 7}, 8};
    const FingerprintStamp other{{13, 9}, {1, 9, 9, -10, 10}, 11};
    const std::string header = std::string(study::fingerprint_stamps_header) + "\r\n";
    write_file(study::fingerprint_stamps_name,
               header + study::stamp_line("10/ff10.d", first) + "\n" + study::stamp_line("25/ff25.d", other) +
                   "\r\n" + "50/ff50.d\t1\ttwo\t3\t4\t5\t6\t7\n" + "\n" + study::stamp_line("10/ff10.d", later) +
                   "\n" + "75/ff75.d\t1\t2\t3");  // a line cut by a full disk
    const study::FingerprintStamps read = study::FingerprintStamps::read(stamps());
    EXPECT_TRUE(read.of_this_form());
    EXPECT_EQ(read.lines(), 5u);
    ASSERT_EQ(read.by_file().size(), 2u);
    EXPECT_EQ(*read.find("10/ff10.d"), later);
    EXPECT_EQ(*read.find("25/ff25.d"), other);
    // The file as study(1) documents it.
    EXPECT_EQ(study::stamp_line("25/ff25.d", other), "25/ff25.d\t13\t9\t1\t9\t-10\t10\t11");

    struct Unread {
        const char* what;
        std::string bytes;
        bool of_this_form;
    };
    for (const Unread& unread : {Unread{"a page written over it", "<!DOCTYPE html>\n" + study::stamp_line("a", first), false},
                                 Unread{"no header", study::stamp_line("a", first) + "\n", false},
                                 Unread{"empty", "", true}}) {
        write_file(study::fingerprint_stamps_name, unread.bytes);
        const study::FingerprintStamps stamps = study::FingerprintStamps::read(this->stamps());
        EXPECT_TRUE(stamps.by_file().empty()) << unread.what;
        EXPECT_EQ(stamps.of_this_form(), unread.of_this_form) << unread.what;
    }
    std::filesystem::remove(stamps());
    EXPECT_TRUE(study::FingerprintStamps::read(stamps()).of_this_form()) << "missing";
    std::filesystem::create_directory(stamps());
    EXPECT_FALSE(study::FingerprintStamps::read(stamps()).of_this_form()) << "a folder";
}

TEST_F(StampFileTest, TheStamperStampsWhatItReadsOnceAndNeverARacyRead) {
    write_file("ff10.d", "A TIP LOAD OF 0.10\r\n");
    const std::filesystem::path input = folder() / "ff10.d";
    wait_past(std::max(identity("ff10.d").modified_ns, identity("ff10.d").changed_ns));
    {
        study::FingerprintStamper stamper(stamps());
        EXPECT_EQ(stamper.fingerprint_of(input), study::fingerprint_of_bytes("A TIP LOAD OF 0.10\r\n"));
        EXPECT_EQ(stamper.fingerprint_of(input), study::fingerprint_of_bytes("A TIP LOAD OF 0.10\r\n"));
    }
    const study::FingerprintStamps read = study::FingerprintStamps::read(stamps());
    EXPECT_EQ(read.lines(), 1u) << "the second read stamps nothing new";
    const FingerprintStamp* stamp = read.find(input.string());
    ASSERT_NE(stamp, nullptr);
    EXPECT_EQ(stamp->fingerprint, study::fingerprint_of_bytes("A TIP LOAD OF 0.10\r\n"));
    EXPECT_EQ(stamp->identity, identity("ff10.d"));
    EXPECT_TRUE(study::stamp_holds(*stamp, identity("ff10.d")));
    EXPECT_EQ(read.fingerprint_of(input), stamp->fingerprint);

    // A file whose last write is not older than the moment it is read
    // (here, its time is in the future) is not stamped: the stamp could
    // never hold.
    write_file("ff25.d", "A TIP LOAD OF 0.25\r\n");
    std::filesystem::last_write_time(folder() / "ff25.d",
                                     std::filesystem::last_write_time(folder() / "ff25.d") + std::chrono::hours(1));
    {
        study::FingerprintStamper stamper(stamps());
        EXPECT_EQ(stamper.fingerprint_of(folder() / "ff25.d"), study::fingerprint_of_bytes("A TIP LOAD OF 0.25\r\n"));
        EXPECT_EQ(stamper.fingerprint_of(folder() / "missing.d"), std::nullopt);
    }
    EXPECT_EQ(study::FingerprintStamps::read(stamps()).lines(), 1u);
}

TEST_F(StampFileTest, AGrownStampFileIsWrittenAnewAndAForeignOneOrALinkLeftAlone) {
    write_file("ff10.d", "A TIP LOAD OF 0.10\r\n");
    const std::filesystem::path input = folder() / "ff10.d";
    wait_past(std::max(identity("ff10.d").modified_ns, identity("ff10.d").changed_ns));
    std::string grown = std::string(study::fingerprint_stamps_header) + "\n";
    for (std::int64_t i = 0; i < 100; ++i) grown += study::stamp_line("10/ff10.d", {{1, 2}, {3, 4, 2, i, i}, i + 1}) + "\n";
    grown += study::stamp_line("25/ff25.d", {{1, 2}, {3, 5, 2, 6, 7}, 8}) + "\n";
    write_file(study::fingerprint_stamps_name, grown);
    {
        study::FingerprintStamper stamper(stamps());
        stamper.fingerprint_of(input);
    }
    const study::FingerprintStamps read = study::FingerprintStamps::read(stamps());
    EXPECT_EQ(read.lines(), 3u);
    EXPECT_EQ(read.find("10/ff10.d")->taken_ns, 100);
    EXPECT_NE(read.find("25/ff25.d"), nullptr);
    EXPECT_NE(read.find(input.string()), nullptr);

    const std::string page = "<!DOCTYPE html>\n<title>not stamps</title>\n";
    write_file(study::fingerprint_stamps_name, page);
    {
        study::FingerprintStamper stamper(stamps());
        EXPECT_EQ(stamper.fingerprint_of(input), study::fingerprint_of_bytes("A TIP LOAD OF 0.10\r\n"));
    }
    EXPECT_EQ(read_file(study::fingerprint_stamps_name), page);

#ifndef _WIN32
    // A link in its place, to an empty file elsewhere: neither the file
    // nor its times are written through it.
    std::filesystem::remove(stamps());
    write_file("elsewhere", "");
    const auto elsewhere_time = std::filesystem::last_write_time(folder() / "elsewhere");
    std::filesystem::create_symlink("elsewhere", stamps());
    {
        study::FingerprintStamper stamper(stamps());
        EXPECT_EQ(stamper.fingerprint_of(input), study::fingerprint_of_bytes("A TIP LOAD OF 0.10\r\n"));
    }
    EXPECT_EQ(read_file("elsewhere"), "");
    EXPECT_EQ(std::filesystem::last_write_time(folder() / "elsewhere"), elsewhere_time);
#endif
}

// study run stamps each case's solver input; status takes a stamp that
// holds for the input it would read, and reads the input where it does not.
class StampsOfARunTest : public StampFileTest {
protected:
    void SetUp() override {
        StampFileTest::SetUp();
        copy_example_study();
        prepare_study({"10", "25", "50", "75", "90"});
    }

    // The case's state as status --json says it.
    std::string state_of(std::size_t case_index) const {
        const RunResult result = study({"status", "--json"});
        EXPECT_EQ(result.exit_status, 0) << result.error_output;
        return nlohmann::json::parse(result.output)[case_index]["state"];
    }

    // The name the stamp file gives the input of the case of `stem`.
    std::string stamped_name(const study::FingerprintStamps& stamps, const std::string& stem) const {
        for (const auto& [name, stamp] : stamps.by_file()) {
            if (std::filesystem::path(name).filename() == "ff" + stem + ".d") return name;
        }
        ADD_FAILURE() << "no stamp of case " << stem;
        return {};
    }
};

TEST_F(StampsOfARunTest, StatusTakesTheStampsOfTheRunAndReadsAnInputWhereTheyDoNotHold) {
    // The inputs older than the run's fingerprints, as a while after
    // prepare; the one of case 1 in whole seconds, to be set back to later.
    // (The templates and the case list before it, or check would say that
    // casegen has not run since they changed.)
    for (const char* source : {"re-re.d", "ff.d", "ff.bat", "ff_filelist.d"}) {
        std::filesystem::last_write_time(folder() / source,
                                         std::filesystem::last_write_time(folder() / source) - std::chrono::hours(2));
    }
    const auto modified = set_back("10/ff10.d");
    for (const std::string stem : {"10", "25", "50", "75", "90"}) {
        const FileIdentity input = identity(stem + "/ff" + stem + ".d");
        wait_past(std::max(input.modified_ns, input.changed_ns));
    }
    const RunResult run = study({"run", "--quiet", "--command", "\"" + stand_in_solver_program + "\" ff_filelist.d"});
    ASSERT_EQ(run.exit_status, 0) << run.error_output;

    const study::FingerprintStamps stamps = study::FingerprintStamps::read(folder() / study::fingerprint_stamps_name);
    ASSERT_EQ(stamps.by_file().size(), 5u) << read_file(study::fingerprint_stamps_name);
    for (const std::string stem : {"10", "25", "50", "75", "90"}) {
        const std::string input = stem + "/ff" + stem + ".d";
        const FingerprintStamp* stamp = stamps.find(stamped_name(stamps, stem));
        ASSERT_NE(stamp, nullptr) << stem;
        EXPECT_EQ(stamp->fingerprint, study::fingerprint_of_bytes(read_file(input))) << stem;
        EXPECT_TRUE(study::stamp_holds(*stamp, *study::files::identity_of(folder() / input))) << stem;
    }
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(state_of(i), "done") << i;

    // A stamp that holds is taken for the input's fingerprint: the input
    // is not read. (Told here by a stamp whose fingerprint is not the input's.)
    const std::string name_25 = stamped_name(stamps, "25");
    FingerprintStamp told = *stamps.find(name_25);
    told.fingerprint.crc ^= 1u;
    std::ofstream(folder() / study::fingerprint_stamps_name, std::ios::app | std::ios::binary)
        << study::stamp_line(name_25, told) << "\n";
    EXPECT_EQ(state_of(1), "not run");

    // An input of the same size with its modification time set back is read.
    const std::string input_10 = read_file("10/ff10.d");
    const FileIdentity stamped_10 = identity("10/ff10.d");
    std::string changed = input_10;
    changed[0] = changed[0] == 'X' ? 'Y' : 'X';
    write_file("10/ff10.d", changed);
    std::filesystem::last_write_time(folder() / "10" / "ff10.d", modified);
    ASSERT_EQ(identity("10/ff10.d").modified_ns, stamped_10.modified_ns);
    ASSERT_EQ(identity("10/ff10.d").size, stamped_10.size);
    EXPECT_EQ(state_of(0), "not run");

    // A stamp file that does not read is passed over: every input is read.
    write_file(study::fingerprint_stamps_name, "\x01\x02 not a stamp file\n");
    EXPECT_EQ(state_of(0), "not run");
    EXPECT_EQ(state_of(1), "done");
    write_file("10/ff10.d", input_10);
    EXPECT_EQ(state_of(0), "done");
}

}  // namespace
}  // namespace study_testing
