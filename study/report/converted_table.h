// A converted table as tabconv writes it in the study folder: a title line
// of 80 columns whose columns 1-5 carry the row count, then one line per
// row: the row number in columns 1-5, a comma, the first value in columns
// 7-16, a comma, the second value in columns 18-27.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "study/case_list.h"
#include "study/text.h"

namespace study {

struct TableRow {
    // The fields as they stand, blanks included.
    std::string number;
    std::string first;
    std::string second;
};

struct ConvertedTable {
    std::string title_line;             // line 1 as it stands
    std::optional<int> declared_rows;   // columns 1-5 of line 1, when they read as a count
    std::vector<TableRow> rows;
    // Line 1 from column 6 on, without its blanks: the table's title.
    std::string title() const;
};

// The converted table of a case, named as tabconv names it from the
// case's result table ("ff25.32" gives "ff25_32.csv"), in the study folder.
std::filesystem::path converted_table_file(const Case& entry);

// The table in `file`; nothing when there is no such file or it cannot be read.
std::optional<ConvertedTable> read_converted_table(const std::filesystem::path& file);

// A value field as a number: a decimal number with an optional sign,
// fraction and exponent, blanks around it allowed. Nothing for anything
// else (blanks alone, letters, asterisks of a field too narrow, ...).
std::optional<double> read_number(std::string_view field);

}  // namespace study
