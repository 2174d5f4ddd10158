// The cases of the study in the current folder, as the three programs see
// them: the case list read through the record layer with the programs' own
// rules, and each case's folder and files named as casegen and dirgen name
// them. Reading never stops at the first fault: every fault of the case
// list is kept, with the report the programs would give for it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cases/case_list.h"
#include "record_io/report.h"

namespace study {

// A fault in the case list that stops the programs.
struct CaseListFault {
    int line = 0;                  // line of re-re.d, from 1
    int column = 0;                // column of the line, from 1; 0 when none applies
    int case_number = 0;           // the case it belongs to, or 0
    std::string what;              // what is wrong, for a reader (the case is named apart)
    record_io::Report report = record_io::Report::none;  // what the programs report
    std::string report_cause;      // the cause text of an IO-09 report
    // Which programs stop and how, with their report lines: "the programs
    // stop with *ERR* IO-07 bad character in input field".
    std::string consequence;
    std::string report_line() const;
};

struct Case {
    int number = 0;                // from 1, in case list order
    int line = 0;                  // its line in re-re.d
    cases::Label label;            // the 10 columns as read
    float value = 0.0f;            // the label read as F10.0
    record_io::Report value_error = record_io::Report::none;
    // Where casegen stops on this label while naming it (none when it does not).
    record_io::Report name_error = record_io::Report::none;
    std::string stem;              // label columns 3 to the last non-blank one

    // Valid only when name_error is none: paths relative to the study folder.
    std::filesystem::path folder;
    std::filesystem::path input_file;     // ff + stem + .d, in the folder
    std::filesystem::path batch_file;     // ff.bat, in the folder
    std::filesystem::path file_list_file; // ff_filelist.d, in the folder
    std::filesystem::path result_file;    // ff + stem + .32, in the folder
    std::filesystem::path log_file;       // the case log, in the folder

    bool named() const { return name_error == record_io::Report::none; }
    // The label without its leading and trailing blanks, for display.
    std::string label_text() const;
    // The case value in the fewest digits that read back as the same single.
    std::string value_text() const;
};

struct CaseList {
    cases::CaseListHeader header;
    cases::Line count_line;             // line 3 as read, 80 columns
    std::vector<Case> cases;
    // The lines after the last case (first 80 columns), which the programs never read.
    std::vector<std::string> following_lines;
    std::vector<CaseListFault> faults;  // in the order the programs meet them
    bool ok() const { return faults.empty(); }
};

// Reads "re-re.d" in the current folder. Returns nothing when there is no
// case list there (nothing is created). A fault of the file itself (it
// cannot be opened or read) ends the run with the layer's report.
std::optional<CaseList> read_case_list();

// What keeps a command that needs a sound case list from going on: there
// is none, or it has a fault.
struct CaseListTrouble {
    std::optional<std::string> report_line;  // the line the programs print for the first fault
    std::string reason;                      // "re-re.d has faults; run study check"
};

// None when the case list is there and sound.
std::optional<CaseListTrouble> case_list_trouble(const std::optional<CaseList>& case_list);

// The message for a study folder without a case list.
inline constexpr const char* no_case_list_message = "no case list re-re.d in this folder";

}  // namespace study
