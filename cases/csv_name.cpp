/*
 * Edits a copy of the result name into the CSV name.
 */
#include "cases/csv_name.h"

#include <algorithm>
#include <string>

namespace cases::tabconv {

Name derive_csv_name(const ResultName& result_name) {
    const auto used = static_cast<std::size_t>(last_nonblank(result_name.view()));
    std::string name(result_name.view().substr(0, used));
    // Done before the suffix is added, whose own dot must stay.
    std::replace(name.begin(), name.end(), '.', '_');
    name += ".csv";
    return Name(name);
}

}  // namespace cases::tabconv
