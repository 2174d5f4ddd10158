// The whole-program property test: random study folders from seeds
// (study_generator.h), and in each one dirgen, casegen and tabconv run as
// users run them. Every run must end with exit status 0 and nothing on
// standard error (no sanitizer report); its console must be whole records
// with at most one report, the last; it must be the echo or the messages and
// the report that the model (study_model.h) works out; every file it made or
// changed must be one the program may write, end in CR LF and hold whole
// records; nothing outside the study folder may change. Each run is then
// made again from the same folder with the same program built on a layer
// that takes no execution plan (the general executor alone), which must
// leave the same console, exit status and folder.
//
// STUDY_PROPERTY_STUDIES sets how many studies (300 by default), and
// STUDY_PROPERTY_SEED the first seed; a failing study is written out under
// the temporary folder with its seed, to be run again by hand. The figures
// go to standard output and, when STUDY_FIGURES names a file, to its end.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/property/study_generator.h"
#include "tests/property/study_model.h"
#include "tests/support/line_rules.h"
#include "tests/run_program.h"

namespace study_property {
namespace {

namespace fs = std::filesystem;

std::uint64_t setting(const char* name, std::uint64_t fallback) {
    const char* value = std::getenv(name);
    return value == nullptr ? fallback : std::strtoull(value, nullptr, 10);
}

using study_support::whole_records;

std::vector<std::string> records(const std::string& console) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < console.size();) {
        const auto end = console.find("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(console.substr(at));
            break;
        }
        lines.push_back(console.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

std::string shown(const std::string& bytes) {
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            text += "\\n\n";
        } else if (byte >= 0x20 && byte < 0x7f) {
            text += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            text += hex;
        }
    }
    return text;
}

struct Program {
    const char* name;
    std::string path;
    std::string general_executor_path;  // the same program on a layer without plans
    Prediction (*predict)(const Folder&);
};

struct Figures {
    int studies = 0;
    int runs = 0;
    int followed = 0;                    // runs whose whole console the model worked out
    int held_against_the_general_executor = 0;
    std::map<std::string, int> endings;  // by report code, "normal end" for none
};

// Makes the folder at `root`, which holds `now`, hold `wanted` again,
// writing only the files that differ (a long table is written once).
void bring_back(const fs::path& root, const Folder& now, const Folder& wanted) {
    if (now.folders != wanted.folders) {
        lay_out_folder(root, wanted);
        return;
    }
    for (const auto& [name, bytes] : now.files) {
        if (wanted.files.count(name) == 0) fs::remove(root / name);
    }
    for (const auto& [name, bytes] : wanted.files) {
        const auto held = now.files.find(name);
        if (held == now.files.end() || held->second != bytes) {
            std::ofstream(root / name, std::ios::binary | std::ios::trunc) << bytes;
        }
    }
}

// Where a run on the general executor alone left other things than the
// run with plans: one line each.
std::vector<std::string> differences(const study_testing::RunResult& planned, const Folder& planned_after,
                                     const study_testing::RunResult& general, const Folder& general_after) {
    std::vector<std::string> faults;
    const std::string against = " than on the general executor alone";
    if (planned.exit_status != general.exit_status) faults.push_back("another exit status" + against);
    if (planned.output != general.output) {
        faults.push_back("another console" + against + ":\n" + shown(planned.output) + "\nbut:\n" +
                         shown(general.output));
    }
    if (planned_after.folders != general_after.folders) faults.push_back("other folders" + against);
    for (const auto& [name, bytes] : planned_after.files) {
        const auto other = general_after.files.find(name);
        if (other == general_after.files.end()) {
            faults.push_back(shown(name) + " made, not" + against);
        } else if (other->second != bytes) {
            faults.push_back(shown(name) + " other" + against + ":\n" + shown(bytes) + "\nbut:\n" +
                             shown(other->second));
        }
    }
    for (const auto& [name, bytes] : general_after.files) {
        if (planned_after.files.count(name) == 0) faults.push_back(shown(name) + " not made, but" + against);
    }
    return faults;
}

class PropertyTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("property_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "outside");
        std::ofstream(root_ / "outside" / "keep.txt", std::ios::binary) << "beside the study\r\n";
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path study() const { return root_ / "study"; }

    // Every fault of one run, one line each; empty when it kept its word.
    std::vector<std::string> check_run(const Program& program, const Folder& before,
                                       const Prediction& prediction,
                                       const study_testing::RunResult& result, bool hung) const {
        std::vector<std::string> faults;
        auto fault = [&faults](const std::string& what) { faults.push_back(what); };
        if (hung) fault("did not end");
        if (result.exit_status != 0) fault("exit status " + std::to_string(result.exit_status));
        if (!result.error_output.empty()) fault("standard error: " + shown(result.error_output));

        const std::string& console = result.output;
        if (!whole_records(console)) fault("the console is not whole records");
        const std::vector<std::string> lines = records(console);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].rfind("*ERR* ", 0) == 0 && i + 1 != lines.size()) {
                fault("a report that is not the last console record");
            }
        }
        if (prediction.exact
                ? console != prediction.console
                : console.compare(0, prediction.console.size(), prediction.console) != 0) {
            fault(std::string("the console is not ") + (prediction.exact ? "" : "led by ") +
                  "the model's:\n" + shown(prediction.console) + "\nbut:\n" + shown(console));
        }

        const Folder after = capture_folder(study());
        if (after.folders != before.folders) fault("the folders changed");
        for (const auto& [name, bytes] : before.files) {
            if (after.files.count(name) == 0) fault(name + " is gone");
        }
        for (const auto& [name, bytes] : after.files) {
            const auto old = before.files.find(name);
            const bool changed = old == before.files.end() || old->second != bytes;
            if (!changed) continue;
            if (prediction.may_change.count(name) == 0)
                fault("changed " + shown(name) + ", not a file of " + program.name);
            if (!whole_records(bytes))
                fault(shown(name) + " is not whole records:\n" + shown(bytes));
        }
        if (prediction.exact) {
            for (const auto& [name, bytes] : prediction.files) {
                const auto left = after.files.find(name);
                if (left == after.files.end()) {
                    fault(name + " is missing");
                } else if (left->second != bytes) {
                    fault(name + " is not the model's:\n" + shown(bytes) + "\nbut:\n" +
                          shown(left->second));
                }
            }
        }
        if (capture_folder(root_ / "outside").files != outside_ ||
            std::distance(fs::directory_iterator(root_), fs::directory_iterator()) != 2) {
            fault("something outside the study folder changed");
        }
        return faults;
    }

    // Writes a failing study out to be looked at and run again.
    fs::path keep(std::uint64_t seed, const Folder& study_folder) const {
        const fs::path kept =
            fs::temp_directory_path() / "property_failures" / ("seed_" + std::to_string(seed));
        lay_out_folder(kept, study_folder);
        return kept;
    }

    fs::path root_;
    Files outside_ = {{"keep.txt", "beside the study\r\n"}};
};

