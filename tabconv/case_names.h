// tabconv's per-case names. Only the result table's name serves past the
// case list; the others are shown in the echo of the case list.
#pragma once

#include <cstdint>

#include "cases/case_list.h"

namespace tabconv {

struct CaseNames {
    cases::Name input_name;           // ffstem.d
    cases::Name folder_prefix;        // stem and a backslash
    cases::Name result_name;          // ffstem.32
    cases::Name batch_name;           // ffstem.bat
    cases::Name numbered_batch_name;  // the case index in one column, then batch_name
};

// Stems of 0 to 8 characters; a label whose last non-blank column is 1 or
// 0 stops the run with "internal file is full". `index` counts cases from 1;
// from case 10 on its one column holds an asterisk.
CaseNames derive_case_names(const cases::Label& label, std::int32_t index);

}  // namespace tabconv
