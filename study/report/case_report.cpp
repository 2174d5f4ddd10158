// A case's part of the report: its converted table read once, front to
// back, keeping only what the page shows of it.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "study/report/report_page.h"

namespace study {

std::string CaseReport::state_text() const {
    return partial ? std::string("partial") : std::string(state_name(status.state));
}

bool CaseReport::failed() const { return attempt_did_not_succeed(status.state); }

std::size_t most_curve_rows(std::size_t cases) {
    // About 25 bytes of path and hover data per kept row: 75000 rows keep
    // the largest study's page near 2 MB.
    constexpr std::size_t page_rows = 75000;
    return std::clamp<std::size_t>(page_rows / std::max<std::size_t>(cases, 1), 250, 1200);
}

namespace {

// True when both files exist and `file` was written before `other`.
bool older_than(const std::filesystem::path& file, const std::filesystem::path& other) {
    std::error_code error;
    const auto time = std::filesystem::last_write_time(file, error);
    if (error) return false;
    const auto other_time = std::filesystem::last_write_time(other, error);
    return !error && time < other_time;
}

std::string number_text(double value) {
    char text[32];
    // A 32-byte buffer holds any double in this form: the result needs no check.
    (void)std::snprintf(text, sizeof text, "%.7g", value);
    return text;
}

// Reads the rows of one table into its case's report.
class CaseReader final : public TableVisitor {
public:
    CaseReader(CaseReport& report, const CaseReading& reading)
        : report_(report), reading_(reading), thinner_(*reading.thinner) {
        if (reading.long_table_rows != nullptr) long_rows_.emplace(*report.entry);
    }

    // Room for the long table's lines of a table of `bytes` bytes, made once.
    void expect(std::uintmax_t bytes) const {
        if (reading_.long_table_rows != nullptr) {
            reading_.long_table_rows->reserve(static_cast<std::size_t>(std::min<std::uintmax_t>(bytes * 7 / 5, 1u << 26)));
        }
    }

    void title_line(std::string_view line, std::optional<int> declared_rows) override {
        report_.title = table_title(line);
        report_.declared_rows = declared_rows;
    }

    void row(const TableRowView& row) override {
        ++report_.rows;
        if (long_rows_) long_rows_->append(*reading_.long_table_rows, row);
        const std::string_view first = field_text(row.first);
        const std::string_view second = field_text(row.second);
        if (!report_.first_row) report_.first_row = TableRow{std::string(field_text(row.number)), std::string(first), std::string(second)};
        last_.keep(field_text(row.number), first, second);
        const std::optional<double> x = read_number(first);
        const std::optional<double> y = read_number(second);
        report_.not_numbers += (x ? 0u : 1u) + (y ? 0u : 1u);
        last_second_ = y;
        if (y && reading_.response.kind == ResponseChoice::Kind::row && row.index == reading_.response.row) {
            report_.response = CaseResponse{*y, std::string(second), "row " + std::to_string(row.index)};
        }
        if (!x || !y) return;
        thinner_.add(*x, *y, row.index, first, second);
        if (reading_.response.kind == ResponseChoice::Kind::at) look_for_crossing(*x, *y, row.index, second);
        previous_ = {*x, *y};
        previous_index_ = row.index;
    }

    void finish() {
        report_.curve = thinner_.finish();
        if (report_.rows == 0) return;
        report_.last_row = TableRow{std::string(last_.number()), std::string(last_.first()), std::string(last_.second())};
        if (reading_.response.kind == ResponseChoice::Kind::last_row && last_second_) {
            report_.response = CaseResponse{*last_second_, std::string(last_.second()), "row " + std::to_string(report_.rows)};
        }
    }

private:
    // The first place, in row order, where the first value reaches X: a
    // row at X, or two rows of numbers on either side of it, between which
    // the second value is taken as linear.
    void look_for_crossing(double x, double y, std::size_t index, std::string_view second) {
        if (report_.response) return;
        const double at = reading_.response.at;
        if (x == at) {
            report_.response = CaseResponse{y, std::string(second), "row " + std::to_string(index)};
            return;
        }
        if (!previous_ || !((previous_->x < at && at < x) || (x < at && at < previous_->x))) return;
        // How far X lies from the previous row towards this one.
        const double t = previous_->x < x ? share_between(at, previous_->x, x) : 1.0 - share_between(at, x, previous_->x);
        const double value = std::lerp(previous_->y, y, t);
        report_.response = CaseResponse{value, number_text(value),
                                        "between rows " + std::to_string(previous_index_) + " and " +
                                            std::to_string(index)};
    }

    CaseReport& report_;
    const CaseReading& reading_;
    CurveThinner& thinner_;
    std::optional<LongTableRows> long_rows_;
    // The fields of the row before, in place: a row's fields are 27 bytes.
    class LastRow {
    public:
        void keep(std::string_view number, std::string_view first, std::string_view second) {
            number_.keep(number);
            first_.keep(first);
            second_.keep(second);
        }
        std::string_view number() const { return number_.view(); }
        std::string_view first() const { return first_.view(); }
        std::string_view second() const { return second_.view(); }

    private:
        struct Field {
            std::array<char, 10> bytes{};
            std::size_t size = 0;
            void keep(std::string_view text) {
                size = std::min(text.size(), bytes.size());
                std::copy_n(text.data(), size, bytes.data());
            }
            std::string_view view() const { return {bytes.data(), size}; }
        };
        Field number_;
        Field first_;
        Field second_;
    };
    LastRow last_;
    std::optional<double> last_second_;
    std::optional<Point> previous_;
    std::size_t previous_index_ = 0;
};

}  // namespace

CaseReport read_case(const Case& entry, const CaseStatus& status, const std::filesystem::path& table_file,
                     const CaseReading& reading) {
    CaseReport report;
    report.entry = &entry;
    report.status = status;
    std::error_code error;
    report.has_log = entry.named() && std::filesystem::is_regular_file(entry.log_file, error);
    if (!entry.named()) return report;
    report.table_file = table_file;
    CaseReader reader(report, reading);
    const std::uintmax_t size = std::filesystem::file_size(table_file, error);
    if (!error) reader.expect(size);
    const TableRead read = read_converted_table(report.table_file, reader);
    if (read == TableRead::missing) return report;
    report.has_table = true;
    report.unreadable = read == TableRead::unreadable;
    reader.finish();
    report.older_than_result = older_than(report.table_file, entry.result_file);
    return report;
}

std::optional<double> mark_partial_cases(std::vector<CaseReport>& cases) {
    std::vector<std::size_t> rows;
    for (const CaseReport& entry : cases) {
        if (entry.has_table && entry.status.state == CaseState::done) rows.push_back(entry.rows);
    }
    if (rows.empty()) return std::nullopt;
    std::sort(rows.begin(), rows.end());
    const std::size_t middle = rows.size() / 2;
    const double median = rows.size() % 2 == 1 ? static_cast<double>(rows[middle])
                                                : (static_cast<double>(rows[middle - 1]) + static_cast<double>(rows[middle])) / 2;
    for (CaseReport& entry : cases) {
        entry.partial = entry.has_table && entry.status.state == CaseState::done &&
                        static_cast<double>(entry.rows) < median;
    }
    return median;
}

}  // namespace study
