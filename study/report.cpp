// study report: the whole study on one HTML page.
#include <iostream>

#include "study/commands.h"
#include "study/exit_status.h"

namespace study {

CommandAction define_report(CLI::App&) {
    return [] {
        std::cerr << "study report: not built yet\n";
        return exit_problem;
    };
}

}  // namespace study
