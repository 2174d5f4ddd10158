// The converted table's name: the result table's name without its trailing
// blanks, every "." turned into "_", then ".csv" ("ff25.32" gives "ff25_32.csv").
#pragma once

#include "cases/case_list.h"

namespace cases::tabconv {

using ResultName = record_io::Text<10>;

Name derive_csv_name(const ResultName& result_name);

}  // namespace cases::tabconv
