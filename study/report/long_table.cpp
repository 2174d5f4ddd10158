#include "study/report/long_table.h"

#include <algorithm>
#include <cstring>

namespace study {

namespace {

constexpr std::string_view line_end = "\r\n";

}  // namespace

void append_csv_field(std::string& out, std::string_view text) {
    // By hand: it runs for every field of every row.
    bool plain = true;
    for (const char c : text) plain = plain && c != ',' && c != '"' && c != '\r' && c != '\n';
    if (plain) {
        out += text;
        return;
    }
    out += '"';
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

std::string csv_field(std::string_view text) {
    std::string out;
    append_csv_field(out, text);
    return out;
}

std::string long_table_header_line() { return std::string(long_table_header) + std::string(line_end); }

LongTableRows::LongTableRows(const Case& entry) {
    case_fields_ = std::to_string(entry.number) + ",";
    append_csv_field(case_fields_, entry.label_text());
    case_fields_ += ",";
    append_csv_field(case_fields_, entry.value_text());
    case_fields_ += ",";
}

namespace {

// A field of a row line into `line` at `size`, quoted as csv_field quotes
// it. A field of a converted table is 10 bytes, 22 when quoted.
void put_field(char* line, std::size_t& size, std::string_view text) {
    bool plain = true;
    for (const char c : text) plain = plain && c != ',' && c != '"' && c != '\r' && c != '\n';
    if (plain) {
        std::copy(text.begin(), text.end(), line + size);
        size += text.size();
        return;
    }
    line[size++] = '"';
    for (const char c : text) {
        if (c == '"') line[size++] = '"';
        line[size++] = c;
    }
    line[size++] = '"';
}

}  // namespace

void LongTableRows::append(std::string& out, const TableRowView& row) const {
    // The line is made in place and added at once: this runs for every
    // row of every table. The case's fields are a few dozen bytes, a row's
    // three fields at most 66 quoted.
    char line[256];
    const std::size_t case_size = std::min(case_fields_.size(), sizeof line - 80);
    std::memcpy(line, case_fields_.data(), case_size);
    std::size_t size = case_size;
    put_field(line, size, field_text(row.number.substr(0, 10)));
    line[size++] = ',';
    put_field(line, size, field_text(row.first.substr(0, 10)));
    line[size++] = ',';
    put_field(line, size, field_text(row.second.substr(0, 10)));
    line[size++] = '\r';
    line[size++] = '\n';
    out.append(line, size);
}

}  // namespace study
