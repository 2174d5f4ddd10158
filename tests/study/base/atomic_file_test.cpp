// Whole files: a file that study replaces is the new one whole, or the old
// one as it was, and nothing is left beside it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "study/base/atomic_file.h"

namespace study_testing {
namespace {

// The job script and the job id file are whole or as they were.
TEST(WholeFile, ReplacedWholeOrLeftAsItWas) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("whole_file_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "study_job.sh";
    const auto text_of = [&file] {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    ASSERT_TRUE(study::write_whole_file(file, "old\n"));
    ASSERT_TRUE(study::write_whole_file(file, "new\n"));
    EXPECT_EQ(text_of(), "new\n");
    // The rename cannot replace what stands there (a folder that holds a
    // file): nothing is replaced, and no part is left beside it.
    const std::filesystem::path taken = folder / "study_slurm_job.txt";
    std::filesystem::create_directories(taken / "inside");
    EXPECT_FALSE(study::write_whole_file(taken, "job 7\n"));
    EXPECT_TRUE(std::filesystem::is_directory(taken / "inside"));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++entries;
    EXPECT_EQ(entries, 2u);  // study_job.sh and the folder
    EXPECT_EQ(text_of(), "new\n");
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace study_testing
