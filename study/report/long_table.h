// The whole study as one long comma-separated table, for a spreadsheet's
// pivot chart or a script: a header line, then one line per row of every
// converted table, CR LF. The numbers are the texts of the converted
// tables without their blanks, never read and written again.
#pragma once

#include <string>
#include <string_view>

#include "study/model/study_cases.h"
#include "study/report/converted_table.h"

namespace study {

inline constexpr const char* long_table_header = "case,label,value,row,first,second";

// A field as a comma-separated table holds it: quoted, with its quotes
// doubled, when it holds a comma, a quote or a line end.
std::string csv_field(std::string_view text);
void append_csv_field(std::string& out, std::string_view text);

// The header line, with its line end.
std::string long_table_header_line();

// The lines of one case's rows, appended to `out` as its table is read.
class LongTableRows {
public:
    explicit LongTableRows(const Case& entry);
    void append(std::string& out, const TableRowView& row) const;

private:
    std::string case_fields_;  // "case,label,value,"
};

}  // namespace study
