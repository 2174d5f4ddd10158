/*
 * Works out what a run of casegen, tabconv or dirgen would leave in a study folder and print,
 * without starting the program. Each predict function replays its program's steps on a Run, which
 * holds a copy of the files, the open units and the console; read_case_list is the first step of
 * all three. A failing step throws Stop and an undecidable one throws Lost, and predicted turns
 * either into a Prediction of the state reached so far, so the order of opens, reads, writes and
 * echoes is part of the result. capture_folder and lay_out_folder carry a Folder from and to the
 * disk.
 */
#include "tests/property/study_model.h"

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "tests/support/line_rules.h"
#include "tests/support/numeric_fields.h"
#include "tests/support/study_names.h"

namespace study_property {

namespace {

using study_support::record_limit;
// Two limits in casegen use this: keep stops the run at a line beyond it, while read_template just
// ends its reading there.
constexpr std::int32_t line_store_size = 20000;

// These texts are output as well as names for failures: Run::stopped puts the thrown one in the
// report and prints it as the last console line, so a change of wording changes both.
const std::string end_of_file = "*ERR* IO-09 system file error - end of file";
const std::string no_such_file = "*ERR* IO-09 system file error - No such file or directory";
const std::string bad_character = "*ERR* IO-07 bad character in input field";
const std::string real_range =
    "*ERR* IO-38 range exceeded converting character data to floating-point";
const std::string internal_file_full = "*ERR* IO-12 internal file is full";
const std::string record_too_large =
    "*ERR* IO-27 formatted record or format edit descriptor is too large for record size";
const std::string invalid_repeat = "*ERR* FM-07 invalid repeat specification";
const std::string invalid_width = "*ERR* FM-15 invalid field width specification";
const std::string too_many_lines =
    "*ERR* IO-41 too many lines for the line store - ff.d needs more than 20000";

// casegen's progress messages.
std::string message(std::size_t number) {
    // Messages count from 1 and the table from 0. A number outside the table makes at() throw
    // std::out_of_range, which predicted does not catch.
    return std::string(study_support::progress_messages.at(number - 1));
}

const std::string folder_batch(study_support::folder_batch_name);
const std::string copy_batch(study_support::copy_batch_name);

// The run stops with this report.
struct Stop {
    std::string report;
};
// The model cannot follow the run any further.
struct Lost {};

// `text` cut or padded with blanks to `width`.
std::string fit(std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
}

// Text wider than the field comes back whole, not cut: 7 in width 5 gives four blanks and the
// digit, 123456 keeps its six digits.
std::string right(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// Counts columns from 1 and looks no further than column 80, so the result is also the trimmed
// length: "ff25.32   " gives 7, a blank text 0.
std::size_t last_nonblank(const std::string& text) {
    const auto last = text.substr(0, 80).find_last_not_of(' ');
    return last == std::string::npos ? 0 : last + 1;
}

// The records of a text file, by the line rules (tests/support).
std::vector<std::string> records_of(std::string_view file) {
    // The views point into the file's bytes, which Run::write may clear while the unit is still
    // open. Copying them into strings keeps the records of an open unit as they were.
    const std::vector<std::string_view> views = study_support::records_of(file);
    return {views.begin(), views.end()};
}

// Columns first .. first+width-1 of a record read for formatted input.
std::string columns(const std::string& record, std::size_t first, std::size_t width) {
    // Padding first lets a short record read as blanks and keeps substr in range: columns 1 to 5
    // of "12" are "12" and three blanks.
    return fit(record, record_limit).substr(first - 1, width);
}

// An I field (tests/support); the fields read here have at most five
// columns, so a reading fails only on a bad character.
std::int32_t int_field(const std::string& field) {
    const study_support::IntReading reading = study_support::read_i_field(field);
    if (reading.error != study_support::FieldError::none) throw Stop{bad_character};
    return reading.value;
}

std::string int_text(std::int32_t value, std::size_t width) {
    return right(std::to_string(value), width);
}

// Judges a case label as an F10.0 field: reads, fails, or the model does
// not know.
void check_case_value(const std::string& label) {
    const std::string allowed = "0123456789 .+-EeDdQq";
    if (label.find_first_not_of(allowed) != std::string::npos) throw Stop{bad_character};
    std::size_t pos = label.find_first_not_of(' ');
    if (pos == std::string::npos) return;  // 0.0
    // The leading sign goes first, so that a sign still found in the rest can only belong to an
    // exponent.
    if (label[pos] == '+' || label[pos] == '-') ++pos;
    const std::string rest = label.substr(pos);
    if (rest.find_first_of("+-EeDdQq") == std::string::npos) {
        // Digits, blanks and points: a second point fails; no digit reads as
        // 0.0 when a blank stands in the mantissa.
        if (std::count(rest.begin(), rest.end(), '.') > 1) throw Stop{bad_character};
        // Labels carry their trailing blanks, so a lone point in column 1 passes as 0.0. With the
        // point in column 10 no blank follows it, and the run stops.
        if (rest.find_first_of("0123456789") == std::string::npos &&
            rest.find(' ') == std::string::npos) {
            throw Stop{bad_character};
        }
        return;  // at most ten digits: far inside the range
    }
    // One written form with an exponent: digits and a point, a letter, an
    // optional sign, digits, then blanks only.
    const auto trimmed_end = rest.find_last_not_of(' ');
    const std::string number = rest.substr(0, trimmed_end + 1);
    const auto letter = number.find_first_of("EeDdQq");
    // With the trailing blanks gone, a blank left here is an embedded one. "1 E3", "E5" and "1-5"
    // are all given up as Lost rather than guessed.
    if (letter == std::string::npos || letter == 0 || number.find(' ') != std::string::npos) {
        throw Lost{};
    }
    const std::string mantissa = number.substr(0, letter);
    std::string exponent = number.substr(letter + 1);
    // The sign is dropped from this copy for the digit check alone; the conversion below takes the
    // exponent from number, sign included.
    if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) exponent.erase(0, 1);
    if (exponent.empty() || mantissa.find_first_not_of("0123456789.") != std::string::npos ||
        exponent.find_first_not_of("0123456789") != std::string::npos ||
        std::count(mantissa.begin(), mantissa.end(), '.') > 1 ||
        mantissa.find_first_of("0123456789") == std::string::npos) {
        throw Lost{};
    }
    // strtod does not know the letters D and Q, so the letter is replaced by e: "2D-3" is
    // converted as "2e-3".
    const double magnitude =
        std::strtod((mantissa + "e" + number.substr(letter + 1)).c_str(), nullptr);
    const bool e_exponent = number[letter] == 'E' || number[letter] == 'e';
    // The limit is that of single precision and applies to E exponents: 1E39 stops the run, 1D39
    // does not. A value too large for double becomes infinity and still compares as greater.
    if (e_exponent && magnitude > FLT_MAX) throw Stop{real_range};
}

// The case stem: label columns 3 to its last non-blank column.
std::string stem_of(const std::string& label) {
    // "0.25" has length 4 and gives the stem "25"; "12" gives an empty stem, which casegen and
    // dirgen reject and tabconv accepts.
    const std::size_t length = last_nonblank(label);
    return length <= 2 ? std::string() : label.substr(2, length - 2);
}

// A name without a slash gives an empty parent, which Run::open takes as the study folder itself
// and does not look up.
std::string parent_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// One program run in the model: its units, its files and its console.
class Run {
public:
    // The folder is held by reference and must outlive the Run. The files are copied, so the
    // caller's study stays unchanged.
    explicit Run(const Folder& folder) : folder_(folder), files_(folder.files) {}

