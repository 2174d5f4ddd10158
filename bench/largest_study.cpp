/*
 * Builds in memory the benchmark's input and, from the same case data, the file names and console
 * text expected of each program. make_largest_study fills the cases and, on request, the
 * templates; emit_inputs joins these into files, adds a result table per case and hands each file
 * to a callback. output_names and console_bytes use only the header lines and cases. Text is laid
 * out in fixed columns and numbers come from fixed seeds, so widths and line positions must agree
 * with the scans in limit.cpp.
 */
#include "bench/largest_study.h"

#include <algorithm>
#include <cstdint>

#include "tests/support/study_names.h"

namespace bench {

namespace {

constexpr std::string_view line_end = "\r\n";
constexpr std::size_t line_width = 80;  // every template line is taken as 80 columns
constexpr int code_9_sections = 4;
constexpr int entries_per_section = 1249;  // m: each section has m + 1 data lines

// --- fixed-column text ---------------------------------------------------------

std::string right_justified(std::string_view text, std::size_t width) {
    // Text that is too long keeps its left part, so later columns stay in place: integer(123456,
    // 5) gives "12345". The test also keeps the unsigned subtraction below from wrapping.
    if (text.size() >= width) return std::string(text.substr(0, width));
    return std::string(width - text.size(), ' ') + std::string(text);
}

std::string left_justified(std::string_view text, std::size_t width) {
    if (text.size() >= width) return std::string(text.substr(0, width));
    return std::string(text) + std::string(width - text.size(), ' ');
}

std::string integer(long value, std::size_t width) {
    return right_justified(std::to_string(value), width);
}

// `scaled` is the value times 10^decimals.
std::string fixed(long scaled, int decimals, std::size_t width) {
    const bool negative = scaled < 0;
    std::string digits = std::to_string(negative ? -scaled : scaled);
    const auto fraction = static_cast<std::size_t>(decimals);
    // One digit must stand before the point: -5 with 3 decimals has the digits "5", which become
    // "0005", then "0.005", and in width 10 end as four blanks and "-0.005".
    if (digits.size() <= fraction) digits.insert(0, fraction + 1 - digits.size(), '0');
    digits.insert(digits.size() - fraction, ".");
    return right_justified((negative ? "-" : "") + digits, width);
}

std::string two_digits(int value) { return (value < 10 ? "0" : "") + std::to_string(value); }

// A template line as the programs hold it: 80 columns, cut or padded.
std::string as_stored(std::string_view line) { return left_justified(line, line_width); }

void add_record(std::string& out, std::string_view record) {
    out += record;
    out += line_end;
}

// A small deterministic sequence for the numbers in the files.
class Numbers {
public:
    explicit Numbers(std::uint32_t seed) : state_(seed) {}
    // Gives 0 to limit - 1; limit must be above zero because it divides. The state wraps modulo
    // 2^32. The shift drops the low bits, which repeat with short periods in such a sequence, and
    // leaves 24, so no value passes 16777215 even under a larger limit.
    long next(long limit) {
        state_ = state_ * 1664525u + 1013904223u;
        return static_cast<long>((state_ >> 8) % static_cast<std::uint32_t>(limit));
    }

private:
    std::uint32_t state_;
};

// --- the templates ---------------------------------------------------------------

void make_solver_template(Study& study) {
    std::vector<std::string>& lines = study.solver_template;
    Numbers numbers(2024);

    lines.push_back("TITLE   benchmark model at the size of the line store");
    lines.push_back("UNITS   N MM");
    lines.push_back("MATE    1  steel");
    lines.push_back("        210000.0       0.3");
    // The scan in limit.cpp starts the chain on the line right after the second MATE line, so
    // nothing may come between this line and the NODE header.
    lines.push_back("MATE    2  aluminium");

    // The section chain: nodes (code 3), four element groups (code 9), loads (code 7).
    lines.push_back("    1    3 NODE");
    lines.push_back("  nodes of the model");
    lines.push_back("  x, y and z of every node");
    for (int section = 1; section <= code_9_sections; ++section) {
        // The code sits in columns 6-10. One header, two text lines, the count line and 1250 data
        // lines make 1254 lines per section; the scan steps by these counts, so an extra line
        // would put it out of step.
        lines.push_back(integer(section + 1, 5) + integer(9, 5) + " ELEM");
        lines.push_back("  beam elements, group " + std::to_string(section));
        lines.push_back("  connectivity and section");
        // The count lies in columns 41-45 and is one less than the data lines that follow: the
        // scan reads 1249 and adds one.
        lines.push_back(left_justified("  entries", 40) + integer(entries_per_section, 5));
        for (int entry = 0; entry <= entries_per_section; ++entry) {
            std::string line = integer(entry + 1, 5) + integer(numbers.next(9000) + 1, 5) +
                               integer(numbers.next(9000) + 1, 5);
            // On the first data line casegen keeps 20 columns and writes zeros over the rest,
            // cutting this text. Of the later entries every third stops after its integers, so
            // lines of 15 and 35 columns mix.
            if (entry == 0) {
                line += "  area and inertia to follow";
            } else if (entry % 3 != 0) {
                line += fixed(numbers.next(2000000), 3, 10) + fixed(numbers.next(200000), 3, 10);
            }
            lines.push_back(line);
        }
    }
    // Code 7 ends the chain, since the scan goes on only after codes 3 and 9; the coordinates
    // below are therefore not taken for headers.
    lines.push_back(integer(code_9_sections + 2, 5) + integer(7, 5) + " LOAD");
    lines.push_back("    2      -100.0");

    // The tail: node coordinates with a few blank, padded and over-long lines,
    // then the two MTRX lines and the end.
    for (long node = 1; lines.size() < template_lines - 3; ++node) {
        // The 5026 lines above leave 14971 for this tail, so the last three bring the template to
        // 20000. The tests go in order: node 4850, a multiple of both 50 and 97, is blank.
        if (node % 50 == 0) {
            lines.emplace_back();
        } else if (node % 97 == 0) {
            lines.push_back("* node " + std::to_string(node) + " " + std::string(90, '='));
        } else {
            std::string line = integer(node, 10);
            for (int axis = 0; axis < 3; ++axis) {
                // Values run from -1000.000 to 999.999, at most nine characters, so a blank always
                // parts the ten-column fields.
                line += fixed(numbers.next(2000000) - 1000000, 3, 10);
            }
            if (node % 7 == 0) line += "      ";
            lines.push_back(line);
        }
    }
    // casegen puts the case value in columns 21-30 of the second line that starts with MTRX; one
    // more such line earlier would move the value to the wrong place.
    lines.push_back("MTRX  stiffness scale      1.00000");
    lines.push_back("MTRX  load factor          1.00000");
    lines.push_back("END");
}

void make_batch_template(Study& study) {
    std::vector<std::string>& lines = study.batch_template;
    lines.push_back("@echo off");
    for (int i = 1; i < template_lines; ++i) {
        const std::string step = std::to_string(i / 20);
        switch (i % 20) {
            case 0: lines.push_back("rem ---- solver step " + step + " ----"); break;
            // Lines starting with "set EX" keep their first 12 columns, "set EXE_DIR=", and get
            // the second header line in place of this path.
            case 1: lines.push_back("set EXE_DIR=D:\\old\\solver\\bin"); break;
            case 2: lines.push_back("\"%EXE_DIR%\\ffsolve.exe\" ff_filelist.d"); break;
            case 3: lines.push_back("if errorlevel 1 goto failed"); break;
            case 4: lines.emplace_back(); break;
            case 5: lines.push_back("copy /y ff.tmp ff_step" + step + ".tmp      "); break;
            case 6: lines.push_back("del ff.tmp"); break;
            default:
                // Between 0 and 72 hyphens, at most 76 columns with "rem ", so nothing is cut at
                // 80; i = 7 gives 49.
                lines.push_back("rem " + std::string(static_cast<std::size_t>((i * 7) % 73), '-'));
                break;
        }
    }
}

void make_file_list_template(Study& study) {
    std::vector<std::string>& lines = study.file_list_template;
    for (int i = 0; i < template_lines; ++i) {
        const int unit = 20 + i % 900;  // never one of the keys 5, 13 and 999
        switch (i % 20) {
            // The first five columns are the key. Keys 5 and 999 take the case's input name, 999
            // without its last character ("ff010."), and 13 takes the first header line, so the
            // text after the equals sign is replaced.
            case 0: lines.push_back("  5 =input file"); break;
            case 7: lines.push_back(" 13 =title"); break;
            case 14: lines.push_back("999 =result file prefix"); break;
            case 10: lines.emplace_back(); break;
            default:
                lines.push_back(integer(unit, 3) + " =unit " + std::to_string(unit) +
                                " data file of block " + std::to_string(i / 20) +
                                (i % 3 == 0 ? "    " : ""));
                break;
        }
    }
}

// --- per-case names --------------------------------------------------------------

std::string input_name(const Case& c) { return "ff" + c.stem + ".d"; }

std::string joined(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines) add_record(bytes, line);
    return bytes;
}

}  // namespace

