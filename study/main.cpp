// study: checks a parameter study before it runs, runs the solver step's
// cases N at a time with progress, a job log and resume, hands them to a
// Slurm cluster, and shows where the study stands.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "record_io/report.h"
#include "study/base/exit_status.h"
#include "study/commands.h"
#include "study/os/console.h"
#include "study/os/process.h"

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

// Whether everything `speaker` ("study run", or "study" for its own help
// and version) printed reached standard output; says on standard error when
// it did not (a full disk, a device error).
bool said_everything(const std::string& speaker) {
    errno = 0;
    std::cout.flush();
    if (!std::cout.fail()) return true;
    const int error = errno;
    // A reader that went away (study run | head) wanted no more: the run's
    // own status stands.
    if (error == EPIPE || study::console::output_reader_gone()) return true;
    std::cerr << speaker << ": cannot write to standard output"
              << (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) << '\n';
    return false;
}

// "  check    List every problem of the study in this folder", one line a command.
std::string command_list() {
    std::string list = "Commands:\n";
    for (const study::Command& command : command_table) {
        std::string name = command.name;
        name.resize(10, ' ');
        list += "  " + name + command.summary + "\n";
    }
    return list;
}

// The first subcommand the command line named, if any.
const CLI::App* named_command(const CLI::App& app) {
    for (const CLI::App* sub : app.get_subcommands({})) {
        if (sub->count() > 0) return sub;
    }
    return nullptr;
}

// A usage error in study's own words: "study run: ...", then where help is.
int usage_error(const CLI::App& app, const CLI::ParseError& error) {
    const CLI::App* command = named_command(app);
    if (command == nullptr) {
        std::cerr << "study: " << (std::string(error.what()).find("ubcommand") != std::string::npos
                                       ? std::string("a command is needed")
                                       : std::string(error.what()))
                  << "\n" << command_list() << "See study --help or study help COMMAND.\n";
        return study::exit_problem;
    }
    std::cerr << "study " << command->get_name() << ": " << error.what() << "\n"
              << "See study " << command->get_name() << " --help.\n";
    return study::exit_problem;
}

// Parses the command line and runs the command it names; `speaker` is who
// printed what went to standard output, for study's words should it fail.
int run_study(int argc, char** argv, std::string& speaker) {
    // A case list the programs reject ends study as a usage problem, not as a good run.
    record_io::set_report_exit_status(study::exit_problem);

    CLI::App app{"Checks, runs and follows a parameter study in the current folder.", "study"};
    // Taken before the parse, so that it prints as GNU programs do.
    bool version = false;
    app.add_flag("--version", version, "Print the package and its version, and exit");
    app.require_subcommand(1, 1);
    app.footer("See study(1) and parameter-study(7).");

    std::vector<std::pair<CLI::App*, study::CommandAction>> commands;
    for (const study::Command& command : command_table) {
        CLI::App* sub = app.add_subcommand(command.name, command.summary);
        sub->footer("See study(1).");
        commands.emplace_back(sub, command.define(*sub));
    }
    // "study help" is "study --help", "study help COMMAND" is "study COMMAND --help".
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!arguments.empty() && arguments[0] == "help") {
        arguments.erase(arguments.begin());
        arguments.resize(std::min<std::size_t>(arguments.size(), 1));
        arguments.push_back("--help");
    }
    if (!arguments.empty() && arguments[0] == "--version") {
        std::cout << "study (parameter-study-tools) " STUDY_VERSION "\n";
        return study::exit_success;
    }
    if (!arguments.empty() && arguments[0].rfind('-', 0) != 0 &&
        std::none_of(std::begin(command_table), std::end(command_table),
                     [&arguments](const study::Command& command) { return arguments[0] == command.name; })) {
        std::cerr << "study: no such command \"" << arguments[0] << "\"\n" << command_list()
                  << "See study --help or study help COMMAND.\n";
        return study::exit_problem;
    }
    std::reverse(arguments.begin(), arguments.end());  // CLI11 takes them last first
    try {
        app.parse(arguments);
    } catch (const CLI::ParseError& error) {
        // A help text goes to standard output, which may fail as a command's output does.
        if (const CLI::App* command = named_command(app)) speaker = "study " + command->get_name();
        if (error.get_exit_code() == 0) return app.exit(error) == 0 ? study::exit_success : study::exit_problem;
        return usage_error(app, error);
    }
    for (auto& [sub, action] : commands) {
        if (sub->parsed()) {
            speaker = "study " + sub->get_name();
            return action();
        }
    }
    return study::exit_problem;
}

}  // namespace

int main(int argc, char** argv) {
    // A standard output closed at start must not become the job log.
    study::process::take_closed_standard_descriptors();
    study::console::read_names_in_console_code_page();
    std::string speaker = "study";
    try {
        const int status = run_study(argc, argv, speaker);
        // Every output error is exit 1, the commands' own text as their help and version.
        return said_everything(speaker) ? status : study::exit_case_failed;
    } catch (const std::exception& error) {
        // A file system or memory failure the commands did not foresee: said, not a crash.
        std::cout.flush();
        std::cerr << "study: " << error.what() << '\n';
        return study::exit_problem;
    }
}