    // Opening a missing file creates it empty, even if it is then only read, so it appears in the
    // prediction. A missing parent folder stops the run before that. The records are those of the
    // moment of opening, and opening a unit again starts it afresh.
    void open(int unit, const std::string& name) {
        const std::string path = path_of(name);
        const std::string parent = parent_of(path);
        if (!parent.empty() && folder_.folders.count(parent) == 0) throw Stop{no_such_file};
        if (files_.count(path) == 0) files_[path] = "";
        units_[unit] = Unit{path, records_of(files_[path]), 0, false};
    }

    // The next record; false at the end of the file when `want_end`.
    bool read(int unit, std::string& record, bool want_end = false) {
        // The unit must be open, or at() throws. At the end of the file the caller's record keeps
        // its former text.
        Unit& u = units_.at(unit);
        if (u.next == u.records.size()) {
            if (!want_end) throw Stop{end_of_file};
            return false;
        }
        record = u.records[u.next++];
        return true;
    }

    // A record whose bytes the model knows.
    void write(int unit, const std::string& record) {
        Unit& u = units_.at(unit);
        // The flag belongs to the opening, not to the file: if two cases share a stem, the second
        // replaces the first one's output instead of adding to it. A file opened but given no
        // record keeps its old bytes.
        if (!u.written) files_[u.path].clear();  // the first record takes the old content's place
        u.written = true;
        files_[u.path] += record + "\r\n";
    }

