// study check: every problem of the study, one line each, on standard
// output; exit status 2 when there is any.
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "study/base/exit_status.h"
#include "study/commands.h"
#include "study/road/study_problems.h"

namespace study {

// Problems go to standard output, while a missing case list is reported on standard error; both
// give exit_problem.
CommandAction define_check(CLI::App& command) {
    // Shared with the returned action because CLI11 sets the flag after this function has
    // returned.
    auto every_one = std::make_shared<bool>(false);
    command.add_flag("--verbose", *every_one, "List every problem, also many of one kind");
    return [every_one] {
        const std::optional<CaseList> case_list = read_case_list();
        if (!case_list) {
            std::cerr << "study: " << no_case_list_message << '\n';
            // Both returns are cast to int, since a lambda with no declared return type needs them
            // to agree.
            return static_cast<int>(exit_problem);
        }
        const std::vector<std::string> problems = find_problems(*case_list, *every_one);
        for (const std::string& problem : problems) std::cout << problem << '\n';
        if (problems.empty()) {
            // A study of one case without problems prints "1 case, no problem found".
            std::cout << case_list->cases.size() << (case_list->cases.size() == 1 ? " case" : " cases")
                      << ", no problem found\n";
        }
        return static_cast<int>(problems.empty() ? exit_success : exit_problem);
    };
}

}  // namespace study