TEST_F(PropertyTest, EveryProgramKeepsItsWordOnRandomStudies) {
    const std::uint64_t studies = setting("STUDY_PROPERTY_STUDIES", 300);
    const std::uint64_t first_seed = setting("STUDY_PROPERTY_SEED", 1);
    const std::vector<Program> programs = {
        {"dirgen", DIRGEN_PATH, DIRGEN_GENERAL_PATH, &predict_dirgen},
        {"casegen", CASEGEN_PATH, CASEGEN_GENERAL_PATH, &predict_casegen},
        {"tabconv", TABCONV_PATH, TABCONV_GENERAL_PATH, &predict_tabconv},
    };
    Figures figures;
    int failing = 0;
    for (std::uint64_t seed = first_seed; seed < first_seed + studies && failing < 5; ++seed) {
        const Folder generated = generate_study(seed);
        lay_out_folder(study(), generated);
        ++figures.studies;
        bool failed = false;
        for (const Program& program : programs) {
            const Folder before = capture_folder(study());
            const Prediction prediction = program.predict(before);
            std::atomic<bool> hung{false};
            study_testing::RunOptions options;
            options.folder = study();
            options.while_running = [&hung](pid_t pid) {
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while (::kill(pid, 0) == 0) {
                    if (std::chrono::steady_clock::now() > deadline) {
                        hung = true;
                        ::kill(pid, SIGKILL);
                        return;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            };
            const study_testing::RunResult result =
                study_testing::run_program(program.path, {}, options);
            const Folder after = capture_folder(study());
            // The same run on the general executor alone, from the same folder.
            bring_back(study(), after, before);
            const study_testing::RunResult general =
                study_testing::run_program(program.general_executor_path, {}, options);
            const Folder general_after = capture_folder(study());
            bring_back(study(), general_after, after);
            ++figures.held_against_the_general_executor;
            ++figures.runs;
            if (prediction.exact) ++figures.followed;
            const std::vector<std::string> lines = records(result.output);
            const std::string ending = !lines.empty() && lines.back().rfind("*ERR* ", 0) == 0
                                           ? lines.back().substr(6, 5)
                                           : std::string("normal end");
            ++figures.endings[std::string(program.name) + " " + ending];
            std::vector<std::string> faults = check_run(program, before, prediction, result, hung);
            for (std::string& fault : differences(result, after, general, general_after)) {
                faults.push_back(std::move(fault));
            }
            if (faults.empty()) continue;
            std::string message = std::string(program.name) + " in the study of seed " +
                                  std::to_string(seed) + " (kept in " +
                                  keep(seed, generated).string() + "):";
            for (const std::string& each : faults) message += "\n  " + each;
            ADD_FAILURE() << message;
            failed = true;
            break;
        }
        failing += failed ? 1 : 0;
    }
    std::printf("[ property ] %d studies, %d program runs, %d followed to the byte by the model, "
                "%d held against the general executor\n",
                figures.studies, figures.runs, figures.followed,
                figures.held_against_the_general_executor);
    if (const char* path = std::getenv("STUDY_FIGURES")) {
        std::ofstream out(path, std::ios::app);
        out << "property " << figures.studies << " " << figures.runs << " " << figures.followed
            << "\n";
    }
    for (const auto& [ending, count] : figures.endings) {
        std::printf("[ property ]   %-22s %d\n", ending.c_str(), count);
    }
}

}  // namespace
}  // namespace study_property
