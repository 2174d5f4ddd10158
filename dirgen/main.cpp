// dirgen: writes the folder creation batch, one make-folder line per case,
// and the copy batch, which brings each case's result table out of its
// folder, from the case list.

#include "cases/case_list.h"
#include "cases/case_names.h"
#include "cases/format_text.h"
#include "cases/program.h"
#include "record_io/record_io.h"

using namespace record_io;

namespace {

constexpr std::string_view usage =
    "usage: dirgen\n"
    "Run in the study folder, without arguments. Reads the case list re-re.d;\n"
    "writes the folder creation batch and the copy batch of the study.\n"
    "Any failure is one line beginning *ERR*; the exit status is always 0.\n"
    "See dirgen(1) and parameter-study(7).";

constexpr int folder_batch_unit = 13;
constexpr int copy_batch_unit = 15;
// "フォルダ作成.bat" and "コピー_32.bat" in Shift_JIS.
constexpr std::string_view folder_batch_name =
    "\x83\x74\x83\x48\x83\x8b\x83\x5f\x8d\xec\x90\xac.bat";
constexpr std::string_view copy_batch_name = "\x83\x52\x83\x73\x81\x5b_32.bat";

const Format header_echo_format = compile_fixed_format("(A40)");
const Format case_echo_format = compile_fixed_format("(4A12)");
const Format batch_line_format = compile_fixed_format("(A)");

// What the batches need of each case.
// (Tables that take no memory until a case is written: see TextTable.)
record_io::TextTable<cases::Name::size(), cases::max_cases> folder_prefix;
record_io::TextTable<cases::Name::size(), cases::max_cases> result_name;

class CaseList final : public cases::CaseListReader {
public:
    void header_read(const cases::CaseListHeader& header) override {
        for (const cases::Line& line : {header.header_line_1, header.header_line_2}) {
            start_write(console, header_echo_format);
            item_text(line.view());
            finish_transfer();
        }
        start_list_write(console);
        item_int(header.case_count);
        finish_transfer();
    }

    void derive_names(std::int32_t index, const cases::Label& label) override {
        (void)index;
        names_ = cases::dirgen::derive_case_names(label);
    }

    void case_read(std::int32_t index, const cases::Label& label, float) override {
        folder_prefix[cases::row(index)] = names_.folder_prefix;
        result_name[cases::row(index)] = names_.result_name;
        start_write(console, case_echo_format);
        item_text(label.view());
        item_text(names_.input_name);
        item_text(names_.folder_prefix);
        item_text(names_.result_name);
        finish_transfer();
    }

private:
    cases::dirgen::CaseNames names_;
};

void write_line(int unit, std::string_view line) {
    start_write(unit, batch_line_format);
    item_text(line);
    finish_transfer();
}

void open_batch(int unit, std::string_view name) {
    open_unit(unit, name);
    write_line(unit, "@echo off");
    write_line(unit, "@rem ZUNO BAT file");
}

// "@mkdir " and the stem: the folder prefix without its backslash. An empty
// stem asks for a field of width 0, which the layer refuses.
void write_make_folder_line(std::size_t row, std::int32_t prefix_length) {
    start_write(folder_batch_unit, FormatText{cases::build_format_text("(a7,a", prefix_length - 1, ")")});
    item_text("@mkdir ");
    item_text(folder_prefix[row]);
    finish_transfer();
}

// "@copy ", the folder prefix and the result table's name, nothing between.
void write_copy_line(std::size_t row, std::int32_t prefix_length, std::int32_t result_length) {
    start_write(copy_batch_unit, FormatText{cases::build_format_text("(a6,a", prefix_length, ",a",
                                                                     result_length, ")")});
    item_text("@copy ");
    item_text(folder_prefix[row]);
    item_text(result_name[row]);
    finish_transfer();
}

void write_batches(std::int32_t case_count) {
    open_batch(folder_batch_unit, folder_batch_name);
    open_batch(copy_batch_unit, copy_batch_name);
    for (std::int32_t index = 1; index <= case_count; ++index) {
        const std::size_t row = cases::row(index);
        const std::int32_t prefix_length = cases::last_nonblank(folder_prefix[row]);
        const std::int32_t result_length = cases::last_nonblank(result_name[row]);
        write_make_folder_line(row, prefix_length);
        write_copy_line(row, prefix_length, result_length);
    }
    close_unit(folder_batch_unit);
    close_unit(copy_batch_unit);
}

void run_dirgen() {
    CaseList case_list;
    const cases::CaseListHeader header = cases::read_case_list(case_list);
    write_batches(header.case_count);
}

}  // namespace

int main(int argc, char** argv) { cases::run_program(argc, argv, "dirgen", usage, run_dirgen); }