std::string_view program_name(Program program) {
    switch (program) {
        case Program::casegen: return "casegen";
        case Program::tabconv: return "tabconv";
        case Program::dirgen: return "dirgen";
    }
    return "";
}

// Without templates the three line lists stay empty, which is enough for names and console text;
// emit_inputs would then write three empty template files.
Study make_largest_study(bool with_templates) {
    Study study;
    study.header_line_1 = "Benchmark study: the largest study the programs accept";
    study.header_line_2 = "C:\\ffsolver\\bin";
    // Stems of two to six characters, all different in their first two.
    for (int k = 1; k <= case_count; ++k) {
        Case c;
        // The zeros vary the length: k = 4 gives "040000", k = 5 gives "05". The two leading
        // digits alone keep the stems distinct.
        c.stem = two_digits(k) + std::string(static_cast<std::size_t>(k % 5), '0');
        c.label = "0." + c.stem;
        // Must be exactly ten characters, such as "   0.04000", because limit.cpp overwrites ten
        // columns in place for each case.
        c.value_field = "   0." + two_digits(k) + "000";
        study.cases.push_back(c);
    }
    if (with_templates) {
        make_solver_template(study);
        make_batch_template(study);
        make_file_list_template(study);
    }
    return study;
}

// Names are held to ten characters, which only six-character stems exceed: "ff040000.32" becomes
// "ff040000.3", while "ff010.32" stays whole.
std::string result_table_name(const Case& c) { return ("ff" + c.stem + ".32").substr(0, 10); }

