// Preparing a study: steps 1 to 3 of a study in one command, by the programs
// themselves, so that every file is theirs byte for byte: the checks that
// stand before any case file exists, dirgen's two batches, every case
// folder as the folder batch makes it, and every case's files, the group
// batch and the scan trace as casegen writes them. Then the record of
// what casegen read and what it wrote (prepared_record.h).
#include "study/road/preparation.h"

#include <iostream>
#include <memory>

#include "study/base/exit_status.h"
#include "study/model/own_file_names.h"
#include "study/model/prepared_record.h"
#include "study/model/study_lock.h"
#include "study/os/process.h"
#include "study/road/program_run.h"
#include "study/road/study_problems.h"

namespace study {

namespace {

namespace fs = std::filesystem;

std::string cases_text(std::size_t count) { return std::to_string(count) + (count == 1 ? " case" : " cases"); }

// After a program that did not succeed: its report line where it prints
// it, and what that means for the study.
int program_stopped(const ProgramRun& run) {
    const std::optional<std::string> report = run.report_line();
    std::cout.flush();
    if (report) std::cout << *report << std::endl;
    std::string what = report ? run.name + " stopped with the report above" : run.trouble();
    // An interrupt that came when the program had done its work.
    if (what.empty()) what = "interrupted after " + run.name;
    std::cerr << "study prepare: " << what;
    if (run.started) std::cerr << "; what it wrote before is left as it left it";
    std::cerr << '\n';
    return process::interrupted() ? exit_interrupted : exit_case_failed;
}

// Every case folder, made as the folder batch's "@mkdir" lines make them
// (the command interpreter makes the folders a name passes through); a
// folder that is there is kept. False, with the reason on standard error,
// when one cannot be made.
bool make_case_folders(const CaseList& case_list) {
    std::size_t made = 0;
    std::size_t there = 0;
    for (const Case& entry : case_list.cases) {
        std::error_code failure;
        if (std::filesystem::create_directories(entry.folder, failure)) {
            ++made;
        } else if (!failure && std::filesystem::is_directory(entry.folder, failure)) {
            ++there;
        } else {
            std::cerr << "study prepare: cannot make the case folder " << entry.folder.string() << " of case "
                      << entry.number << ": " << (failure ? failure.message() : "a file has its name") << '\n';
            return false;
        }
    }
    std::cout << "case folders: " << made << " made";
    if (there > 0) std::cout << ", " << there << " there before";
    std::cout << '\n';
    return true;
}

// What casegen read is still what the record names: the record is then
// written, with what casegen wrote.
int record_what_was_made(const CaseList& case_list, const PreparedRecord& read_before, const fs::path& work_folder) {
    std::optional<PreparedRecord> record = PreparedRecord::of_sources();
    if (!record || !(*record == read_before)) {
        std::cerr << "study prepare: the case list or a template changed while casegen ran; run study prepare again\n";
        return exit_case_failed;
    }
    std::string error;
    if (!record->add_case_files(case_list, error) || !record->write(work_folder, error)) {
        std::cerr << "study prepare: the case files are written, but " << prepared_record_name
                  << " is not: " << error << '\n';
        return exit_case_failed;
    }
    return exit_success;
}

}  // namespace

int prepare_study() {
    const std::optional<CaseList> case_list = read_case_list();
    // Every problem at once, as check lists them, before the programs' own report line.
    if (!case_list) return usable(case_list) ? exit_success : exit_problem;
    const std::vector<std::string> problems = find_problems_before_prepare(*case_list);
    for (const std::string& problem : problems) std::cerr << problem << '\n';
    if (!problems.empty() || !usable(case_list)) {
        std::cerr << "study prepare: wrote nothing\n";
        return exit_problem;
    }
    std::string error;
    if (!programs_beside_study({"dirgen", "casegen"}, error)) {
        std::cerr << "study prepare: " << error << "; wrote nothing\n";
        return exit_problem;
    }
    const std::unique_ptr<files::StudyLock> lock = lock_study(this_run("prepare"), error);
    if (!lock) {
        std::cerr << "study prepare: " << error << "; wrote nothing\n";
        return exit_problem;
    }
    WorkFolder work;
    const std::optional<PreparedRecord> sources = PreparedRecord::of_sources();
    if (!work.make(error) || !sources) {
        std::cerr << "study prepare: " << (sources ? error : "cannot read the case list and the templates")
                  << "; wrote nothing\n";
        return exit_problem;
    }
    // The case files are about to change: the record of the last prepare no longer holds them.
    std::error_code ignored;
    fs::remove(prepared_record_name, ignored);
    process::catch_interrupts();

    const ProgramRun dirgen = run_program_beside_study("dirgen", ".");
    if (!dirgen.succeeded() || process::interrupted()) return program_stopped(dirgen);
    std::cout << "dirgen: the folder batch and the copy batch written\n";
    if (!make_case_folders(*case_list)) return exit_case_failed;
    const ProgramRun casegen = run_program_beside_study("casegen", ".");
    if (!casegen.succeeded() || process::interrupted()) return program_stopped(casegen);
    std::cout << "casegen: the solver input, batch and file list of " << cases_text(case_list->cases.size())
              << ", ff_GROUP.bat and work.txt written\n";
    return record_what_was_made(*case_list, *sources, work.path());
}

}  // namespace study
