#include "study/report/long_table.h"

namespace study {

namespace {

constexpr std::string_view line_end = "\r\n";

}  // namespace

std::string csv_field(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

void write_long_table_header(std::ostream& out) { out << long_table_header << line_end; }

void write_long_table_rows(std::ostream& out, const Case& entry, const ConvertedTable& table) {
    const std::string case_fields =
        std::to_string(entry.number) + "," + csv_field(entry.label_text()) + "," + csv_field(entry.value_text()) + ",";
    for (const TableRow& row : table.rows) {
        out << case_fields << csv_field(trimmed(row.number)) << ',' << csv_field(trimmed(row.first))
            << ',' << csv_field(trimmed(row.second)) << line_end;
    }
}

}  // namespace study
