// study run: the cases that are not done, N at a time.
#include <iostream>

#include "study/commands.h"
#include "study/exit_status.h"

namespace study {

CommandAction define_run(CLI::App&) {
    return [] {
        std::cerr << "study run: not built yet\n";
        return exit_problem;
    };
}

}  // namespace study
