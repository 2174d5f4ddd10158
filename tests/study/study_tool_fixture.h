// A fixture for tests of study: a fresh study folder (the example study's
// files, or files of the test's own), the three programs and study run
// there as built, and the job log and case files looked at afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/run_program.h"
#include "tests/study_fixture.h"

namespace study_testing {

inline const std::string study_program = STUDY_PATH;
inline const std::string stand_in_solver_program = STAND_IN_SOLVER_PATH;

class StudyToolTest : public StudyTest {
protected:
    // Copies the example study's files into the study folder.
    void copy_example_study() const {
        for (const auto& entry : std::filesystem::directory_iterator(EXAMPLE_STUDY_FOLDER)) {
            std::filesystem::copy_file(entry.path(), folder() / entry.path().filename(),
                                       std::filesystem::copy_options::overwrite_existing);
        }
    }

    // Makes every case folder and runs casegen, as a user prepares a study.
    void prepare_study(const std::vector<std::string>& case_folders) const {
        for (const std::string& name : case_folders) make_folder(name);
        run(casegen_program);
    }

    RunResult study(const std::vector<std::string>& arguments, RunOptions options = {}) const {
        options.folder = folder();
        RunResult result = run_program(study_program, arguments, options);
#ifdef _WIN32
        // study writes text: the run-time library ends its lines with CR LF
        // on Windows. The tests compare the text.
        result.output = without_carriage_returns(result.output);
        result.error_output = without_carriage_returns(result.error_output);
#endif
        return result;
    }

    static std::string without_carriage_returns(const std::string& text) {
        std::string plain;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '\r' || i + 1 == text.size() || text[i + 1] != '\n') plain += text[i];
        }
        return plain;
    }
};

}  // namespace study_testing
