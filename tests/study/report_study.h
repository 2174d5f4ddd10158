// Studies for the tests of study report: a case list and converted tables
// laid out as tabconv writes them, small ones with awkward texts and the
// largest one the programs take.
#pragma once

#include <cmath>
#include <cstdio>

#include "tests/study/study_tool_fixture.h"

namespace study_testing {

// 片持ち梁のたわみ ("deflection of a cantilever") in Shift_JIS.
inline const std::string japanese_title = "\x95\xd0\x8e\x9d\x82\xbf\x97\xc0\x82\xcc\x82\xbd\x82\xed\x82\xdd";
// The same in UTF-8, as a browser holds it once decoded.
inline const std::string japanese_title_utf8 =
    "\xe7\x89\x87\xe6\x8c\x81\xe3\x81\xa1\xe6\xa2\x81\xe3\x81\xae\xe3\x81\x9f\xe3\x82\x8f\xe3\x81\xbf";
// A header line that would run a script if the page did not escape it.
inline const std::string script_title = "<script>document.body.id='ran'</script> & \"R&D\"";

struct Row {
    std::string number;
    std::string first;
    std::string second;
};

// A converted table as tabconv writes it: the title line (the count in
// columns 1-5) in 80 columns, then 27-column rows.
inline std::string converted_table(const std::string& title, const std::vector<Row>& rows) {
    std::string bytes = padded(right(std::to_string(rows.size()), 5) + " " + title, 80) + "\r\n";
    for (const Row& row : rows) {
        bytes += right(row.number, 5) + "," + right(row.first, 10) + "," + right(row.second, 10) + "\r\n";
    }
    return bytes;
}

class ReportStudyTest : public StudyToolTest {
protected:
    void write_case_list(const std::string& title, const std::vector<std::string>& labels) const {
        std::string list = title + "\r\nC:\\ffsolver\r\n" + std::to_string(labels.size()) + "\r\n";
        for (const std::string& label : labels) list += label + "\r\n";
        write_file("re-re.d", list);
    }

    // Three cases: 0.10 with a table of three rows (a value holding a
    // comma), 0.25 without a table, 0.50 with a Japanese title and a value
    // too wide for its field.
    void write_small_study() const {
        write_case_list(script_title, {"0.10", "0.25", "0.50"});
        write_file("ff10_32.csv", converted_table("Cantilever beam: tip load study", {{"1", "100.00", "-0.0056"},
                                                                                      {"2", "200.00", "1,5"},
                                                                                      {"3", "300.00", "-0.0429"}}));
        write_file("ff50_32.csv", converted_table(japanese_title, {{"1", "0.5", "2.5E+01"}, {"2", "1.0", "**********"}}));
    }

    // 99 cases of 20000 rows: curves that rise and fall with a little noise
    // over first values that rise row by row, or (`random_first`) the
    // benchmark's kind: first and second values drawn at random.
    void write_largest_study(bool random_first = false) const {
        std::vector<std::string> labels;
        for (int i = 1; i <= 99; ++i) labels.push_back(i < 10 ? "0.0" + std::to_string(i) : "0." + std::to_string(i));
        write_case_list("The largest study", labels);
        unsigned noise = 12345;
        const auto next = [&noise] {
            noise = noise * 1103515245u + 12345u;
            return static_cast<double>(noise >> 16) / 65536.0;
        };
        for (int i = 1; i <= 99; ++i) {
            std::string bytes = padded("20000 results of case " + labels[static_cast<std::size_t>(i - 1)], 80) + "\r\n";
            for (int row = 1; row <= 20000; ++row) {
                double x = row * 0.05;
                double y = i * std::sin(x / 50.0) + next() - 0.5;
                if (random_first) {
                    x = next() * 2000.0 - 1000.0;
                    y = next() * 200.0;
                }
                char line[64];
                std::snprintf(line, sizeof line, "%5d,%10.4f,%10.4f\r\n", row, x, y);
                bytes += line;
            }
            write_file("ff" + labels[static_cast<std::size_t>(i - 1)].substr(2) + "_32.csv", bytes);
        }
    }
};

}  // namespace study_testing
