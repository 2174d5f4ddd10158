// The checks of a study: every problem of it, one line each.
//
// The check only reads. The case list and the templates are read through
// the record layer as the programs read them, after their existence has
// been looked at, so that no open creates anything; the case folders and
// files are only looked at.
#include "study/road/study_problems.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>

#include "record_io/numeric.h"
#include "record_io/os.h"
#include "record_io/record_io.h"
#include "study/base/string_helpers.h"
#include "study/model/own_file_names.h"
#include "study/model/prepared_record.h"
#include "study/os/file_system.h"

namespace study {

namespace fs = std::filesystem;
using record_io::Report;

namespace {

// The programs read a header or template line as 80 columns.
constexpr std::size_t line_columns = 80;
// casegen's store holds this many lines of a template.
constexpr std::size_t template_line_limit = 20000;
// A unit of the check's own; the case list's unit is closed by now.
constexpr int check_unit = 10;

std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string case_text(const Case& entry) {
    const std::string number = "case " + std::to_string(entry.number);
    return entry.label_text().empty() ? number : number + ", label " + in_quotes(entry.label_text());
}

// A problem of the case list, kept with its line so that the list reads
// from the top of the file down.
struct LineProblem {
    int line = 0;
    std::string text;
};

std::string case_list_line(int line, const std::string& text) {
    return std::string(case_list_name) + " line " + std::to_string(line) + ": " + text;
}

// ---------------------------------------------------------------------------
// Files read through the layer

enum class FileKind { missing, folder, file };

FileKind kind_of(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (fs::is_directory(status)) return FileKind::folder;
    if (fs::exists(status)) return FileKind::file;
    return FileKind::missing;
}

// The lines of a file, all in one block of bytes: a template has
// thousands of them, and a string each cost more than reading them.
class Lines {
public:
    std::size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    std::string_view operator[](std::size_t i) const {
        const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(bytes_).substr(begin, ends_[i] - begin);
    }
    void add(std::string_view line) {
        bytes_ += line;
        ends_.push_back(bytes_.size());
    }
    void keep_first(std::size_t count) {
        if (count >= size()) return;
        ends_.resize(count);
        bytes_.resize(count == 0 ? 0 : ends_.back());
    }

private:
    std::string bytes_;
    std::vector<std::size_t> ends_;
};

// Every line of an existing file as the layer reads it (at most the
// layer's record limit of each), without trailing blanks.
Lines read_lines(const char* name, std::size_t most_lines) {
    static const record_io::Format record_format =
        record_io::compile_fixed_format("(A" + std::to_string(record_io::record_limit) + ")");
    Lines lines;
    record_io::Text<record_io::record_limit> line;
    // The layer writes its reports straight to standard output.
    std::cout.flush();
    record_io::open_unit(check_unit, name);
    while (lines.size() < most_lines) {
        record_io::start_read(check_unit, record_format, true);
        record_io::item_text(line);
        if (record_io::finish_transfer() != record_io::TransferEnd::ok) break;
        lines.add(trimmed_right(line.view()));
    }
    record_io::close_unit(check_unit);
    return lines;
}

// "goes on to column 93": a line whose text passes column 80, which the
// programs cut there without a report. Blanks past column 80 do no harm.
std::optional<std::string> long_line_text(std::string_view line, const char* readers) {
    if (line.size() <= line_columns) return std::nullopt;
    return "goes on to column " + std::to_string(line.size()) + " (" + readers + ", without a report)";
}

// ---------------------------------------------------------------------------
// The case list

bool reads_as_label(const std::string& line) {
    const std::string_view columns = std::string_view(line).substr(0, std::min<std::size_t>(line.size(), 10));
    return columns.find_first_not_of(record_io::blank) != std::string_view::npos &&
           static_cast<bool>(record_io::read_real_field(columns, 0));
}

// The lines after the cases that read as labels, by their line numbers.
std::vector<int> following_label_lines(const CaseList& case_list) {
    std::vector<int> found;
    const int first_line = 4 + static_cast<int>(case_list.cases.size());
    for (std::size_t i = 0; i < case_list.following_lines.size(); ++i) {
        if (reads_as_label(case_list.following_lines[i])) found.push_back(first_line + static_cast<int>(i));
    }
    return found;
}

// "2 label lines (lines 9-10) follow", "1 label line (line 9) follows":
// every line after the cases that reads as a label.
std::string lines_follow_text(const std::vector<int>& lines) {
    if (lines.size() == 1) return "1 label line (line " + std::to_string(lines.front()) + ") follows";
    return std::to_string(lines.size()) + " label lines (lines " + std::to_string(lines.front()) + "-" +
           std::to_string(lines.back()) + ") follow";
}

// A count of 0 or less while labels follow, or fewer cases than labels:
// the programs read the count and never look further.
void count_problems(const CaseList& case_list, std::vector<LineProblem>& problems) {
    // A count that does not read, or a file that ends early, is a fault already.
    if (case_list.header.case_count > 0 && case_list.cases.size() < static_cast<std::size_t>(case_list.header.case_count)) return;
    const std::vector<int> labels = following_label_lines(case_list);
    if (labels.empty()) return;
    const std::string_view count_line = case_list.count_line.view();
    const std::int32_t count = case_list.header.case_count;
    if (count <= 0) {
        std::string what = "the case count reads as " + std::to_string(count);
        const auto written = count_line.find_first_not_of(record_io::blank);
        if (count == 0 && written != std::string_view::npos && written >= 2) {
            what += " (columns 1-2 are blank; the count stands in column " + std::to_string(written + 1) + ")";
        }
        problems.push_back({3, what + " but " + lines_follow_text(labels) + " (the programs then do nothing, without a report)"});
        return;
    }
    problems.push_back({3, "the case count is " + std::to_string(count) + " but " + lines_follow_text(labels) +
                               " after the last case (the programs read no further than line " +
                               std::to_string(3 + count) + ", without a report)"});
}

// Lines 1 and 2 of the case list past column 80.
void header_problems(std::vector<LineProblem>& problems) {
    const Lines header = read_lines(case_list_name, 2);
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (const auto what = long_line_text(header[i], "the programs read columns 1-80 and cut the rest")) {
            problems.push_back({static_cast<int>(i) + 1, "header line " + std::to_string(i + 1) + " " + *what});
        }
    }
}

// Two cases whose stems name one folder: the later one overwrites the
// earlier one's files and result table, and no program notices.
void clash_problems(const CaseList& case_list, std::vector<LineProblem>& problems) {
    for (std::size_t later = 0; later < case_list.cases.size(); ++later) {
        const Case& entry = case_list.cases[later];
        if (!entry.named()) continue;
        for (std::size_t earlier = 0; earlier < later; ++earlier) {
            const Case& first = case_list.cases[earlier];
            if (!first.named() || first.folder != entry.folder) continue;
            problems.push_back({entry.line, case_text(entry) + ": the same stem " + in_quotes(entry.stem) +
                                                " as " + case_text(first) + " (line " + std::to_string(first.line) +
                                                "); the later case overwrites the earlier one's folder " +
                                                entry.folder.string() + " and result table, without a report"});
            break;
        }
    }
}

bool names_study_folder(const Case& entry) { return entry.named() && entry.folder == fs::path("."); }

void study_folder_stem_problems(const CaseList& case_list, std::vector<LineProblem>& problems) {
    for (const Case& entry : case_list.cases) {
        if (!names_study_folder(entry)) continue;
        problems.push_back({entry.line, case_text(entry) + ": the stem " + in_quotes(entry.stem) +
                                            " names the study folder itself (casegen writes this case's batch and "
                                            "file list over its templates ff.bat and ff_filelist.d)"});
    }
}

// A blank inside a stem: the programs take it as it stands, but the
// command interpreter splits the batches' lines at it.
void stem_blank_problems(const CaseList& case_list, std::vector<LineProblem>& problems) {
    for (const Case& entry : case_list.cases) {
        if (!entry.named() || entry.stem.find(' ') == std::string::npos) continue;
        std::string folders;
        std::istringstream words(entry.stem);
        for (std::string word; words >> word;) folders += (folders.empty() ? "" : " and ") + in_quotes(word);
        problems.push_back({entry.line, case_text(entry) + ": a blank inside the stem " + in_quotes(entry.stem) +
                                            "; the command interpreter splits the batches' lines at it: the folder "
                                            "batch's \"@mkdir " + entry.stem + "\" makes the folders " + folders +
                                            ", and the copy batch's \"@copy " + entry.stem + "\\ff" + entry.stem +
                                            ".32\" copies no result table"});
    }
}

// ---------------------------------------------------------------------------
// The templates

struct TemplateFile {
    const char* name;
    const char* when_empty;  // what casegen does with it empty; nullptr: it stops at the end of the file
    bool stops_when_long;    // casegen stops on more lines than its store holds, rather than reading no further
};

std::string end_of_file_stop() {
    return "stops with " + record_io::report_line(Report::system_file_error,
                                                  record_io::os::cause_text(record_io::os::Cause::end_of_file));
}

const TemplateFile templates[] = {
    {solver_template_name, nullptr, true},
    {batch_template_name, "writes empty batches without a report, so the solver never runs", false},
    {file_list_template_name, "writes empty file lists without a report, so the solver never runs", false},
};

// "ff.d: more than 20000 lines (casegen stops with ...)": a template longer
// than casegen's store.
std::string long_template_text(const TemplateFile& file) {
    const std::string limit = std::to_string(template_line_limit);
    const std::string what = file.stops_when_long
                                 ? "casegen stops with " + record_io::report_line(Report::too_many_lines,
                                                                                  std::string(file.name) +
                                                                                      " needs more than " + limit)
                                 : "casegen reads lines 1-" + limit + " and leaves the rest, without a report";
    return std::string(file.name) + ": more than " + limit + " lines (" + what + ")";
}

// --- The section chain of ff.d, as casegen's scan follows it --------------

// Columns `first` to `last` (from 1) of a line, blanks where it is short.
std::string columns_of(std::string_view line, std::size_t first, std::size_t last) {
    std::string field(line.size() >= first ? line.substr(first - 1, last - first + 1) : std::string_view());
    field.resize(last - first + 1, ' ');
    return field;
}

// Where a line has its decimal points: what numbers in fixed columns look like.
std::vector<std::size_t> points_of(std::string_view line) {
    std::vector<std::size_t> points;
    for (std::size_t at = line.find('.'); at != std::string_view::npos; at = line.find('.', at + 1)) points.push_back(at);
    return points;
}

bool is_chain_code(std::int32_t code) { return code == 3 || code == 4 || code == 7 || code == 9; }

// A code-9 section whose entry count leaves lines that look like its data
// unread: casegen then takes them for section headers and the tail, without
// a report, and only work.txt shows it.
void count_line_problems(const Lines& lines, std::vector<std::string>& problems) {
    const auto line_name = [](std::size_t index) { return std::string(solver_template_name) + " line " + std::to_string(index + 1); };
    std::size_t at = 0;
    for (int mates = 0; at < lines.size() && mates < 2; ++at) {
        if (lines[at].rfind("MATE", 0) == 0) ++mates;
    }
    while (at < lines.size()) {
        const std::size_t header = at;
        const record_io::IntFieldResult code = record_io::read_int_field(columns_of(lines[header], 6, 10));
        if (!code || code.value != 9) {
            if (code && code.value == 3) {
                at += 3;
                continue;
            }
            return;
        }
        const std::size_t count_line = header + 3;
        if (count_line >= lines.size()) return;
        const record_io::IntFieldResult count = record_io::read_int_field(columns_of(lines[count_line], 41, 45));
        if (!count) return;
        const std::string count_text = std::to_string(count.value);
        const std::string after = columns_of(lines[count_line], 46, 46);
        if (std::isdigit(static_cast<unsigned char>(after[0])) != 0 && columns_of(lines[count_line], 45, 45) != " ") {
            problems.push_back(line_name(count_line) + ": the entry count of the code-9 section at line " +
                               std::to_string(header + 1) + " reads as " + count_text +
                               " from columns 41-45, and column 46 holds a digit too (a count written one column "
                               "to the right?): casegen reads " + std::to_string(count.value + 1) +
                               " data lines and takes the lines after them for section headers, without a report");
        }
        const std::size_t first_data = count_line + 1;
        const std::size_t next = first_data + static_cast<std::size_t>(std::max(0, count.value + 1));
        if (next >= lines.size()) return;
        const record_io::IntFieldResult next_code = record_io::read_int_field(columns_of(lines[next], 6, 10));
        const std::vector<std::size_t> data_points = points_of(lines[first_data]);
        if ((!next_code || !is_chain_code(next_code.value)) && !data_points.empty() &&
            points_of(lines[next]) == data_points) {
            problems.push_back(line_name(next) + ": read as a section header after the " +
                               std::to_string(count.value + 1) + " data lines of the code-9 section at line " +
                               std::to_string(header + 1) + ", but it looks like one of its data lines: the entry "
                               "count " + count_text + " (line " + std::to_string(count_line + 1) +
                               ", columns 41-45) leaves it and what follows unread as data, without a report");
        }
        at = next;
    }
}

// The lines of each template, for the templates that can be read.
struct TemplateLines {
    const TemplateFile* file;
    Lines lines;
};

std::vector<TemplateLines> template_problems(std::vector<std::string>& problems) {
    std::vector<TemplateLines> read;
    for (const TemplateFile& file : templates) {
        const std::string name = file.name;
        const std::string when_empty = file.when_empty != nullptr ? file.when_empty : end_of_file_stop();
        const FileKind kind = kind_of(file.name);
        if (kind == FileKind::missing) {
            problems.push_back(name + ": missing (casegen makes it as an empty file, then " + when_empty + ")");
            continue;
        }
        if (kind == FileKind::folder) {
            problems.push_back(name + ": a folder, not a file");
            continue;
        }
        // One line past the store, to tell a template that fills it from one that does not fit.
        TemplateLines lines{&file, read_lines(file.name, template_line_limit + 1)};
        if (lines.lines.size() > template_line_limit) {
            problems.push_back(long_template_text(file));
            lines.lines.keep_first(template_line_limit);
        }
        if (lines.lines.empty()) problems.push_back(name + ": empty (casegen " + when_empty + ")");
        for (std::size_t i = 0; i < lines.lines.size(); ++i) {
            if (const auto what = long_line_text(lines.lines[i], "casegen reads columns 1-80 and cuts the rest")) {
                problems.push_back(name + " line " + std::to_string(i + 1) + ": " + *what);
            }
        }
        if (name == solver_template_name) count_line_problems(lines.lines, problems);
        read.push_back(std::move(lines));
    }
    return read;
}

// The first line of a template that begins with `key`, from 1, or 0.
int first_keyed_line(const std::vector<TemplateLines>& read, const char* name, std::string_view key) {
    for (const TemplateLines& each : read) {
        if (std::string_view(each.file->name) != name) continue;
        for (std::size_t i = 0; i < each.lines.size(); ++i) {
            if (each.lines[i].substr(0, key.size()) == key) return static_cast<int>(i) + 1;
        }
    }
    return 0;
}

// casegen puts header line 2 after each "set EX" line of the batch template
// and header line 1 after each " 13 =" line of the file list template, in
// fields as wide as the header line: a blank header line gives a field of
// no width, and casegen stops at the first such line of the first case.
void blank_header_problems(const CaseList& case_list, const std::vector<TemplateLines>& read,
                           std::vector<LineProblem>& problems) {
    if (case_list.cases.empty()) return;
    struct KeyedHeader {
        int line;
        const cases::Line& text;
        const char* template_name;
        std::string_view key;
    };
    const KeyedHeader headers[] = {
        {1, case_list.header.header_line_1, file_list_template_name, " 13 ="},
        {2, case_list.header.header_line_2, batch_template_name, "set EX"},
    };
    for (const KeyedHeader& header : headers) {
        if (cases::last_nonblank(header.text.view()) != 0) continue;
        const int keyed = first_keyed_line(read, header.template_name, header.key);
        if (keyed == 0) continue;
        problems.push_back({header.line, "header line " + std::to_string(header.line) + " is blank, but " +
                                             header.template_name + " line " + std::to_string(keyed) + " takes it after " +
                                             in_quotes(header.key) + " (casegen stops with " +
                                             record_io::report_line(Report::invalid_width) + ")"});
    }
}

// ---------------------------------------------------------------------------
// The case folders and the files casegen writes into them

// A case whose folder and files are worth looking at: named, not the study
// folder, and not sharing its folder with an earlier case (whose problems
// are the folder's).
std::vector<const Case*> cases_with_own_folder(const CaseList& case_list) {
    std::vector<const Case*> own;
    for (const Case& entry : case_list.cases) {
        if (!entry.named() || names_study_folder(entry)) continue;
        const bool shared = std::any_of(own.begin(), own.end(), [&](const Case* earlier) { return earlier->folder == entry.folder; });
        if (!shared) own.push_back(&entry);
    }
    return own;
}

// A problem of one case's folder or files, of a kind that many cases
// often share (casegen not run, or not run since a template changed).
struct CaseProblem {
    std::string text;
    const Case* entry = nullptr;
    std::string kind;    // "case folders missing", "case files older than ff.d", ...
    std::string advice;  // what to do about all of them
};

// What the file system knows a folder by, whatever name leads to it: two
// names of one folder (a link to it) give the same.
using FolderIdentity = std::pair<std::uint64_t, std::uint64_t>;  // device, file

std::optional<FolderIdentity> identity_of(const fs::path& folder) {
    const files::FileStamp stamp = files::stamp_of(folder);
    // A file system that numbers no files tells no folders apart.
    if (!stamp.exists || stamp.identity == 0) return std::nullopt;
    return FolderIdentity{stamp.device, stamp.identity};
}

// "25: case 2, label "0.25": the same folder as 10, ...": a case folder that
// is the study folder (`first` null) or an earlier case's under another name.
std::string same_folder_text(const Case& entry, const Case* first) {
    const std::string head = entry.folder.string() + ": " + case_text(entry) + ": ";
    if (first == nullptr) {
        return head + "the study folder itself (a link?); casegen writes this case's batch and file list over its "
                      "templates " + batch_template_name + " and " + file_list_template_name;
    }
    const std::string first_case = "case " + std::to_string(first->number);
    return head + "the same folder as " + first->folder.string() + ", the folder of " + case_text(*first) +
           " (a link?); casegen writes this case's " + batch_template_name + " and " + file_list_template_name +
           " over " + first_case + "'s, so " + first_case + "'s solver runs this case's input, without a report";
}

// Before prepare, a missing folder is one it makes; a file in its place
// stays a problem. Returns the cases whose folder no other case and not the
// study shares, by what the file system knows it by: those whose files are
// worth looking at.
std::vector<const Case*> folder_problems(const std::vector<const Case*>& own, bool before_prepare,
                                         std::vector<CaseProblem>& problems) {
    std::vector<const Case*> apart;
    std::map<FolderIdentity, const Case*> first_of;  // null: the study folder
    if (const auto study_folder = identity_of(".")) first_of.emplace(*study_folder, nullptr);
    for (const Case* entry : own) {
        const FileKind kind = kind_of(entry->folder);
        if (kind == FileKind::folder) {
            const std::optional<FolderIdentity> identity = identity_of(entry->folder);
            const auto first = identity ? first_of.find(*identity) : first_of.end();
            if (first != first_of.end()) {
                problems.push_back({same_folder_text(*entry, first->second), entry, "", ""});
                continue;
            }
            if (identity) first_of.emplace(*identity, entry);
            apart.push_back(entry);
            continue;
        }
        apart.push_back(entry);
        if (before_prepare && kind == FileKind::missing) continue;
        if (kind == FileKind::missing) {
            problems.push_back({entry->folder.string() + ": " + case_text(*entry) +
                                    ": the case folder is missing (dirgen's folder batch makes it)",
                                entry, "case folders missing", "run dirgen's folder batch (or study prepare)"});
        } else {
            problems.push_back({entry->folder.string() + ": " + case_text(*entry) + ": a file, not the case folder",
                                entry, "", ""});
        }
    }
    return apart;
}

// The problems as lines: more than three of one kind as one line, unless
// `every_one`; in the order found, each group where its first one was.
void add_grouped(const std::vector<CaseProblem>& found, bool every_one, std::vector<std::string>& problems) {
    std::map<std::string, std::size_t> counts;
    for (const CaseProblem& problem : found) ++counts[problem.kind];
    std::set<std::string> said;
    for (const CaseProblem& problem : found) {
        const std::size_t count = counts[problem.kind];
        if (every_one || problem.kind.empty() || count <= 3) {
            problems.push_back(problem.text);
        } else if (said.insert(problem.kind).second) {
            problems.push_back(std::to_string(count) + " " + problem.kind + ", from case " +
                               std::to_string(problem.entry->number) + " (" + problem.entry->label_text() +
                               "): " + problem.advice + " (study check --verbose lists each)");
        }
    }
}

std::optional<fs::file_time_type> write_time(const fs::path& path) {
    std::error_code error;
    const fs::file_time_type time = fs::last_write_time(path, error);
    if (error) return std::nullopt;
    return time;
}

// The write times of a case file's two sources, its template and the case
// list: the same for every case, so looked at once.
struct SourceTimes {
    const char* template_name;
    std::optional<fs::file_time_type> template_time;
    std::optional<fs::file_time_type> case_list_time;
};

// "ff.d and re-re.d": the sources of a case file that changed after it.
std::string newer_sources(const fs::path& file, const SourceTimes& sources) {
    const std::optional<fs::file_time_type> file_time = write_time(file);
    std::string newer;
    const std::pair<const char*, const std::optional<fs::file_time_type>&> each_source[] = {
        {sources.template_name, sources.template_time}, {case_list_name, sources.case_list_time}};
    for (const auto& [source, source_time] : each_source) {
        if (!file_time || !source_time || *source_time <= *file_time) continue;
        newer += (newer.empty() ? "" : " and ") + std::string(source);
    }
    return newer;
}

// The record of the last prepare, read when a case file is first found
// older than its sources: where its sources are the study's files now, a
// case file it holds by content is casegen's file of them, whatever the
// times say (a copy of the study that lost them).
class PreparedFiles {
public:
    bool hold(const Case& entry, const char* template_name, const fs::path& file) {
        if (!read_) {
            read_ = true;
            record_ = PreparedRecord::read();
            if (record_ && !record_->sources_unchanged()) record_.reset();
        }
        return record_ && record_->holds(entry.number, template_name, file);
    }

private:
    bool read_ = false;
    std::optional<PreparedRecord> record_;
};

void case_file_problems(const std::vector<const Case*>& own, std::vector<CaseProblem>& problems) {
    PreparedFiles prepared;
    std::vector<SourceTimes> sources;
    for (const CaseFileOfTemplate& each : case_files_of_templates) {
        sources.push_back({each.template_name, write_time(each.template_name), write_time(case_list_name)});
    }
    for (const Case* entry : own) {
        if (kind_of(entry->folder) != FileKind::folder) continue;
        for (std::size_t which = 0; which < std::size(case_files_of_templates); ++which) {
            const CaseFileOfTemplate& each = case_files_of_templates[which];
            const fs::path& file = entry->*each.file;
            const std::string head = file.string() + ": " + case_text(*entry) + ": ";
            if (kind_of(file) != FileKind::file) {
                problems.push_back({head + "missing (casegen has not run)", entry, "case files missing",
                                    "run casegen (or study prepare)"});
                continue;
            }
            const std::string newer = newer_sources(file, sources[which]);
            if (newer.empty() || prepared.hold(*entry, each.template_name, file)) continue;
            const bool both = newer.find(" and ") != std::string::npos;
            problems.push_back({head + "older than " + newer + " (casegen has not run since " +
                                    (both ? "they" : "it") + " changed)",
                                entry, "case files older than " + newer, "run casegen (or study prepare) again"});
        }
    }
}

}  // namespace