std::string result_table(const Case& c, std::size_t index) {
    std::string bytes;
    // A row is 5 + 10 + 10 columns and CR LF, 27 bytes.
    bytes.reserve(static_cast<std::size_t>(table_rows + 1) * 27);
    add_record(bytes, integer(table_rows, 5) + " results of case " + c.stem);
    // The seed depends on the index alone, so tables can be made in any order.
    Numbers numbers(static_cast<std::uint32_t>(index) + 1);
    for (long row = 1; row <= table_rows; ++row) {
        // The lowest value, -1000.0000, fills its ten columns exactly; a wider range would lose
        // digits to the cut in right_justified.
        add_record(bytes, integer(row, 5) + fixed(numbers.next(20000000) - 10000000, 4, 10) +
                              fixed(numbers.next(2000000), 4, 10));
    }
    return bytes;
}

// casegen's outputs go into these folders, which opening a file does not create, so they must
// exist before it runs.
std::vector<std::string> case_folders(const Study& study) {
    std::vector<std::string> folders;
    for (const Case& c : study.cases) folders.push_back(c.stem);
    return folders;
}

// The views passed to `emit` point into local or temporary strings and end with the call or soon
// after, so a callback that keeps the bytes must copy them.
void emit_inputs(const Study& study, const EmitFile& emit) {
    std::string case_list;
    add_record(case_list, study.header_line_1);
    add_record(case_list, study.header_line_2);
    add_record(case_list, std::to_string(case_count));
    for (const Case& c : study.cases) add_record(case_list, c.label);
    emit("re-re.d", case_list);
    emit("ff.d", joined(study.solver_template));
    emit("ff.bat", joined(study.batch_template));
    emit("ff_filelist.d", joined(study.file_list_template));
    for (std::size_t i = 0; i < study.cases.size(); ++i) {
        emit(result_table_name(study.cases[i]), result_table(study.cases[i], i));
    }
}

