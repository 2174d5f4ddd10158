// A converted table as tabconv writes it in the study folder: a title line
// of 80 columns whose columns 1-5 carry the row count, then one line per
// row: the row number in columns 1-5, a comma, the first value in columns
// 7-16, a comma, the second value in columns 18-27. The report reads each
// table once, front to back, and hands each line on as it comes: no table
// is held in memory.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "study/base/string_helpers.h"
#include "study/model/study_cases.h"

namespace study {

// One row line's fields as they stand (blanks included; shorter, or empty,
// where the line ends before the field's last column). Valid only during
// the call that hands it on.
struct TableRowView {
    std::size_t index = 0;  // its row in the table, from 1 (the line after the title is row 1)
    std::string_view number;
    std::string_view first;
    std::string_view second;
};

// The receiver of a table's lines, in their order.
class TableVisitor {
public:
    virtual ~TableVisitor() = default;
    // Line 1 as it stands, and its columns 1-5 when they read as a count.
    virtual void title_line(std::string_view line, std::optional<int> declared_rows) = 0;
    virtual void row(const TableRowView& row) = 0;
};

// A field without the blanks around it, as the page and the long table
// show it. (Inline and by hand: it runs for every field of every row.)
inline std::string_view field_text(std::string_view field) {
    std::size_t begin = 0;
    std::size_t end = field.size();
    while (begin < end && field[begin] == ' ') ++begin;
    while (end > begin && field[end - 1] == ' ') --end;
    return field.substr(begin, end - begin);
}

// Line 1 from column 6 on, without its blanks: the table's title.
std::string table_title(std::string_view title_line);

enum class TableRead {
    read,        // every line handed on
    missing,     // no such file, or not a regular file (a FIFO would never end)
    unreadable,  // it could not be opened or read to its end
};

// Reads the table in `file` front to back in blocks, handing each line on
// to `visitor`. Only the columns a converted table has are kept of a line:
// a line of a megabyte costs no more than one of 80 columns.
TableRead read_converted_table(const std::filesystem::path& file, TableVisitor& visitor);

// A value field as a number: a decimal number with an optional sign,
// fraction and exponent (E, or Fortran's D: "0.100D+00"), blanks around it
// allowed. Nothing for anything else (blanks alone, letters, asterisks of
// a field too narrow, a value past the largest double, ...).
std::optional<double> read_number(std::string_view field);

}  // namespace study
