// The process seam: a case's command line as the platform's command
// interpreter is given it.
#include <gtest/gtest.h>

#include "study/os/process.h"

namespace study_testing {
namespace {

// The command line of a case as the platform's interpreter is given it.
TEST(ProcessSeam, CommandLinesGiveTheTextAsItStands) {
    using study::process::command_line_text;
#ifdef _WIN32
    // cmd.exe /s /c takes away the outer quotes alone: the text inside runs as written.
    EXPECT_EQ(command_line_text({"C:\\Windows\\system32\\cmd.exe", "/c", "\"C:\\my solver\\ffsolve.exe\" ff_filelist.d"}),
              "C:\\Windows\\system32\\cmd.exe /s /c \"\"C:\\my solver\\ffsolve.exe\" ff_filelist.d\"");
    EXPECT_EQ(command_line_text({"C:\\Program Files\\cmd.exe", "/c", "ff.bat"}),
              "\"C:\\Program Files\\cmd.exe\" /s /c \"ff.bat\"");
    EXPECT_EQ(command_line_text({"solver.exe", "a b", "c\"d", "e\\"}), "solver.exe \"a b\" \"c\\\"d\" e\\");
#else
    EXPECT_EQ(command_line_text({"sh", "-c", "ffsolve 'my file' && echo $STUDY_STEM"}),
              "sh -c 'ffsolve '\\''my file'\\'' && echo $STUDY_STEM'");
    EXPECT_EQ(command_line_text({"sh", "ff.bat"}), "sh ff.bat");
#endif
}

}  // namespace
}  // namespace study_testing