namespace {

const std::string folder_batch_name(study_support::folder_batch_name);
const std::string copy_batch_name(study_support::copy_batch_name);

// Every dot is replaced before the extension is added: "ff010.32" gives "ff010_32.csv".
std::string csv_name(const Case& c) {
    std::string name = result_table_name(c);
    std::replace(name.begin(), name.end(), '.', '_');
    return name + ".csv";
}

}  // namespace

// The order is part of the result: limit.cpp pairs names with image entries and tabconv's names
// with cases by position, and takes dirgen's folder batch first. casegen's names are grouped by
// kind, not by case.
std::vector<std::string> output_names(const Study& study, Program program) {
    std::vector<std::string> names;
    switch (program) {
        case Program::casegen:
            names.push_back("work.txt");
            for (const Case& c : study.cases) names.push_back(c.stem + "\\ff" + c.stem + ".d");
            for (const Case& c : study.cases) names.push_back(c.stem + "\\ff.bat");
            for (const Case& c : study.cases) names.push_back(c.stem + "\\ff_filelist.d");
            names.push_back("ff_GROUP.bat");
            break;
        case Program::tabconv:
            for (const Case& c : study.cases) names.push_back(csv_name(c));
            break;
        case Program::dirgen:
            names.push_back(folder_batch_name);
            names.push_back(copy_batch_name);
            break;
    }
    return names;
}

std::string console_bytes(const Study& study, Program program) {
    std::string bytes;
    const std::string label_count = integer(case_count, 12);
    switch (program) {
        case Program::casegen:
            for (const std::string_view message : study_support::progress_messages) {
                add_record(bytes, message);
            }
            break;
        case Program::tabconv: {
            add_record(bytes, as_stored(study.header_line_1));
            add_record(bytes, as_stored(study.header_line_2));
            add_record(bytes, label_count);
            int index = 0;
            for (const Case& c : study.cases) {
                ++index;
                // The index has one column, so from the tenth case on an asterisk stands in, as
                // Fortran prints a number too wide for its field.
                const std::string number = index < 10 ? std::to_string(index) : "*";
                // Padding the label to ten first keeps it at the left, after two blanks. The last
                // field can be cut: case 4 gives "4ff040000.bat", 13 characters, shown as
                // "4ff040000.ba".
                add_record(bytes, right_justified(left_justified(c.label, 10), 12) +
                                      left_justified(input_name(c), 12) +
                                      left_justified(c.stem + "\\", 12) +
                                      left_justified("ff" + c.stem + ".32", 12) +
                                      left_justified(number + "ff" + c.stem + ".bat", 12));
            }
            break;
        }
        case Program::dirgen:
            // Only 40 columns here against tabconv's 80, so the first header line ends at "study
            // the p".
            add_record(bytes, left_justified(study.header_line_1, 40));
            add_record(bytes, left_justified(study.header_line_2, 40));
            add_record(bytes, label_count);
            for (const Case& c : study.cases) {
                add_record(bytes, right_justified(left_justified(c.label, 10), 12) +
                                      left_justified(input_name(c), 12) +
                                      left_justified(c.stem + "\\", 12) +
                                      left_justified("ff" + c.stem + ".32", 12));
            }
            break;
    }
    return bytes;
}

std::string local_path(std::string_view name) {
    std::string path(name);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

}  // namespace bench