namespace {

std::vector<std::string> problems_of(const CaseList& case_list, bool before_prepare, bool every_one) {
    std::vector<LineProblem> list_problems;
    for (const CaseListFault& fault : case_list.faults) {
        // A fault of a label line belongs to its case; one of the count or the end of the file does not.
        const bool of_label = fault.case_number > 0 && fault.line > 3;
        const std::string head =
            of_label ? case_text(case_list.cases[static_cast<std::size_t>(fault.case_number - 1)]) + ": " : std::string();
        list_problems.push_back({fault.line, head + fault.what + " (" + fault.consequence + ")"});
    }
    header_problems(list_problems);
    count_problems(case_list, list_problems);
    clash_problems(case_list, list_problems);
    study_folder_stem_problems(case_list, list_problems);
    stem_blank_problems(case_list, list_problems);

    std::vector<std::string> template_list;
    const std::vector<TemplateLines> read = template_problems(template_list);
    blank_header_problems(case_list, read, list_problems);

    // The case list from its top down; what one line has, in the order found.
    std::stable_sort(list_problems.begin(), list_problems.end(),
                     [](const LineProblem& a, const LineProblem& b) { return a.line < b.line; });
    std::vector<std::string> problems;
    for (const LineProblem& problem : list_problems) problems.push_back(case_list_line(problem.line, problem.text));

    std::vector<CaseProblem> folders;
    const std::vector<const Case*> apart = folder_problems(cases_with_own_folder(case_list), before_prepare, folders);
    add_grouped(folders, every_one, problems);
    problems.insert(problems.end(), template_list.begin(), template_list.end());
    if (!before_prepare) {
        std::vector<CaseProblem> files;
        case_file_problems(apart, files);
        add_grouped(files, every_one, problems);
    }
    return problems;
}

}  // namespace

std::vector<std::string> find_problems(const CaseList& case_list, bool every_one) {
    return problems_of(case_list, false, every_one);
}

std::vector<std::string> find_problems_before_prepare(const CaseList& case_list) {
    return problems_of(case_list, true, true);
}

bool usable(const std::optional<CaseList>& case_list) {
    const std::optional<CaseListTrouble> trouble = case_list_trouble(case_list);
    if (!trouble) return true;
    if (trouble->report_line) std::cout << *trouble->report_line << '\n';
    std::cerr << "study: " << trouble->reason << '\n';
    return false;
}

bool passes_check(const CaseList& case_list, const std::string& command) {
    const std::vector<std::string> problems = find_problems(case_list);
    for (const std::string& problem : problems) std::cerr << problem << '\n';
    if (problems.empty()) return true;
    std::cerr << "study " << command << ": " << (command == "submit" ? "submitted" : "started")
              << " nothing, for the problems above\n";
    return false;
}

}  // namespace study
