#include "study/report/converted_table.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>

#include "cases/case_names.h"
#include "record_io/numeric.h"
#include "record_io/os.h"
#include "tabconv/case_names.h"
#include "tabconv/csv_name.h"

namespace study {

namespace {

// Columns of a row line, from 0.
constexpr std::size_t number_start = 0, number_width = 5;
constexpr std::size_t first_start = 6, second_start = 17, value_width = 10;
constexpr std::size_t title_start = 5;

std::string columns(std::string_view line, std::size_t start, std::size_t width) {
    if (start >= line.size()) return std::string(width, ' ');
    std::string field(line.substr(start, width));
    field.resize(width, ' ');
    return field;
}

// The lines of `bytes`, without their CR LF (or LF) ends.
std::vector<std::string_view> lines_of(std::string_view bytes) {
    std::vector<std::string_view> lines;
    while (!bytes.empty()) {
        const auto end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        bytes.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace

std::string ConvertedTable::title() const {
    if (title_line.size() <= title_start) return {};
    return std::string(trimmed(std::string_view(title_line).substr(title_start)));
}

std::filesystem::path converted_table_file(const Case& entry) {
    // tabconv names the converted table after its own 10-character result name.
    const tabconv::CaseNames names = tabconv::derive_case_names(entry.label, entry.number);
    // tabconv keeps 10 characters of it, so a long stem loses the end of ".32".
    const tabconv::ResultName result_name(names.result_name.view());
    const cases::Name csv_name = tabconv::derive_csv_name(result_name);
    return std::filesystem::path(record_io::os::native_file_name(std::string(trimmed(csv_name.view()))));
}

std::optional<ConvertedTable> read_converted_table(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return std::nullopt;

    ConvertedTable table;
    const std::vector<std::string_view> lines = lines_of(bytes);
    if (lines.empty()) return table;
    table.title_line = std::string(lines.front());
    // The count as tabconv read it: an I5 field of the layer.
    const std::string count_field = columns(lines.front(), number_start, number_width);
    const record_io::IntFieldResult count = record_io::read_int_field(count_field);
    if (count) table.declared_rows = count.value;
    table.rows.reserve(lines.size() - 1);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        table.rows.push_back({columns(lines[i], number_start, number_width), columns(lines[i], first_start, value_width),
                              columns(lines[i], second_start, value_width)});
    }
    return table;
}

std::optional<double> read_number(std::string_view field) {
    std::string_view text = trimmed(field);
    // from_chars takes a minus but no plus.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    double value = 0.0;
    const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (fault != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace study
