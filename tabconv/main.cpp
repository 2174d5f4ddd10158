// tabconv: converts each case's fixed-column result table into a
// comma-separated table that a spreadsheet reads.

#include "cases/case_list.h"
#include "cases/case_names.h"
#include "cases/csv_name.h"
#include "cases/program.h"
#include "record_io/record_io.h"

using namespace record_io;

namespace {

constexpr std::string_view usage =
    "usage: tabconv\n"
    "Run in the study folder, without arguments. Reads the case list re-re.d and\n"
    "every case's result table ff<stem>.32; writes each converted table\n"
    "ff<stem>_32.csv.\n"
    "Any failure is one line beginning *ERR*; the exit status is always 0.\n"
    "See tabconv(1) and parameter-study(7).";

// The same two units serve every case in turn, so convert_table has to close both before the next
// case opens them.
constexpr int result_table_unit = 11;
constexpr int converted_table_unit = 12;

const Format case_echo_format = compile_fixed_format("(5A12)");
const Format title_format = compile_fixed_format("(A80)");
const Format count_format = compile_fixed_format("(I5)");
// Columns 1-5 hold the row number, 6-15 and 16-25 the two values. The output format puts a
// one-column comma before each value, which makes rows of 27 columns.
const Format row_in_format = compile_fixed_format("(I5,2A10)");
const Format row_out_format = compile_fixed_format("(I5,A1,A10,A1,A10)");

// The name of each case's result table, cut to the 10 characters kept.
// (A table that takes no memory until a case is written: see TextTable.)
record_io::TextTable<cases::tabconv::ResultName::size(), cases::max_cases> result_name;

// Receives the case list while cases::read_case_list reads it. For each case derive_names must be
// called before case_read, because names_ carries the names of one case from the first to the
// second.
class CaseList final : public cases::CaseListReader {
public:
    void header_read(const cases::CaseListHeader& header) override {
        for (const cases::Line& line : {header.header_line_1, header.header_line_2}) {
            cases::say(line.view());
        }
        start_list_write(console);
        item_int(header.case_count);
        finish_transfer();
    }

    void derive_names(std::int32_t index, const cases::Label& label) override {
        names_ = cases::tabconv::derive_case_names(label, index);
    }

    void case_read(std::int32_t index, const cases::Label& label, float) override {
        // Kept for run_tabconv, which converts after the whole list is read; names_ is overwritten
        // by the next case.
        result_name[cases::row(index)] = names_.result_name.view();
        start_write(console, case_echo_format);
        item_text(label.view());
        item_text(names_.input_name);
        item_text(names_.folder_prefix);
        item_text(names_.result_name);
        item_text(names_.numbered_batch_name);
        finish_transfer();
    }

private:
    cases::tabconv::CaseNames names_;
};

// The title line is copied first; the count of row lines is then read from
// its columns 1-5.
std::int32_t copy_title_line() {
    cases::Line title;
    start_read(result_table_unit, title_format);
    item_text(title);
    finish_transfer();
    start_write(converted_table_unit, title_format);
    item_text(title);
    finish_transfer();
    std::int32_t row_count = 0;
    // Reads from the text in `title`, not from the unit, so no further line is consumed and the
    // unit stands at the first row for convert_row.
    start_read(title, count_format);
    item_int(row_count);
    finish_transfer();
    return row_count;
}

// Moves one line from the result table to the converted one, so both units must be open and past
// the title line. The values are carried as text and never read as numbers, which keeps their
// digits and blanks: row 7 with "  1.250000" and " -3.500000" becomes "    7,  1.250000,
// -3.500000".
void convert_row() {
    std::int32_t row_number = 0;
    Text<10> first_value;
    Text<10> second_value;
    start_read(result_table_unit, row_in_format);
    item_int(row_number);
    item_text(first_value);
    item_text(second_value);
    finish_transfer();
    start_write(converted_table_unit, row_out_format);
    item_int(row_number);
    item_text(",");
    item_text(first_value);
    item_text(",");
    item_text(second_value);
    finish_transfer();
}

void convert_table(const cases::tabconv::ResultName& name) {
    open_unit(result_table_unit, name);
    open_unit(converted_table_unit, cases::tabconv::derive_csv_name(name));
    const std::int32_t row_count = copy_title_line();
    // The count comes from the title line, not from the end of the table. With 0 or less no row is
    // read and the converted table holds the title alone.
    for (std::int32_t row = 1; row <= row_count; ++row) convert_row();
    close_unit(result_table_unit);
    close_unit(converted_table_unit);
}

// Two passes: the list is read and echoed to its end before the first table is opened, and
// result_name carries the names across. Both passes go through cases::row with indices from 1, so
// they agree on the place of each name.
void run_tabconv() {
    CaseList case_list;
    const cases::CaseListHeader header = cases::read_case_list(case_list);
    for (std::int32_t index = 1; index <= header.case_count; ++index) {
        convert_table(result_name[cases::row(index)]);
    }
}

}  // namespace

// There is no return statement: reaching the end of main gives status 0, in line with the usage
// text.
int main(int argc, char** argv) { cases::run_program(argc, argv, "tabconv", usage, run_tabconv); }
