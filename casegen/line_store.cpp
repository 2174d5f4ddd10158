// The line store and the operations that several phases share.
#include "casegen/casegen.h"
#include "record_io/record_io.h"

namespace casegen {

using namespace record_io;

CaseTables case_tables;
cases::CaseListHeader case_list;
record_io::TextTable<Line::size(), line_store_size> line_store;
std::array<std::int32_t, line_store_size> line_store_width;
std::int32_t line_count = 0;
Line work_line;
cases::FormatBuffer format_text;

namespace {

const Format line_format = compile_fixed_format("(A80)");

// The texts "(a 1)" to "(a80)", each built by its internal write the first
// time a line of that length is written: every template line of every case
// needs one of them.
std::array<cases::FormatBuffer, Line::size()> trimmed_line_texts;
std::array<bool, Line::size()> trimmed_line_text_built{};

// (Once per length: out of the way of the writes.)
[[gnu::noinline]] void build_trimmed_line_text(std::int32_t used) {
    const auto index = static_cast<std::size_t>(used - 1);
    trimmed_line_texts[index] = cases::build_format_text("(a", used, ")");
    trimmed_line_text_built[index] = true;
}

const cases::FormatBuffer& trimmed_line_text(std::int32_t used) {
    const auto index = static_cast<std::size_t>(used - 1);
    if (!trimmed_line_text_built[index]) build_trimmed_line_text(used);
    return trimmed_line_texts[index];
}

}  // namespace

void store_line(std::int32_t number, const Line& line) {
    stored_line(number) = line;
    line_store_width[static_cast<std::size_t>(number - 1)] = cases::last_nonblank(line);
}

void write_trimmed_line(int unit, std::int32_t number) {
    const std::int32_t used = std::max(stored_width(number), std::int32_t{1});
    // The text kept for this length is used where it is kept.
    start_write(unit, FormatText{trimmed_line_text(used)});
    item_text(stored_line(number));
    finish_transfer();
}

bool read_work_line(int unit, bool want_end) {
    start_read(unit, line_format, want_end);
    item_text(work_line);
    return finish_transfer() == TransferEnd::ok;
}

void read_template(int unit, std::string_view name) {
    open_unit(unit, name);
    line_count = 0;
    while (line_count < line_store_size && read_work_line(unit, true)) {
        store_line(++line_count, work_line);
    }
    close_unit(unit);
}

}  // namespace casegen
