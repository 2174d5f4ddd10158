// How a text file falls into records, as every program reads its inputs:
// LF or CR LF ends a line, a lone CR is a byte of the record, Ctrl-Z ends
// the file, a last line without LF is a record, a line longer than the
// record limit is cut there. And what a file written in records looks like.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace study_support {

// The longest record the programs read or write.
inline constexpr std::size_t record_limit = 1024;

// The records of `file`, each at most record_limit bytes, as views into it.
std::vector<std::string_view> records_of(std::string_view file);

// CR LF ends every record, the last one included, and no LF stands alone.
bool whole_records(std::string_view bytes);

}  // namespace study_support
