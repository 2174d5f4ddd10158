#include "study/model/study_cases.h"

#include <charconv>
#include <filesystem>
#include <iostream>

#include "cases/case_names.h"
#include "record_io/numeric.h"
#include "record_io/os.h"
#include "record_io/record_io.h"
#include "study/base/string_helpers.h"
#include "study/model/own_file_names.h"

namespace study {

using namespace record_io;

namespace {

constexpr int case_list_unit = 9;
// Lines read after the last case, to tell a user about label lines the
// count leaves out; more than the programs' case table ever holds is no help.
constexpr std::size_t most_following_lines = 20000;

const Format line_format = compile_fixed_format("(A80)");
const Format label_format = compile_fixed_format("(A10)");

// Reads the next line into `text`; false at the end of the file.
template <std::size_t N>
bool read_line(const Format& format, Text<N>& text) {
    start_read(case_list_unit, format, true);
    item_text(text);
    return finish_transfer() == TransferEnd::ok;
}

// A 20-character name as the layer opens it: without its leading and
// trailing blanks, in the platform's own spelling.
std::filesystem::path file_of(std::string_view name) {
    return std::filesystem::path(os::native_file_name(std::string(trimmed(name))));
}

// Where casegen stops while it names a case: it takes stems of 1 to 6
// characters (tabconv and dirgen take more, so casegen's limits bind).
Report casegen_name_error(std::int32_t label_length) {
    if (label_length <= 2) return Report::invalid_repeat;
    if (label_length >= 9) return Report::record_too_large;
    return Report::none;
}

void name_case(Case& entry) {
    const cases::casegen::CaseNames names = cases::casegen::derive_case_names(entry.label);
    const cases::dirgen::CaseNames copy_names = cases::dirgen::derive_case_names(entry.label);
    entry.folder = file_of(names.case_folder.view());
    entry.input_file = file_of(names.input_path.view());
    entry.batch_file = file_of(names.batch_path.view());
    entry.file_list_file = file_of(names.filelist_path.view());
    // The copy batch copies folder_prefix + result_name.
    entry.result_file =
        file_of(std::string(trimmed(copy_names.folder_prefix.view())) + std::string(trimmed(copy_names.result_name.view())));
    entry.log_file = entry.folder / case_log_name;
}

Case read_case(int number, const cases::Label& label) {
    Case entry;
    entry.number = number;
    entry.line = 3 + number;
    entry.label = label;
    const std::int32_t length = cases::label_length(label);
    if (length >= 3) entry.stem = std::string(label.view().substr(2, static_cast<std::size_t>(length - 2)));
    entry.name_error = casegen_name_error(length);
    const RealFieldResult value = read_real_field(label.view(), 0);
    entry.value = value.value;
    entry.value_error = value.error;
    if (entry.named()) name_case(entry);
    return entry;
}

std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

// A byte for a message line: printable ASCII as itself, anything else
// (a tab, a byte of a Shift_JIS character) by its value.
std::string shown_byte(char byte) {
    const auto value = static_cast<unsigned char>(byte);
    if (value > 0x20 && value < 0x7f) return in_quotes(std::string_view(&byte, 1));
    constexpr const char* hex_digits = "0123456789ABCDEF";
    return std::string("byte 0x") + hex_digits[value >> 4] + hex_digits[value & 0x0f];
}

// The column, from 1, of the first byte that keeps `field` from being read
// by `convert`, or 0 when it reads. The layer's own conversion decides, so
// that the rule of what a number is stays there: each start of the field is
// tried with zeros after it, which complete any number that start has begun,
// so the first start that fails ends at the culprit.
template <class Convert>
int bad_character_column(std::string_view field, Convert convert) {
    std::string trial(field.size(), '0');
    for (std::size_t length = 1; length <= field.size(); ++length) {
        trial[length - 1] = field[length - 1];
        if (convert(std::string_view(trial)).error == Report::bad_character) return static_cast<int>(length);
    }
    return 0;
}

// What is wrong with a field that does not read, `first_column` being the
// column of the line where the field starts.
std::string bad_field_text(std::string_view field, int column, int first_column) {
    const char byte = field[static_cast<std::size_t>(column - 1)];
    // Only a sign standing alone leaves a blank as the culprit.
    if (byte == blank) return "no digit after the sign";
    return "bad character " + shown_byte(byte) + " in column " + std::to_string(first_column + column - 1);
}

std::string programs_stop(Report report, std::string_view cause = {}) {
    return "the programs stop with " + record_io::report_line(report, cause);
}

// Where each program stops on a label it cannot name. casegen's limits are
// the narrowest; tabconv and dirgen take stems of 0 to 8 characters but no
// label that ends in column 1, and dirgen stops later on an empty stem.
std::string naming_consequence(std::int32_t label_length) {
    const std::string casegen_stops = "casegen stops with " + record_io::report_line(casegen_name_error(label_length));
    if (label_length <= 1)
        return casegen_stops + ", tabconv and dirgen with " + record_io::report_line(Report::internal_file_full);
    if (label_length == 2) return casegen_stops + ", dirgen with " + record_io::report_line(Report::invalid_width);
    return casegen_stops;
}

std::string naming_fault_text(const Case& entry, std::int32_t label_length) {
    if (label_length == 0) return "no label: columns 1-10 are blank, as on a blank line inside the case list";
    if (entry.stem.empty()) return "no stem: the names come from columns 3-10, which are blank";
    return "stem " + in_quotes(entry.stem) + " is longer than 6 characters";
}

// casegen names a case before it reads its value, so a label that cannot be
// named stops it there; both faults are kept for the reader.
void add_case_faults(CaseList& case_list, const Case& entry) {
    const std::int32_t length = cases::label_length(entry.label);
    if (!entry.named()) {
        case_list.faults.push_back({entry.line, 0, entry.number, naming_fault_text(entry, length), entry.name_error, {},
                                naming_consequence(length)});
    }
    if (entry.value_error != Report::none) {
        const auto read = [](std::string_view field) { return read_real_field(field, 0); };
        const int column = bad_character_column(entry.label.view(), read);
        const std::string what = column > 0 ? bad_field_text(entry.label.view(), column, 1)
                                            : std::string("a number out of the range of a single-precision real");
        case_list.faults.push_back(
            {entry.line, column, entry.number, what, entry.value_error, {}, programs_stop(entry.value_error)});
    }
}

CaseListFault end_of_file_fault(int line, int case_number, std::string what) {
    const std::string_view cause = os::cause_text(os::Cause::end_of_file);
    return {line, 0, case_number, std::move(what), Report::system_file_error, std::string(cause),
            programs_stop(Report::system_file_error, cause)};
}

void read_cases(CaseList& case_list) {
    for (std::int32_t number = 1; number <= case_list.header.case_count; ++number) {
        cases::Label label;
        if (!read_line(label_format, label)) {
            // Said where the count is, which is what the user put wrong.
            case_list.faults.push_back(end_of_file_fault(
                3, number,
                "the case count is " + std::to_string(case_list.header.case_count) + " but the file ends after " +
                    std::to_string(number - 1) + (number == 2 ? " label line" : " label lines")));
            return;
        }
        case_list.cases.push_back(read_case(number, label));
        add_case_faults(case_list, case_list.cases.back());
    }
    cases::Line line;
    while (case_list.following_lines.size() < most_following_lines && read_line(line_format, line)) {
        case_list.following_lines.push_back(std::string(line.view()));
    }
}

void read_header(CaseList& case_list) {
    const char* const line_names[] = {"header line 1", "header line 2", "the case count"};
    cases::Line* const lines[] = {&case_list.header.header_line_1, &case_list.header.header_line_2,
                                  &case_list.count_line};
    for (int i = 0; i < 3; ++i) {
        if (!read_line(line_format, *lines[i])) {
            case_list.faults.push_back(
                end_of_file_fault(i + 1, 0, std::string("the file ends before ") + line_names[i]));
            return;
        }
    }
    const std::string_view count_field = case_list.count_line.view().substr(0, 2);
    const IntFieldResult count = read_int_field(count_field);
    if (!count) {
        const int column = bad_character_column(count_field, read_int_field);
        case_list.faults.push_back({3, column, 0,
                                "the case count " + in_quotes(count_field) + " in columns 1-2: " +
                                    (column > 0 ? bad_field_text(count_field, column, 1) : "not a number"),
                                count.error, {}, programs_stop(count.error)});
        return;
    }
    case_list.header.case_count = count.value;
    read_cases(case_list);
}

}  // namespace

std::string CaseListFault::report_line() const { return record_io::report_line(report, report_cause); }

std::string Case::label_text() const { return std::string(trimmed(label.view())); }

std::string Case::value_text() const {
    char digits[32];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    return std::string(digits, written.ptr);
}

std::optional<CaseList> read_case_list() {
    // Opening a missing file would create it: look first.
    std::error_code error;
    if (!std::filesystem::exists(case_list_name, error)) return std::nullopt;
    // The layer writes its reports straight to standard output.
    std::cout.flush();
    CaseList case_list;
    open_unit(case_list_unit, case_list_name);
    read_header(case_list);
    close_unit(case_list_unit);
    return case_list;
}

std::optional<CaseListTrouble> case_list_trouble(const std::optional<CaseList>& case_list) {
    if (!case_list) return CaseListTrouble{std::nullopt, no_case_list_message};
    if (!case_list->ok()) return CaseListTrouble{case_list->faults.front().report_line(), "re-re.d has faults; run study check"};
    return std::nullopt;
}

}  // namespace study
