// study check: every problem of the study, one line each.
#include "study/check.h"

#include <iostream>

#include "study/commands.h"
#include "study/exit_status.h"

namespace study {

std::vector<std::string> find_problems(const CaseTable& table) {
    std::vector<std::string> problems;
    for (const CaseListFault& fault : table.faults) {
        problems.push_back("re-re.d line " + std::to_string(fault.line) + ": " + fault.what + " (the programs stop with " +
                           fault.report_line() + ")");
    }
    return problems;
}

bool passes_check(const CaseTable& table) {
    const std::vector<std::string> problems = find_problems(table);
    for (const std::string& problem : problems) std::cerr << problem << '\n';
    return problems.empty();
}

CommandAction define_check(CLI::App&) {
    return [] {
        const std::optional<CaseTable> table = read_case_table();
        if (!table) {
            std::cerr << "study: " << no_case_list_message << '\n';
            return static_cast<int>(exit_problem);
        }
        const std::vector<std::string> problems = find_problems(*table);
        for (const std::string& problem : problems) std::cout << problem << '\n';
        return static_cast<int>(problems.empty() ? exit_success : exit_problem);
    };
}

}  // namespace study
