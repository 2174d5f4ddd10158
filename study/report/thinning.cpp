#include "study/report/thinning.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace study {

KeptRow::KeptRow(double first_value, double second_value, std::size_t row_number, std::string_view first,
                 std::string_view second)
    : x(first_value),
      y(second_value),
      row(static_cast<std::uint32_t>(row_number)),
      first_size(static_cast<std::uint8_t>(std::min(first.size(), std::tuple_size_v<decltype(first_text)>))),
      second_size(static_cast<std::uint8_t>(std::min(second.size(), std::tuple_size_v<decltype(second_text)>))) {
    std::copy_n(first.begin(), first_size, first_text.begin());
    std::copy_n(second.begin(), second_size, second_text.begin());
}

namespace {

// The finest grids: columns a little finer than a chart's pixel columns,
// and squares for rows that do not advance, whose kept rows are few per
// cell anyway.
constexpr int fine_columns = 1024;
constexpr int fine_squares = 64;
// Rows taken before the block is thinned.
constexpr std::size_t block_rows = 32768;

constexpr int none = -1;

// The cell of a value among `cells` from `low` to `high`. Each is divided
// by four first, so that the difference of two doubles of opposite signs,
// up to twice the largest, does not overflow.
class Cells {
public:
    Cells(double low, double high, int cells)
        : low_(low / 4), scale_(high > low ? cells / (high / 4 - low / 4) : 0.0), cells_(cells) {}
    int of(double value) const {
        return std::clamp(static_cast<int>((value / 4 - low_) * scale_), 0, cells_ - 1);
    }

private:
    double low_;
    double scale_;
    int cells_;
};

// The rows a cell keeps, as indices into the rows, with the second values
// of its lowest and highest at hand.
struct Cell {
    int first = none;
    int lowest = none;
    int highest = none;
    int last = none;
    double low = 0.0;
    double high = 0.0;
};

// `part` joined to `into`: the first of both, the lowest, the highest, the last.
void join(Cell& into, const Cell& part) {
    if (part.first == none) return;
    if (into.first == none) {
        into = part;
        return;
    }
    into.first = std::min(into.first, part.first);
    into.last = std::max(into.last, part.last);
    if (part.low < into.low) {
        into.lowest = part.lowest;
        into.low = part.low;
    }
    if (part.high > into.high) {
        into.highest = part.highest;
        into.high = part.high;
    }
}

struct Grid {
    int width = 1;
    int height = 1;
    std::vector<Cell> cells;  // row by row
};

std::size_t cell_at(const Grid& grid, int x, int y) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(grid.width) + static_cast<std::size_t>(x);
}

// The grid of cells `group` times the size of the fine grid's.
Grid coarser(const Grid& fine, int group) {
    Grid grid;
    grid.width = (fine.width + group - 1) / group;
    grid.height = (fine.height + group - 1) / group;
    grid.cells.resize(static_cast<std::size_t>(grid.width) * static_cast<std::size_t>(grid.height));
    for (int y = 0; y < fine.height; ++y) {
        for (int x = 0; x < fine.width; ++x) {
            join(grid.cells[cell_at(grid, x / group, y / group)], fine.cells[cell_at(fine, x, y)]);
        }
    }
    return grid;
}

std::size_t kept_count(const Grid& grid) {
    std::size_t count = 0;
    for (const Cell& cell : grid.cells) {
        if (cell.first == none) continue;
        // The first, and of the others those that are not one before them.
        count += 1 + (cell.lowest != cell.first ? 1u : 0u) +
                 (cell.highest != cell.first && cell.highest != cell.lowest ? 1u : 0u) +
                 (cell.last != cell.first && cell.last != cell.lowest && cell.last != cell.highest ? 1u : 0u);
    }
    return count;
}

}  // namespace

