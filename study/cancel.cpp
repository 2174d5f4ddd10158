// study cancel: the last submitted job array cancelled in Slurm, and
// followed until no task of it is left.
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "study/base/exit_status.h"
#include "study/commands.h"
#include "study/model/own_file_names.h"
#include "study/model/study_lock.h"
#include "study/model/task_records.h"
#include "study/slurm/array_cancel.h"
#include "study/slurm/patience.h"

namespace study {

namespace {

// Every refusal before cancel_array is called returns exit_problem, so nothing has been cancelled
// by then.
int run_cancel(const std::string& patience_text) {
    std::string refusal;
    // Held in a local until the function returns, so the lock covers both reading the array's
    // record and the whole of cancel_array. The record is read only once the lock is taken.
    const std::unique_ptr<files::StudyLock> lock = lock_study(this_run("cancel"), refusal);
    if (!lock) {
        std::cerr << "study cancel: " << refusal << "; cancelled nothing\n";
        return exit_problem;
    }
    std::optional<SubmittedArray> job = read_submitted_array(submitted_array_name);
    if (!job) {
        std::cerr << "study cancel: no submitted job array in this folder (" << submitted_array_name << ")\n";
        return exit_problem;
    }
    const std::optional<std::chrono::seconds> limit = patience_of(patience_text, "study cancel");
    if (!limit) return exit_problem;
    Patience patience("study cancel", *limit);
    return cancel_array(*job, patience);
}

}  // namespace

CommandAction define_cancel(CLI::App& command) {
    // CLI11 writes the option's text while parsing, after this function has returned. The string
    // is therefore shared with the returned action, which keeps it alive and reads it only when
    // run.
    auto patience_text = std::make_shared<std::string>();
    add_patience_option(command, *patience_text);
    return [patience_text] { return run_cancel(*patience_text); };
}

}  // namespace study
