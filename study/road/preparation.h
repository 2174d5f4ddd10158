// Preparing a study: the checks that stand before any case file exists,
// then dirgen and casegen in the study folder, then the record of what
// casegen read and wrote.
#pragma once

namespace study {

// Prepares the study in the current folder under its lock, printing each
// step; exit_success, exit_problem for a problem found before anything is
// written, exit_case_failed when a program stops or a case folder cannot
// be made, exit_interrupted.
int prepare_study();

}  // namespace study