std::vector<KeptRow> thin_rows(const std::vector<KeptRow>& rows, std::size_t most, bool advancing) {
    if (rows.size() <= most) return rows;
    double x_low = rows.front().x, x_high = x_low, y_low = rows.front().y, y_high = y_low;
    for (const KeptRow& row : rows) {
        x_low = std::min(x_low, row.x);
        x_high = std::max(x_high, row.x);
        y_low = std::min(y_low, row.y);
        y_high = std::max(y_high, row.y);
    }
    Grid fine;
    fine.width = advancing ? fine_columns : fine_squares;
    fine.height = advancing ? 1 : fine_squares;
    fine.cells.resize(static_cast<std::size_t>(fine.width) * static_cast<std::size_t>(fine.height));
    const Cells x_cells(x_low, x_high, fine.width);
    const Cells y_cells(y_low, y_high, fine.height);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int x = x_cells.of(rows[i].x);
        const int y = advancing ? 0 : y_cells.of(rows[i].y);
        const int index = static_cast<int>(i);
        Cell& cell = fine.cells[cell_at(fine, x, y)];
        const double value = rows[i].y;
        // The rows come in their order: each is the last of its cell so far.
        if (cell.first == none) {
            cell = {index, index, index, index, value, value};
            continue;
        }
        if (value < cell.low) {
            cell.lowest = index;
            cell.low = value;
        }
        if (value > cell.high) {
            cell.highest = index;
            cell.high = value;
        }
        cell.last = index;
    }
    // The finest grid whose cells keep few enough rows (one cell keeps four
    // at most), found by halving the sizes between one that does not and
    // one that does.
    Grid grid = fine;
    if (kept_count(fine) > most) {
        int too_fine = 1;
        // Cells so large that four rows from each of them fit, whatever their rows.
        const double cells_that_fit = std::floor(static_cast<double>(most) / 4);
        const double across = advancing ? cells_that_fit : std::floor(std::sqrt(cells_that_fit));
        int fits = std::clamp(static_cast<int>(std::ceil(fine.width / std::max(across, 1.0))), 2, fine.width);
        grid = coarser(fine, fits);
        while (fits - too_fine > 1) {
            const int middle = (too_fine + fits) / 2;
            Grid tried = coarser(fine, middle);
            if (kept_count(tried) <= most) {
                fits = middle;
                grid = std::move(tried);
            } else {
                too_fine = middle;
            }
        }
    }

    std::vector<bool> keep(rows.size(), false);
    for (const Cell& cell : grid.cells) {
        if (cell.first == none) continue;
        for (const int index : {cell.first, cell.lowest, cell.highest, cell.last}) {
            keep[static_cast<std::size_t>(index)] = true;
        }
    }
    std::vector<KeptRow> kept;
    kept.reserve(most);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (keep[i]) kept.push_back(rows[i]);
    }
    return kept;
}

CurveThinner::CurveThinner(std::size_t most_rows) : most_(std::max<std::size_t>(most_rows, 4)) {}

void CurveThinner::add(double x, double y, std::size_t row, std::string_view first, std::string_view second) {
    if (rows_seen_ != 0) {
        const int direction = x > last_x_ ? 1 : x < last_x_ ? -1 : 0;
        if (direction != 0) {
            if (direction_ != 0 && direction != direction_) ++turns_;
            direction_ = direction;
        }
    }
    last_x_ = x;
    ++rows_seen_;
    pending_.emplace_back(x, y, row, first, second);
    if (pending_.size() >= kept_ + block_rows) thin_pending();
}

bool CurveThinner::advancing() const {
    // A curve that turns back now and then (a loop, a load and unload)
    // still advances; one that turns at every few rows is a cloud.
    return turns_ * 50 <= rows_seen_;
}

void CurveThinner::thin_pending() {
    const std::vector<KeptRow> kept = thin_rows(pending_, most_, advancing());
    // The block's room stays for the next block, and the next curve.
    pending_.assign(kept.begin(), kept.end());
    kept_ = pending_.size();
}

std::vector<KeptRow> CurveThinner::finish() {
    std::vector<KeptRow> kept = thin_rows(pending_, most_, advancing());
    pending_.clear();
    kept_ = 0;
    rows_seen_ = 0;
    turns_ = 0;
    direction_ = 0;
    return kept;
}

}  // namespace study
