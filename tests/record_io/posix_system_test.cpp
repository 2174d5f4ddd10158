// The POSIX implementation of the operating-system seam, called directly
// with the odd file-system objects a study folder may hold: symbolic links
// to nothing, link loops, a FIFO, a folder, a device, and a file removed
// while it is open.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "record_io/os.h"

namespace record_io::os {
namespace {

namespace fs = std::filesystem;

class PosixSystem : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("posix_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }

    void TearDown() override { fs::remove_all(folder_); }

    std::string path(const std::string& name) const { return (folder_ / name).string(); }

    static void write(const std::string& file, const std::string& bytes) {
        std::ofstream(file, std::ios::binary) << bytes;
    }

    static std::string read(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    static System& system() { return platform_system(); }

    // The cause an open of `name` fails with; none when it opens.
    static Cause cause_of_opening(const std::string& name) {
        const OpenResult opened = system().open_file(name);
        if (opened.error == Cause::none) system().close_file(opened.handle);
        return opened.error;
    }

    fs::path folder_;
};

TEST_F(PosixSystem, LinkToAMissingFileMakesItsTarget) {
    fs::create_symlink(path("made.txt"), path("link.txt"));
    const OpenResult opened = system().open_file(path("link.txt"));
    ASSERT_EQ(opened.error, Cause::none);
    EXPECT_FALSE(opened.existed);
    EXPECT_FALSE(opened.read_only);
    ASSERT_EQ(system().write_file(opened.handle, 0, "ab\r\n", 4).error, Cause::none);
    system().close_file(opened.handle);
    EXPECT_TRUE(fs::is_symlink(path("link.txt")));
    EXPECT_EQ(read(path("made.txt")), "ab\r\n");
}

TEST_F(PosixSystem, LinkIntoAMissingFolderGivesTheCauseItsTargetFailsWith) {
    fs::create_symlink("/nonexistent/x", path("re-re.d"));
    EXPECT_EQ(cause_of_opening(path("re-re.d")), Cause::no_such_file);
    write(path("plain"), "");
    fs::create_symlink(path("plain/x"), path("under_a_file.txt"));
    EXPECT_EQ(cause_of_opening(path("under_a_file.txt")), Cause::no_such_file);
}

TEST_F(PosixSystem, LinkLoopIsAnIoError) {
    fs::create_symlink(path("b"), path("a"));
    fs::create_symlink(path("a"), path("b"));
    EXPECT_EQ(cause_of_opening(path("a")), Cause::io_error);
    EXPECT_TRUE(fs::is_symlink(path("a")));
    EXPECT_TRUE(fs::is_symlink(path("b")));
}

TEST_F(PosixSystem, FolderCannotBeOpenedAsAFile) {
    fs::create_directory(path("25"));
    EXPECT_EQ(cause_of_opening(path("25")), Cause::permission_denied);
    EXPECT_TRUE(fs::is_directory(path("25")));
}

// A FIFO opens without waiting for a writer, but it has no positions: every
// read and write fails at once instead of waiting for a peer.
TEST_F(PosixSystem, FifoOpensButNeitherReadsNorWrites) {
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    const OpenResult opened = system().open_file(path("pipe"));
    ASSERT_EQ(opened.error, Cause::none);
    EXPECT_TRUE(opened.existed);
    std::array<char, 16> data{};
    EXPECT_EQ(system().read_file(opened.handle, 0, data.data(), data.size()).error,
              Cause::io_error);
    EXPECT_EQ(system().write_file(opened.handle, 0, "x\r\n", 3).error, Cause::io_error);
    EXPECT_EQ(system().cut_file(opened.handle, 0), Cause::io_error);
    EXPECT_EQ(system().close_file(opened.handle), Cause::none);
}

// /dev/zero is a line without end: every read fills the buffer, at any
// offset, and the device cannot be cut.
TEST_F(PosixSystem, DevZeroReadsWithoutEnd) {
    fs::create_symlink("/dev/zero", path("ff.d"));
    const OpenResult opened = system().open_file(path("ff.d"));
    ASSERT_EQ(opened.error, Cause::none);
    EXPECT_TRUE(opened.existed);
    for (const std::uint64_t offset : {std::uint64_t{0}, std::uint64_t{1} << 40}) {
        std::array<char, 64> data{};
        data.fill('x');
        const IoResult got = system().read_file(opened.handle, offset, data.data(), data.size());
        EXPECT_EQ(got.error, Cause::none);
        EXPECT_EQ(got.count, data.size());
        EXPECT_EQ(std::string(data.data(), data.size()), std::string(data.size(), '\0'));
    }
    EXPECT_EQ(system().cut_file(opened.handle, 0), Cause::io_error);
    system().close_file(opened.handle);
}

// The first handle keeps the old file; the second open makes a new one.
TEST_F(PosixSystem, FileRemovedBetweenTwoOpensIsMadeAgain) {
    write(path("ff.bat"), "old\r\n");
    const OpenResult first = system().open_file(path("ff.bat"));
    ASSERT_EQ(first.error, Cause::none);
    EXPECT_TRUE(first.existed);
    fs::remove(path("ff.bat"));
    const OpenResult second = system().open_file(path("ff.bat"));
    ASSERT_EQ(second.error, Cause::none);
    EXPECT_FALSE(second.existed);
    std::array<char, 16> data{};
    const IoResult old = system().read_file(first.handle, 0, data.data(), data.size());
    EXPECT_EQ(std::string(data.data(), old.count), "old\r\n");
    EXPECT_EQ(system().read_file(second.handle, 0, data.data(), data.size()).count, 0u);
    system().close_file(first.handle);
    system().close_file(second.handle);
    EXPECT_EQ(read(path("ff.bat")), "");
}

}  // namespace
}  // namespace record_io::os
