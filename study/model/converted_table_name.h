// The name of a case's converted table in the study folder, as tabconv
// names it: convert moves each table there, and the report reads it there.
#pragma once

#include <filesystem>

#include "study/model/study_cases.h"

namespace study {

// The converted table of a case, named as tabconv names it from the
// case's result table ("ff25.32" gives "ff25_32.csv"), in the study folder.
std::filesystem::path converted_table_file(const Case& entry);

}  // namespace study
