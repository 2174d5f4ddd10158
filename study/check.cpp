// study check: every problem of the study, one line each.
#include <iostream>

#include "study/commands.h"
#include "study/exit_status.h"

namespace study {

CommandAction define_check(CLI::App&) {
    return [] {
        std::cerr << "study check: not built yet\n";
        return exit_problem;
    };
}

}  // namespace study
