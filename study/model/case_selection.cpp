/*
 * Turns the names of a selection into case numbers, then passes once over the case list to filter
 * it. The chosen cases therefore stand in list order, and one named twice is chosen once.
 * `statuses` must hold an entry for each case, at the same index; the result points into
 * `case_list`, which must outlive it.
 */
#include "study/model/case_selection.h"

#include <set>

#include "study/base/string_helpers.h"

namespace study {

namespace {

// The case `name` names, or nullptr.
const Case* named_case(const CaseList& case_list, const std::string& name) {
    // A number in range wins over a label: among 5 cases "3" is the third, while "7" is then tried
    // as a label.
    if (const auto number = whole_number<int>(name);
        number && *number >= 1 && static_cast<std::size_t>(*number) <= case_list.cases.size()) {
        return &case_list.cases[static_cast<std::size_t>(*number - 1)];
    }
    for (const Case& entry : case_list.cases) {
        if (entry.label_text() == trimmed(name)) return &entry;
    }
    return nullptr;
}

}  // namespace

std::optional<ChosenCases> choose_cases(const CaseList& case_list, const std::vector<CaseStatus>& statuses,
                                        const CaseSelection& selection, std::string& error) {
    std::set<int> wanted;
    for (const std::string& name : selection.named) {
        const Case* entry = named_case(case_list, name);
        if (entry == nullptr) {
            error = "no case \"" + name + "\" in re-re.d (a case number from 1 to " +
                    std::to_string(case_list.cases.size()) + ", or a label as the case list has it)";
            return std::nullopt;
        }
        wanted.insert(entry->number);
    }
    ChosenCases result;
    for (std::size_t i = 0; i < case_list.cases.size(); ++i) {
        const Case& entry = case_list.cases[i];
        const CaseState state = statuses[i].state;
        if (!wanted.empty() && wanted.count(entry.number) == 0) continue;
        if (selection.failed && !attempt_did_not_succeed(state)) continue;
        // Counted after the filters above, so a done case that was not named is not reported as
        // skipped.
        if (!selection.force && state == CaseState::done) {
            ++result.skipped;
            continue;
        }
        result.chosen.push_back(&entry);
    }
    return result;
}

}  // namespace study
