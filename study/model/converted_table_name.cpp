#include "study/model/converted_table_name.h"

#include <string>

#include "cases/case_names.h"
#include "cases/csv_name.h"
#include "record_io/os.h"
#include "study/base/string_helpers.h"

namespace study {

std::filesystem::path converted_table_file(const Case& entry) {
    // tabconv names the converted table after its own 10-character result name.
    const cases::tabconv::CaseNames names = cases::tabconv::derive_case_names(entry.label, entry.number);
    // tabconv keeps 10 characters of it, so a long stem loses the end of ".32".
    const cases::tabconv::ResultName result_name(names.result_name.view());
    const cases::Name csv_name = cases::tabconv::derive_csv_name(result_name);
    return std::filesystem::path(record_io::os::native_file_name(std::string(trimmed(csv_name.view()))));
}

}  // namespace study
