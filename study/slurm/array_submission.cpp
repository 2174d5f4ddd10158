#include "study/slurm/array_submission.h"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string_view>

#include "study/base/atomic_file.h"
#include "study/base/iso_time.h"
#include "study/base/string_helpers.h"
#include "study/model/own_file_names.h"
#include "study/os/process.h"
#include "study/slurm/slurm_commands.h"

namespace study {

// Each option that goes onto an #SBATCH line in the form Slurm gives it,
// so that nothing else can reach the line.
bool usable_slurm_options(const JobScriptOptions& options) {
    struct Checked {
        const char* name;
        const std::optional<std::string>* text;
        bool (*form)(std::string_view);
        const char* example;
    };
    const Checked checked[] = {
        {"--partition", &options.partition, slurm_partition_form, "a partition name, or names with commas"},
        {"--time", &options.time_limit, slurm_time_form, "minutes, M:S, H:M:S, D-H, D-H:M or D-H:M:S"},
        {"--mem", &options.memory, slurm_memory_form, "megabytes, or a number with K, M, G or T"},
    };
    // Slurm reads a backslash in an output file's name as "take the
    // patterns literally" and drops it: the tasks could open no output
    // file, so none would start.
    if (options.study_folder.find('\\') != std::string::npos) {
        std::cerr << "study submit: the study folder " << options.study_folder
                  << " has a backslash in its path, which Slurm drops from the names of its output files; "
                     "submit from a folder whose path has none\n";
        return false;
    }
    for (const Checked& each : checked) {
        if (*each.text && !each.form(**each.text)) {
            std::cerr << "study submit: " << each.name << " \"" << **each.text << "\" is not in Slurm's form ("
                      << each.example << ")\n";
            return false;
        }
    }
    return true;
}

namespace {

std::string sbatch_line(const std::vector<std::string>& sbatch_arguments) {
    std::string line = "sbatch --parsable";
    for (const std::string& argument : sbatch_arguments) line += " " + shell_word(argument);
    return line + " " + shell_word((std::filesystem::current_path() / job_script_name).string());
}

// Slurm expands its % patterns over the whole name of a task's output
// file, the folder it runs in too: in a study folder whose path holds a %,
// the output file is named in full, each % of the folder written %%. Put
// first, so that an --output of the user's still wins.
std::vector<std::string> with_output_name(const std::string& study_folder,
                                          const std::vector<std::string>& sbatch_arguments) {
    if (study_folder.find('%') == std::string::npos) return sbatch_arguments;
    std::string folder;
    for (const char c : study_folder) folder += c == '%' ? std::string("%%") : std::string(1, c);
    std::vector<std::string> arguments = {"--output=" + folder + "/" + slurm_output_folder_name + "/%A_%a.out"};
    arguments.insert(arguments.end(), sbatch_arguments.begin(), sbatch_arguments.end());
    return arguments;
}

bool make_output_folder() {
    std::error_code error;
    std::filesystem::create_directory(slurm_output_folder_name, error);
    if (!error || std::filesystem::is_directory(slurm_output_folder_name, error)) return true;
    std::cerr << "study submit: cannot make the folder " << slurm_output_folder_name << " for Slurm's output\n";
    return false;
}

}  // namespace

Submission submit_array(const std::vector<const Case*>& cases, const JobScriptOptions& script_options,
                        const std::vector<std::string>& given_sbatch_arguments, bool dry_run, bool wait_after,
                        SubmittedArray& job) {
    const std::vector<std::string> sbatch_arguments =
        with_output_name(script_options.study_folder, given_sbatch_arguments);
    const std::string script = job_script(cases, script_options);
    if (!write_whole_file(job_script_name, script)) {
        std::cerr << "study submit: cannot write " << job_script_name << '\n';
        return Submission::failed;
    }
    if (dry_run) {
        std::cout << script << "\n# submitted as: " << sbatch_line(sbatch_arguments) << '\n';
        return Submission::dry_run;
    }
    if (!make_output_folder()) return Submission::failed;

    // From here on Ctrl+C ends only the waiting, even when it comes the
    // moment the job is in.
    if (wait_after) process::catch_interrupts();
    job.submitted = iso8601_utc(std::chrono::system_clock::now());
    const slurm::Submitted submitted =
        slurm::submit((std::filesystem::current_path() / job_script_name).string(), sbatch_arguments);
    if (!submitted.job_id) {
        std::cerr << "study submit: " << submitted.failure.message << '\n';
        return Submission::failed;
    }
    job.id = *submitted.job_id;
    for (const Case* entry : cases) job.cases.push_back(entry->number);
    if (!write_submitted_array(submitted_array_name, job)) {
        std::cerr << "study submit: cannot write " << submitted_array_name << "; job " << job.id << " is submitted\n";
        return Submission::failed;
    }
    std::cout << "submitted job " << job.id << ": " << cases.size() << (cases.size() == 1 ? " case" : " cases")
              << " (" << job_script_name << ")" << std::endl;
    return Submission::submitted;
}

}  // namespace study
