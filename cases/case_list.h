// The case list `re-re.d`: two header lines, a two-column case count and
// one 10-column case label per case, read at the start of every program.
#pragma once

#include <cstddef>
#include <cstdint>

#include "record_io/text.h"

namespace cases {

// Room in every per-case table; the two-column count never asks for more than 99.
inline constexpr std::size_t max_cases = 20000;

using Label = record_io::Text<10>;
using Line = record_io::Text<80>;
using Name = record_io::Text<20>;

struct CaseListHeader {
    Line header_line_1;
    Line header_line_2;
    std::int32_t case_count = 0;
};

// What a program does with the case list while it is read. Cases are
// numbered from 1.
class CaseListReader {
public:
    virtual ~CaseListReader() = default;
    // After the header lines and the count have been read.
    virtual void header_read(const CaseListHeader& header) = 0;
    // Right after the label has been read, before its value is.
    virtual void derive_names(std::int32_t index, const Label& label) = 0;
    // After the value has been read from the label.
    virtual void case_read(std::int32_t index, const Label& label, float value) = 0;
};

// The row of case `index` (counted from 1) in a per-case table.
inline std::size_t row(std::int32_t index) { return static_cast<std::size_t>(index - 1); }

// Reads `re-re.d` on unit 9, whole, and closes the unit.
CaseListHeader read_case_list(CaseListReader& program);

// The column of the last byte that is not a blank among the first 80 of
// `text`, or 0 when there is none.
std::int32_t last_nonblank(std::string_view text);

}  // namespace cases
