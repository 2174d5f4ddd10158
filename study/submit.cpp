// study submit and study cancel: the cases as a Slurm job array.
#include <iostream>

#include "study/commands.h"
#include "study/exit_status.h"

namespace study {

CommandAction define_submit(CLI::App&) {
    return [] {
        std::cerr << "study submit: not built yet\n";
        return exit_problem;
    };
}

CommandAction define_cancel(CLI::App&) {
    return [] {
        std::cerr << "study cancel: not built yet\n";
        return exit_problem;
    };
}

}  // namespace study
