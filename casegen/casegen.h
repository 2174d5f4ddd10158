// casegen: the state its phases share and the phases themselves. All
// storage is static and of fixed size.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "cases/case_list.h"
#include "cases/case_names.h"
#include "cases/format_text.h"

namespace casegen {

using cases::Line;
using cases::Name;

// --- case data, filled by the case list phase -------------------------------------

// (Tables of names that take no memory until a case is written: see
// TextTable.)
using NameTable = record_io::TextTable<Name::size(), cases::max_cases>;

struct CaseTables {
    NameTable case_folder;
    NameTable case_folder_rel;
    NameTable input_name;
    NameTable batch_path;
    NameTable input_path;
    NameTable filelist_path;
    std::array<float, cases::max_cases> case_value;
};

extern CaseTables case_tables;
extern cases::CaseListHeader case_list;

using cases::row;

// --- the line store -------------------------------------------------------------

inline constexpr std::int32_t line_store_size = 20000;

// One template at a time, always from line 1. Beside each line its last
// non-blank column, kept whenever the line is stored, so that a line is
// not scanned again for every case.
extern record_io::TextTable<Line::size(), line_store_size> line_store;
extern std::array<std::int32_t, line_store_size> line_store_width;
extern std::int32_t line_count;
// Every template line passes through here.
extern Line work_line;
// The run-time format text of a keyed line's write.
extern cases::FormatBuffer format_text;

// Stored line `number`, counted from 1, and its last non-blank column.
inline Line& stored_line(std::int32_t number) { return line_store[static_cast<std::size_t>(number - 1)]; }
inline std::int32_t stored_width(std::int32_t number) {
    return line_store_width[static_cast<std::size_t>(number - 1)];
}
// Stores `line` as line `number`.
void store_line(std::int32_t number, const Line& line);

// Writes columns 1 to n of stored line `number`, n its last non-blank
// column (at least 1).
void write_trimmed_line(int unit, std::int32_t number);

// Reads a template whole into the line store (at most line_store_size lines).
void read_template(int unit, std::string_view name);

// Reads one record of `unit` as 80 columns into work_line; false at the
// end of the file when `want_end`.
bool read_work_line(int unit, bool want_end = false);

// --- the phases ---------------------------------------------------------------------

void scan_solver_template();
void write_input_files();
void write_batches();
void write_file_lists();
void write_group_batch();

}  // namespace casegen
