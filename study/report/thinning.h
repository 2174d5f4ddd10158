// The rows of a curve the report keeps: a bounded number, chosen by where
// they lie rather than by their order, so that a curve of 20000 rows costs
// the page no more than about a thousand points whether its first values
// rise row by row or jump about.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace study {

// A row of a converted table as the page keeps it: both values read, and
// their texts as the table has them (a value field is 10 columns).
struct KeptRow {
    double x = 0.0;
    double y = 0.0;
    std::uint32_t row = 0;  // from 1
    std::uint8_t first_size = 0;
    std::uint8_t second_size = 0;
    std::array<char, 10> first_text{};
    std::array<char, 10> second_text{};

    // `first` and `second` are the fields without their blanks (10 bytes at most).
    KeptRow(double first_value, double second_value, std::size_t row_number, std::string_view first,
            std::string_view second);
    KeptRow() = default;
    std::string_view first() const { return {first_text.data(), first_size}; }
    std::string_view second() const { return {second_text.data(), second_size}; }
};

// Of `rows` (in row order), at most `most` (at least 4) in row order: the
// rows are laid on a grid over their own range, and of every cell the
// first, lowest, highest and last row are kept, the cells made coarser
// until the count fits. When the first values advance (they rise, or fall,
// with few turns) the cells are columns, the way a line drawn through
// every row covers a chart's pixel columns; otherwise the cells are
// squares of the plane, as for a cloud of points.
std::vector<KeptRow> thin_rows(const std::vector<KeptRow>& rows, std::size_t most, bool advancing);

// Takes a curve's rows one by one and holds at most a block of them
// besides those kept so far: each full block is thinned together with the
// rows kept before it.
class CurveThinner {
public:
    explicit CurveThinner(std::size_t most_rows);
    void add(double x, double y, std::size_t row, std::string_view first, std::string_view second);
    // The kept rows, in row order; the thinner is empty afterwards.
    std::vector<KeptRow> finish();

private:
    void thin_pending();
    bool advancing() const;

    std::size_t most_;
    std::vector<KeptRow> pending_;  // the rows kept so far, then the rows since
    std::size_t kept_ = 0;          // pending_'s first kept_ rows are those kept so far
    // Turns of the first value: rows where it changes direction.
    std::size_t rows_seen_ = 0;
    std::size_t turns_ = 0;
    double last_x_ = 0.0;
    int direction_ = 0;
};

}  // namespace study
