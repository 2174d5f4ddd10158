// study: checks a parameter study before it runs, runs the solver step's
// cases N at a time with progress, a job log and resume, hands them to a
// Slurm cluster, and shows where the study stands.
#include <cerrno>
#include <cstring>
#include <iostream>

#include "record_io/report.h"
#include "study/commands.h"
#include "study/console.h"
#include "study/exit_status.h"
#include "study/process.h"

namespace {

const study::Command command_table[] = {
    {"prepare", "Make the case folders; dirgen and casegen write the batches and case files", study::define_prepare},
    {"check", "List every problem of the study in this folder", study::define_check},
    {"run", "Run the cases that are not done, N at a time", study::define_run},
    {"convert", "Copy up the done cases' result tables; tabconv converts them", study::define_convert},
    {"status", "Show where each case stands", study::define_status},
    {"submit", "Run the cases that are not done as a Slurm job array", study::define_submit},
    {"cancel", "Cancel the last submitted Slurm job array", study::define_cancel},
    {"report", "Write the whole study on one HTML page", study::define_report},
};

// Whether everything the command printed reached standard output; says
// on standard error when it did not (a full disk, a device error).
bool said_everything(const std::string& command) {
    errno = 0;
    std::cout.flush();
    if (!std::cout.fail()) return true;
    const int error = errno;
    // A reader that went away (study run | head) wanted no more: the run's
    // own status stands.
    if (error == EPIPE || study::console::output_reader_gone()) return true;
    std::cerr << "study " << command << ": cannot write to standard output"
              << (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) << '\n';
    return false;
}

// Parses the command line and runs the command it names.
int run_study(int argc, char** argv) {
    // A case list the programs reject ends study as a usage problem, not as a good run.
    record_io::set_report_exit_status(study::exit_problem);

    CLI::App app{"Checks, runs and follows a parameter study in the current folder.", "study"};
    app.set_version_flag("--version", "study " STUDY_VERSION);
    app.require_subcommand(1, 1);
    app.footer("See study(1) and parameter-study(7).");

    std::vector<std::pair<CLI::App*, study::CommandAction>> commands;
    for (const study::Command& command : command_table) {
        CLI::App* sub = app.add_subcommand(command.name, command.summary);
        commands.emplace_back(sub, command.define(*sub));
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // Help and version are answers, not errors; every other parse error is a usage error.
        return app.exit(error) == 0 ? study::exit_success : study::exit_problem;
    }
    for (auto& [sub, action] : commands) {
        if (sub->parsed()) {
            const int status = action();
            return said_everything(sub->get_name()) ? status : study::exit_case_failed;
        }
    }
    return study::exit_problem;
}

}  // namespace

int main(int argc, char** argv) {
    // A standard output closed at start must not become the job log.
    study::process::take_closed_standard_descriptors();
    try {
        return run_study(argc, argv);
    } catch (const std::exception& error) {
        // A file system or memory failure the commands did not foresee: said, not a crash.
        std::cout.flush();
        std::cerr << "study: " << error.what() << '\n';
        return study::exit_problem;
    }
}
