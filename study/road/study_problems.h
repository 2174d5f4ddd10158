// The checks of a study before anything runs: every problem at once, one
// line each, naming the file, its line and column where there is one, and
// the case.
#pragma once

#include <string>
#include <vector>

#include "study/model/study_cases.h"

namespace study {

// Every problem of the study in the current folder, in the order: the case
// list from its top down (its cases' stems among them), the case folders,
// the templates, the case files. More than three of one kind among the
// case folders and files are one line with their count, the first case
// and what to do, unless `every_one`.
std::vector<std::string> find_problems(const CaseList& case_list, bool every_one = false);

// The problems of those that stand before any case file or folder exists,
// as `prepare` checks them: the case list, a file where a case folder is
// to be, the templates. A missing case folder is none.
std::vector<std::string> find_problems_before_prepare(const CaseList& case_list);

// For commands that need a sound case list: says what stands in the way
// (case_list_trouble) and returns false when anything does. The programs'
// report line goes where they print it, on standard output.
bool usable(const std::optional<CaseList>& case_list);

// For run and submit: prints every problem to standard error, then that
// `command` did nothing, and returns false when there is any.
bool passes_check(const CaseList& case_list, const std::string& command);

}  // namespace study
