// The scan of the solver input template `ff.d`: the leading part up to the
// second "MATE" line, then the chain of sections, each opened by a header
// line whose code (columns 6-10) says how many lines follow and whether
// another section comes; the tail after the chain. The whole template goes
// into the line store; the scan trace `work.txt` gets the chain's header
// lines and the contents of every code-9 section.
#include "casegen/casegen.h"
#include "record_io/record_io.h"

namespace casegen {

using namespace record_io;

namespace {

constexpr int template_unit = 7;
constexpr int trace_unit = 66;
constexpr std::string_view material_key = "MATE";

// Six numbers of 0.0 in fields of ten columns: columns 21-80 of the first
// data line of every code-9 section.
const Text<60> zero_tail(
    "       0.0       0.0       0.0       0.0       0.0       0.0");

const Format line_format = compile_fixed_format("(A80)");
const Format section_code_format = compile_fixed_format("(5X,I5)");
const Format entry_count_format = compile_fixed_format("(40X,I5)");

void store_work_line() {
    if (line_count == line_store_size) {
        run_time_error(Report::too_many_lines, "ff.d needs more than 20000");
    }
    store_line(++line_count, work_line);
}

void read_and_store() {
    read_work_line(template_unit);
    store_work_line();
}

void trace_work_line() {
    start_write(trace_unit, line_format);
    item_text(work_line);
    finish_transfer();
}

std::int32_t integer_in_work_line(const Format& field) {
    std::int32_t value = 0;
    start_read(work_line, field);
    item_int(value);
    finish_transfer();
    return value;
}

bool starts_with_material_key() { return work_line.view().substr(0, 4) == material_key; }

// Line 1 up to and including the second "MATE" line.
void scan_leading_part() {
    int material_lines = 0;
    for (std::int32_t line = 1; line <= line_store_size; ++line) {
        read_and_store();
        if (starts_with_material_key() && ++material_lines == 2) return;
    }
    run_time_error(Report::too_many_lines, "ff.d needs more than 20000");
}

void scan_code_9_section() {
    read_work_line(template_unit);
    trace_work_line();
    store_work_line();
    read_and_store();
    read_and_store();  // the count line
    const std::int32_t data_lines = integer_in_work_line(entry_count_format) + 1;

    start_list_write(trace_unit);
    item_text("*******");
    item_int(data_lines);
    finish_transfer();

    for (std::int32_t j = 1; j <= data_lines; ++j) {
        read_work_line(template_unit);
        trace_work_line();
        if (j == 1) std::copy(zero_tail.data(), zero_tail.data() + zero_tail.size(), &work_line.column(21));
        store_work_line();
    }
}

// Follows the chain; returns when the tail begins.
void scan_section_chain() {
    for (;;) {
        read_work_line(template_unit);
        trace_work_line();
        store_work_line();
        switch (integer_in_work_line(section_code_format)) {
            case 3:
                read_and_store();
                read_and_store();
                break;
            case 9:
                scan_code_9_section();
                break;
            case 7:
                read_and_store();
                return;
            case 4:
                read_and_store();
                read_and_store();
                return;
            default:
                return;
        }
    }
}

void scan_tail() {
    while (read_work_line(template_unit, true)) store_work_line();
}

}  // namespace

void scan_solver_template() {
    open_unit(template_unit, "ff.d");
    open_unit(trace_unit, "work.txt");
    line_count = 0;
    scan_leading_part();
    scan_section_chain();
    scan_tail();
    close_unit(template_unit);
}

}  // namespace casegen