    // Records whose bytes the model does not work out.
    void write_unknown(int unit) {
        // The empty record stands for real content, and the path then stays out of the predicted
        // files for the rest of the run.
        write(unit, "");
        unknown_.insert(units_.at(unit).path);
    }

    // Drops the read position and the written flag; the bytes stay in files_.
    void close(int unit) { units_.erase(unit); }

    void say(const std::string& record) { console_ += record + "\r\n"; }

    Prediction stopped(const std::string& report) {
        Prediction prediction = finish();
        prediction.report = report;
        prediction.console += report + "\r\n";
        return prediction;
    }

    // The files and console here are those reached when the model gave up; exact tells the caller
    // that the run may have gone further.
    Prediction lost() {
        Prediction prediction = finish();
        prediction.exact = false;
        return prediction;
    }

    // Files the run did not touch are included with their original bytes; those with unknown
    // content are left out.
    Prediction finish() {
        Prediction prediction;
        prediction.console = console_;
        for (const auto& [path, bytes] : files_) {
            if (unknown_.count(path) == 0) prediction.files[path] = bytes;
        }
        return prediction;
    }

private:
    struct Unit {
        std::string path;
        std::vector<std::string> records;
        std::size_t next = 0;
        bool written = false;
    };

    const Folder& folder_;
    Files files_;
    std::map<int, Unit> units_;
    std::set<std::string> unknown_;
    std::string console_;
};

struct Case {
    std::string label;  // 10 columns
    std::string stem;
};

// Chooses the accepted label lengths and the console echo in read_case_list.
enum class Program { casegen, tabconv, dirgen };

struct CaseList {
    std::string header_1;  // 80 columns
    std::string header_2;
    // Read from two columns, so it may be zero or negative; the list then has no cases.
    std::int32_t count = 0;
    std::vector<Case> cases;
};

std::string name20(const std::string& text) { return fit(text, 20); }

// Part of every program: the case list on unit 9, with each program's names
// and echo.
CaseList read_case_list(Run& run, Program program) {
    // The headers are echoed after the count has been read, and a case after its label has passed.
    // A bad count therefore stops the run with no echo, and a bad label leaves the echoes of the
    // cases before it.
    CaseList list;
    run.open(9, "re-re.d");
    std::string record;
    run.read(9, record);
    list.header_1 = fit(record, 80);
    run.read(9, record);
    list.header_2 = fit(record, 80);
    run.read(9, record);
    list.count = int_field(columns(record, 1, 2));
    if (program == Program::tabconv) {
        run.say(list.header_1);
        run.say(list.header_2);
        run.say(int_text(list.count, 12));
    } else if (program == Program::dirgen) {
        run.say(list.header_1.substr(0, 40));
        run.say(list.header_2.substr(0, 40));
        run.say(int_text(list.count, 12));
    }
    for (std::int32_t index = 1; index <= list.count; ++index) {
        run.read(9, record);
        Case item{columns(record, 1, 10), {}};
        // Length is judged before value, which decides the report for a label wrong in both ways.
        // casegen takes 3 to 8 columns, so its stems have 1 to 6; the other two need at least 2.
        const std::size_t length = last_nonblank(item.label);
        if (program == Program::casegen) {
            if (length <= 2) throw Stop{invalid_repeat};
            if (length >= 9) throw Stop{record_too_large};
        } else if (length <= 1) {
            throw Stop{internal_file_full};
        }
        item.stem = stem_of(item.label);
        check_case_value(item.label);
        const std::string& s = item.stem;
        const std::string echo_label = "  " + item.label;
        if (program == Program::tabconv) {
            const std::string batch = name20("ff" + s + ".bat");
            // The number has one column: case 3 with stem 25 shows "3ff25.bat", case 10 and later
            // show "*ff25.bat".
            const std::string number = index < 10 ? std::to_string(index) : "*";
            const std::string numbered = name20(number + batch.substr(0, 18));
            run.say(echo_label + name20("ff" + s + ".d").substr(0, 12) +
                    name20(s + "\\").substr(0, 12) + name20("ff" + s + ".32").substr(0, 12) +
                    numbered.substr(0, 12));
        } else if (program == Program::dirgen) {
            run.say(echo_label + name20("ff" + s + ".d").substr(0, 12) +
                    name20(s + "\\").substr(0, 12) + name20("ff" + s + ".32").substr(0, 12));
        }
        list.cases.push_back(item);
    }
    run.close(9);
    return list;
}

// The labels the case list holds, whether or not a run gets to them.
std::vector<std::string> listed_stems(const Folder& folder) {
    std::vector<std::string> stems;
    const auto found = folder.files.find("re-re.d");
    if (found == folder.files.end()) return stems;
    const std::vector<std::string> records = records_of(found->second);
    if (records.size() < 3) return stems;
    std::int32_t count = 0;
    try {
        count = int_field(columns(records[2], 1, 2));
    } catch (const Stop&) {
        // A run stops at the same unreadable count, before it reaches any case file.
        return stems;
    }
    // Labels start at the fourth record. A count of 5 in a file of four records gives one stem,
    // and the labels are not checked here.
    for (std::int32_t i = 0; i < count && 3 + static_cast<std::size_t>(i) < records.size(); ++i) {
        stems.push_back(stem_of(columns(records[3 + static_cast<std::size_t>(i)], 1, 10)));
    }
    return stems;
}

// Takes the run by reference, so what the body did before throwing is kept. Exceptions other than
// Stop and Lost pass through to the caller.
template <typename Body>
Prediction predicted(Run& run, Body body) {
    try {
        body();
    } catch (const Stop& stop) {
        return run.stopped(stop.report);
    } catch (const Lost&) {
        return run.lost();
    }
    return run.finish();
}

// The tail of a result table's name, as tabconv makes it.
std::string csv_name_of(const std::string& result10) {
    // "ff25.32   " becomes "ff25_32.csv". The result name has already been cut to 10 columns, so
    // stem 234567 gives "ff234567.3" and then "ff234567_3.csv".
    const std::size_t length = last_nonblank(result10);
    std::string name = result10.substr(0, length);
    std::replace(name.begin(), name.end(), '.', '_');
    return name + ".csv";
}

}  // namespace

// Brings a blank-padded name with backslashes to the form of the Folder keys: "25\ff25.d  "
// becomes "25/ff25.d". Inner blanks stay, and a blank name gives an empty path.
std::string path_of(const std::string& name) {
    const auto first = name.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    std::string path = name.substr(first, name.find_last_not_of(' ') - first + 1);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

Prediction predict_dirgen(const Folder& folder) {
    Run run(folder);
    Prediction prediction = predicted(run, [&] {
        const CaseList list = read_case_list(run, Program::dirgen);
        // Both batch files get their two opening lines before any case is handled, so a stop at
        // the first case still replaces their old content.
        for (const int unit : {13, 15}) {
            run.open(unit, unit == 13 ? folder_batch : copy_batch);
            run.write(unit, "@echo off");
            run.write(unit, "@rem ZUNO BAT file");
        }
        for (const Case& item : list.cases) {
            // A two-column label such as "12" passes read_case_list and ends here. Testing before
            // both writes keeps the two files at the same case.
            if (item.stem.empty()) throw Stop{invalid_width};
            run.write(13, "@mkdir " + item.stem);
            run.write(15, "@copy " + item.stem + "\\ff" + item.stem + ".32");
        }
        run.close(13);
        run.close(15);
    });
    // Set after the run, so it holds for stopped and lost runs too. The case list is named because
    // opening it creates it when it is missing.
    prediction.may_change = {"re-re.d", folder_batch, copy_batch};
    return prediction;
}

Prediction predict_tabconv(const Folder& folder) {
    Run run(folder);
    Prediction prediction = predicted(run, [&] {
        const CaseList list = read_case_list(run, Program::tabconv);
        for (const Case& item : list.cases) {
            const std::string result10 = fit("ff" + item.stem + ".32", 10);
            // Both files are opened before the title is read. A missing result table is thus
            // created empty, the read stops the run, and an old table under the second name keeps
            // its bytes.
            run.open(11, result10);
            run.open(12, csv_name_of(result10));
            std::string title;
            run.read(11, title);
            title = fit(title, 80);
            // The title is written before its row count is judged, so a bad count leaves a table
            // holding just the title.
            run.write(12, title);
            const std::int32_t rows = int_field(title.substr(0, 5));
            for (std::int32_t row = 1; row <= rows; ++row) {
                std::string line;
                run.read(11, line);
                const std::int32_t number = int_field(columns(line, 1, 5));
                // The row number is read and printed anew in five columns; the two fields after it
                // pass as text, unchecked, and are blank where the line is short.
                run.write(12, int_text(number, 5) + "," + columns(line, 6, 10) + "," +
                                  columns(line, 16, 10));
            }
            run.close(11);
            run.close(12);
        }
    });
    prediction.may_change = {"re-re.d"};
    // The result tables are inputs, yet opening can create them, so both names of each listed case
    // belong here.
    for (const std::string& stem : listed_stems(folder)) {
        const std::string result10 = fit("ff" + stem + ".32", 10);
        prediction.may_change.insert(path_of(result10));
        prediction.may_change.insert(path_of(csv_name_of(result10)));
    }
    return prediction;
}

Prediction predict_casegen(const Folder& folder) {
    Run run(folder);
    Prediction prediction = predicted(run, [&] {
        const CaseList list = read_case_list(run, Program::casegen);
        // Only the number of kept lines affects the prediction, through the limit in keep; the
        // case files made from the template are marked unknown.
        std::vector<std::string> store;
        auto keep = [&store](const std::string& record) {
            if (static_cast<std::int32_t>(store.size()) == line_store_size)
                throw Stop{too_many_lines};
            store.push_back(fit(record, 80));
        };

        // The template scan.
        run.say(message(1));
        run.open(7, "ff.d");
        run.open(66, "work.txt");
        std::string record;
        int material_lines = 0;
        // Runs through the second record with MATE in columns 1 to 4. A template with fewer stops
        // at its end, but one that fills the store first reports too many lines, since the store
        // is tested before the read.
        while (material_lines < 2) {
            if (static_cast<std::int32_t>(store.size()) == line_store_size)
                throw Stop{too_many_lines};
            run.read(7, record);
            keep(record);
            if (record.substr(0, 4) == "MATE") ++material_lines;
        }
        // Records taken this way are stored but not copied to work.txt, unlike those read and
        // written in the open below.
        auto read_and_keep = [&] {
            run.read(7, record);
            keep(record);
        };
        for (bool chain = true; chain;) {
            run.read(7, record);
            run.write(66, fit(record, 80));
            keep(record);
            // Columns 6 to 10 of a section's first record decide how many records follow it.
            // Sections 3 and 9 lead on to another section; the others end the chain, and the rest
            // of the template is then stored unexamined.
            switch (int_field(columns(record, 6, 5))) {
                case 3:
                    read_and_keep();
                    read_and_keep();
                    break;
                case 9: {
                    run.read(7, record);
                    run.write(66, fit(record, 80));
                    keep(record);
                    read_and_keep();
                    read_and_keep();
                    // record is now the fourth of the section. A 3 in columns 41 to 45 gives 4
                    // data lines, written as a count line and then copied; a count of -1 gives
                    // none.
                    const std::int32_t data_lines = int_field(columns(record, 41, 5)) + 1;
                    run.write(66, "*******" + int_text(data_lines, 12));
                    for (std::int32_t j = 1; j <= data_lines; ++j) {
                        run.read(7, record);
                        run.write(66, fit(record, 80));
                        keep(record);
                    }
                    break;
                }
                case 7:
                    read_and_keep();
                    chain = false;
                    break;
                case 4:
                    read_and_keep();
                    read_and_keep();
                    chain = false;
                    break;
                default: chain = false; break;
            }
        }
        while (run.read(7, record, true)) keep(record);
        run.close(7);

        // Per-case input files: the stored template, every line.
        run.say(message(2));
        for (const Case& item : list.cases) {
            // The case folder must exist already. If it is missing the run stops here, with the
            // files of earlier cases already replaced.
            run.open(11, item.stem + "\\ff" + item.stem + ".d");
            run.write_unknown(11);
            run.close(11);
        }

        // A template read whole, then one copy per case.
        auto read_template = [&](int unit, const std::string& name) {
            // A missing template is created empty and gives no lines; copies then opens each
            // target without writing, so old targets stay as they were.
            run.open(unit, name);
            std::vector<std::string> lines;
            while (static_cast<std::int32_t>(lines.size()) < line_store_size &&
                   run.read(unit, record, true)) {
                lines.push_back(fit(record, 80));
            }
            run.close(unit);
            return lines;
        };
        auto copies = [&](const std::vector<std::string>& lines, const std::string& file_name,
                          auto fails) {
            for (const Case& item : list.cases) {
                run.open(11, item.stem + file_name);
                for (const std::string& line : lines) {
                    // Tested before the write: if the first line fails, the target keeps its known
                    // old bytes; if a later one fails, the target is already unknown.
                    if (fails(line)) throw Stop{invalid_width};
                    run.write_unknown(11);
                }
                run.close(11);
            }
        };
        run.say(message(3));
        const std::vector<std::string> batch = read_template(7, "ff.bat");
        run.say(message(4));
        // The headers cross over: a blank second header fails the batch's "set EX" lines, a blank
        // first header the file list's " 13 =" lines.
        const bool no_header_2 = last_nonblank(list.header_2) == 0;
        copies(batch, "\\ff.bat", [&](const std::string& line) {
            return no_header_2 && line.substr(0, 6) == "set EX";
        });
        run.say(message(5));
        const std::vector<std::string> file_list = read_template(8, "ff_filelist.d");
        run.say(message(6));
        const bool no_header_1 = last_nonblank(list.header_1) == 0;
        copies(file_list, "\\ff_filelist.d", [&](const std::string& line) {
            return no_header_1 && line.substr(0, 5) == " 13 =";
        });

        // The group driver batch.
        run.say(message(7));
        run.open(12, "ff_GROUP.bat");
        run.write(12, "@echo on");
        bool first = true;
        for (const Case& item : list.cases) {
            // The first CD starts from the study folder, each later one from the previous case's
            // folder. Stems have at most 6 columns here, so "..\" and the stem fit in 10; the
            // padding blanks are part of the line.
            const std::string folder_name = first ? item.stem : "..\\" + item.stem;
            run.write(12, "CD " + fit(folder_name, 10));
            run.write(12, "call FF.bat");
            first = false;
        }
        run.close(12);
    });
    prediction.may_change = {"re-re.d", "ff.d",          "work.txt",
                             "ff.bat",  "ff_filelist.d", "ff_GROUP.bat"};
    for (const std::string& stem : listed_stems(folder)) {
        // casegen rejects a label with an empty stem before it makes any case file.
        if (stem.empty()) continue;
        prediction.may_change.insert(path_of(stem + "\\ff" + stem + ".d"));
        prediction.may_change.insert(path_of(stem + "\\ff.bat"));
        prediction.may_change.insert(path_of(stem + "\\ff_filelist.d"));
    }
    return prediction;
}

Folder capture_folder(const std::filesystem::path& root) {
    Folder folder;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        // Relative names with forward slashes are the form path_of produces, so captured and
        // predicted files can be compared by key.
        const std::string name = std::filesystem::relative(entry.path(), root).generic_string();
        if (entry.is_directory()) {
            folder.folders.insert(name);
        } else {
            // Binary mode keeps line ends and Ctrl-Z bytes as they are on disk.
            std::ifstream in(entry.path(), std::ios::binary);
            folder.files[name] = {std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
        }
    }
    return folder;
}

void lay_out_folder(const std::filesystem::path& root, const Folder& folder) {
    std::filesystem::create_directories(root);
    // Everything already under root is deleted, so root must be a folder given over to the study.
    for (const auto& entry : std::filesystem::directory_iterator(root)) {
        std::filesystem::remove_all(entry.path());
    }
    // Folders come before files because an ofstream does not create the folder it writes into.
    for (const std::string& name : folder.folders) std::filesystem::create_directories(root / name);
    for (const auto& [name, bytes] : folder.files) {
        std::ofstream(root / name, std::ios::binary) << bytes;
    }
}

}  // namespace study_property
