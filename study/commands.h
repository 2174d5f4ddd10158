// The subcommands of `study`. Each source defines one: it adds its options
// to its CLI11 subcommand and returns the function that runs it, which
// returns the exit status (exit_status.h).
#pragma once

#include <functional>
#include <string>

#include <CLI/CLI.hpp>

namespace study {

using CommandAction = std::function<int()>;

struct Command {
    const char* name;
    const char* summary;
    CommandAction (*define)(CLI::App& command);
};

CommandAction define_check(CLI::App& command);
CommandAction define_prepare(CLI::App& command);
CommandAction define_convert(CLI::App& command);
CommandAction define_run(CLI::App& command);
CommandAction define_status(CLI::App& command);
CommandAction define_submit(CLI::App& command);
CommandAction define_cancel(CLI::App& command);
CommandAction define_report(CLI::App& command);

// --give-up-after TEXT, for the commands that wait on Slurm (submit, cancel).
void add_patience_option(CLI::App& command, std::string& text);

}  // namespace study
