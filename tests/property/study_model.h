// What a run of each program must give for a study folder, worked out from
// the rules of the programs by a small model of its own: the console bytes
// (echo or progress messages, then the one report where the run stops) and
// the files whose contents follow from the inputs alone. Where a study holds
// something the model does not follow (a case value it cannot judge), the
// prediction is marked inexact and holds the console up to that point.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace study_property {

// Files by path relative to the study folder, '/' between folders.
using Files = std::map<std::string, std::string>;

struct Folder {
    Files files;
    std::set<std::string> folders;
    bool operator==(const Folder&) const = default;
};

// The folders and files under `root` as they stand.
Folder capture_folder(const std::filesystem::path& root);
// Makes `root` hold exactly `folder`: whatever it held before is removed.
void lay_out_folder(const std::filesystem::path& root, const Folder& folder);

struct Prediction {
    // The whole console when `exact`; otherwise the records the run prints
    // before the point where the model stops following it.
    std::string console;
    bool exact = true;
    // The report line the run ends with (without CR LF), or "".
    std::string report;
    // Files whose bytes after the run are known.
    Files files;
    // Every file the program may make or change; nothing else may change.
    std::set<std::string> may_change;
};

Prediction predict_dirgen(const Folder& folder);
Prediction predict_tabconv(const Folder& folder);
Prediction predict_casegen(const Folder& folder);

// A program's name as the layer opens it: blanks around it dropped, '/'
// for '\'.
std::string path_of(const std::string& name);

}  // namespace study_property
