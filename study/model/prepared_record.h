// What `study prepare` made the case files from and what it wrote: the
// fingerprints of the case list and the templates casegen read, and of
// every case file casegen wrote from them, in study_prepared.txt in the
// study folder. A copy of a study keeps its files' contents, not their
// times: where the times say that a case file is older than its template,
// the record can still show that it is casegen's file of the template as
// it is now.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "study/model/fingerprint.h"
#include "study/model/own_file_names.h"
#include "study/model/study_cases.h"

namespace study {

// The files casegen writes into a case folder, each with the template it
// writes it from.
struct CaseFileOfTemplate {
    std::filesystem::path Case::*file;
    const char* template_name;
};

inline constexpr CaseFileOfTemplate case_files_of_templates[] = {
    {&Case::input_file, solver_template_name},
    {&Case::batch_file, batch_template_name},
    {&Case::file_list_file, file_list_template_name},
};

class PreparedRecord {
public:
    // The fingerprints of the case list and the templates now; nothing
    // when one of them cannot be read.
    static std::optional<PreparedRecord> of_sources();

    // Adds the fingerprint of every case file of `case_list` as it is now;
    // false, naming the file in `error`, when one cannot be read.
    bool add_case_files(const CaseList& case_list, std::string& error);

    // The record in the study folder, when there is one that reads.
    static std::optional<PreparedRecord> read();

    // Writes the record into the study folder, whole, by way of
    // `work_folder` (in the study folder too).
    bool write(const std::filesystem::path& work_folder, std::string& error) const;

    // Whether the case list and the templates are, by their contents, the
    // ones the record names.
    bool sources_unchanged() const;

    // Whether `file`, case `number`'s file written from `template_name`,
    // is by its contents the file the record holds.
    bool holds(int number, std::string_view template_name, const std::filesystem::path& file) const;

    bool operator==(const PreparedRecord&) const = default;

private:
    std::vector<std::pair<std::string, Fingerprint>> sources_;
    std::map<std::pair<int, std::string>, Fingerprint> case_files_;
};

}  // namespace study
