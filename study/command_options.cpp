// Options that more than one command takes, worded once.
#include "study/commands.h"

namespace study {

void add_patience_option(CLI::App& command, std::string& text) {
    command.add_option("--give-up-after", text,
                       "Give up when Slurm has not answered for this long (90, 90s, 15m, 2h; default 10m)");
}

}  // namespace study
