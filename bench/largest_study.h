// The largest study the programs accept, as the benchmark builds it: 99
// cases, templates of 20000 lines and result tables of 20000 rows. The
// runner writes its input files from this description; the limit program
// takes its case list and console from it and makes the output files from
// the input files, as the programs do.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

inline constexpr int case_count = 99;        // the case count has two columns
inline constexpr int template_lines = 20000; // the size of the line store
inline constexpr int table_rows = 20000;     // row lines of every result table

enum class Program { casegen, tabconv, dirgen };

std::string_view program_name(Program program);

struct Case {
    std::string stem;         // two to six characters
    std::string label;        // "0." and the stem
    std::string value_field;  // the case value as written into the value line
};

// The case list and the three templates.
struct Study {
    std::string header_line_1;
    std::string header_line_2;
    std::vector<Case> cases;

    std::vector<std::string> solver_template;   // ff.d, one entry per line
    std::vector<std::string> batch_template;    // ff.bat
    std::vector<std::string> file_list_template;  // ff_filelist.d
};

// The case list alone, or with the templates too.
Study make_largest_study(bool with_templates = true);

// A file the benchmark writes, named as the programs name it: a backslash
// separates folders.
using EmitFile = std::function<void(const std::string& name, std::string_view bytes)>;

// The name of the result table of a case, as tabconv opens it.
std::string result_table_name(const Case& c);
// The bytes of the result table of case `index` (from 0).
std::string result_table(const Case& c, std::size_t index);

// Every input file of the study, with the case folders they need.
std::vector<std::string> case_folders(const Study& study);
void emit_inputs(const Study& study, const EmitFile& emit);

// The files a program writes and what reaches its console.
std::vector<std::string> output_names(const Study& study, Program program);
std::string console_bytes(const Study& study, Program program);

// A name with its folders separated the way this system's files are.
std::string local_path(std::string_view name);

}  // namespace bench
