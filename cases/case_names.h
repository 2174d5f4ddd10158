// Per-case names: every file and folder of a case is named after its case
// stem, the label's columns 3 to its last non-blank column. Each program
// builds its own names, each in a 20-character field, through internal
// writes laid out by run-time format texts, so that a label outside a
// program's limits stops the run with the layer's own report.
#pragma once

#include <cstdint>

#include "cases/case_list.h"

namespace cases {

// The last non-blank column among the label's 10, or 0.
std::int32_t label_length(const Label& label);

namespace casegen {

struct CaseNames {
    Name case_folder;      // stem
    Name case_folder_rel;  // ..\stem
    Name input_name;       // ffstem.d
    Name batch_path;       // stem\ff.bat
    Name input_path;       // stem\ffstem.d
    Name filelist_path;    // stem\ff_filelist.d
};

// Stems of 1 to 6 characters. An empty stem stops the run with "invalid
// repeat specification"; a name longer than 20 characters with "formatted
// record or format edit descriptor is too large for record size".
CaseNames derive_case_names(const Label& label);

}  // namespace casegen

namespace tabconv {

struct CaseNames {
    Name input_name;           // ffstem.d
    Name folder_prefix;        // stem and a backslash
    Name result_name;          // ffstem.32
    Name batch_name;           // ffstem.bat
    Name numbered_batch_name;  // the case index in one column, then batch_name
};

// Stems of 0 to 8 characters; a label whose last non-blank column is 1 or
// 0 stops the run with "internal file is full". `index` counts cases from 1.
CaseNames derive_case_names(const Label& label, std::int32_t index);

}  // namespace tabconv

namespace dirgen {

struct CaseNames {
    Name input_name;     // ffstem.d
    Name folder_prefix;  // stem and a backslash
    Name result_name;    // ffstem.32
};

// Limits as for tabconv.
CaseNames derive_case_names(const Label& label);

}  // namespace dirgen

}  // namespace cases
