// Per-case names: every file and folder of a case is named after its case
// stem, the label's columns 3 to its last non-blank column. Each program
// builds its own names, each in a 20-character field, through internal
// writes laid out by run-time format texts, so that a label outside a
// program's limits stops the run with the layer's own report. The names of
// all three programs live here: study looks for the folders and files that
// casegen and dirgen name, and for the result tables that tabconv reads.
#pragma once

#include <cstdint>
#include <string_view>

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

// `before`, the stem and `after`, written as one-byte fields as many as the
// name is long (tabconv and dirgen build their names so): a label whose
// last non-blank column is 1 or 0 stops the run with "internal file is
// full". `before` and `after` hold at most 12 bytes together.
Name name_around_stem(const Label& label, std::string_view before, std::string_view after);

namespace dirgen {

struct CaseNames {
    Name input_name;     // ffstem.d
    Name folder_prefix;  // stem and a backslash
    Name result_name;    // ffstem.32
};

// Stems of 0 to 8 characters, each name made by name_around_stem.
CaseNames derive_case_names(const Label& label);

}  // namespace dirgen

namespace tabconv {

// Only the result table's name serves past the case list; the others are
// shown in the echo of the case list.
struct CaseNames {
    Name input_name;           // ffstem.d
    Name folder_prefix;        // stem and a backslash
    Name result_name;          // ffstem.32
    Name batch_name;           // ffstem.bat
    Name numbered_batch_name;  // the case index in one column, then batch_name
};

// Stems of 0 to 8 characters; a label whose last non-blank column is 1 or
// 0 stops the run with "internal file is full". `index` counts cases from 1;
// from case 10 on its one column holds an asterisk.
CaseNames derive_case_names(const Label& label, std::int32_t index);

}  // namespace tabconv

}  // namespace cases
