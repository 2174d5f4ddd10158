// Which cases a run or a submission takes: those named on the command line
// (by number or by label), or every case; with --failed only those whose
// last attempt did not succeed; and of those the ones that are not done,
// or all of them with --force.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "study/model/case_state.h"

namespace study {

struct CaseSelection {
    std::vector<std::string> named;  // numbers (1-99) or labels as the case list has them
    bool failed = false;             // --failed
    bool force = false;              // --force
};

struct ChosenCases {
    std::vector<const Case*> chosen;  // in case list order
    int skipped = 0;                  // selected, but done and not forced
};

// Nothing, with the reason in `error`, when a named case is not in the
// case list. A text that is both a case number and a label is the number.
std::optional<ChosenCases> choose_cases(const CaseList& case_list, const std::vector<CaseStatus>& statuses,
                                        const CaseSelection& selection, std::string& error);

}  // namespace study
