// Converting a study: steps 5 and 6 of a study for the cases that are done.
// Each done case's result table is copied up into the study folder as the
// copy batch copies it, and converted by tabconv itself, run in a work
// folder on a case list of the done cases alone, so that a case that is
// not done, or a table tabconv stops on, never stops the others. Every
// case left out is named with the reason, and nothing of it is written.
#pragma once

#include "study/model/study_cases.h"
#include "study/os/file_system.h"

namespace study {

// study convert: reads the case list, takes the study's lock and converts
// the done cases; convert_done_cases's exit status, or exit_problem when
// the case list cannot be read or the study is held by another command.
int convert_study();

// Converts the done cases of `case_list` under the lock the caller holds;
// prints each case left out and the counts. exit_success when every case
// was converted, exit_case_failed when some were left out, exit_problem
// when tabconv is missing or the study cannot be read, exit_interrupted.
int convert_done_cases(const CaseList& case_list);

// For `run --report` and `submit --wait --report`: converts once the cases
// have ended, unless they were interrupted, under `held` (the caller's
// lock) or, when that is null, under the lock it takes itself. Returns the
// run's exit status when that is not success, else convert's.
int convert_after_run(const CaseList& case_list, int run_status, const files::StudyLock* held);

}  // namespace study
