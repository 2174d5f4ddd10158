/*
 * Builds a whole random study in memory, as folder names and file contents, from one seed; nothing
 * is written to disk here. generate_study draws the case labels first, derives stems from them,
 * and lets the stems decide which case folders and result tables exist. Small helpers make the
 * lines of each kind of file, and joined turns them into bytes with varied line ends. One Random
 * is passed by reference through all of them, so the order and number of draws shape everything
 * that follows: an added, dropped or reordered draw gives a known seed a different study.
 */
#include "tests/property/study_generator.h"

#include <set>
#include <string>
#include <vector>

#include "tests/support/study_names.h"

namespace study_property {

// The state moves on by a fixed odd step and the result is mixed from a copy, so the mixing never
// feeds back into the sequence. Unsigned arithmetic wraps on overflow, which the method relies on,
// and the same seed gives the same numbers on every platform.
std::uint64_t Random::next() {
    // splitmix64
    state_ += 0x9e3779b97f4a7c15ULL;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// Gives 0 to n - 1. n must be above zero: zero would divide by zero, so callers with a list or
// string rule out the empty case first.
int Random::below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }

namespace {

using Lines = std::vector<std::string>;

// Text already as wide as the field comes back whole, not cut: right("12", 5) gives three blanks
// and 12, while a six-digit number would push later columns along.
std::string right(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// Pads but does not cut, so callers that need an exact width follow it with substr.
std::string padded(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// The reference points into choices, which must not be empty and must outlive the use of the
// result.
const std::string& one_of(Random& random, const std::vector<std::string>& choices) {
    return choices[static_cast<std::size_t>(random.below(static_cast<int>(choices.size())))];
}

// Leading zeros are kept, so the result is a string of exactly count columns rather than a number.
std::string digits(Random& random, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += static_cast<char>('0' + random.below(10));
    return text;
}

// Printable text, now and then a Shift_JIS character, a tab or a lone CR.
std::string text(Random& random, int longest) {
    std::string line;
    const int length = random.below(longest + 1);
    while (static_cast<int>(line.size()) < length) {
        const int pick = random.below(100);
        if (pick < 3) {
            // Adds two bytes at once, so a line can end one byte over the drawn length: with 39 of
            // 40 bytes filled it becomes 41. Callers that need fixed columns must cut.
            line += "\x83\x74";  // a two-byte character
        } else if (pick < 4) {
            line += '\t';
        } else if (pick < 5) {
            line += '\r';
        } else {
            // 95 values from the blank on cover 0x20 to 0x7e, the printable ASCII range.
            line += static_cast<char>(' ' + random.below(95));
        }
    }
    return line;
}

// A line of the kinds every file may hold: text, blank, or too long.
std::string any_line(Random& random) {
    // The limits are cumulative: 10 percent empty, 5 percent blanks alone, 3 percent of 1000 bytes
    // or more, and the remaining 82 percent ordinary text.
    const int pick = random.below(100);
    if (pick < 10) return "";
    if (pick < 15) return std::string(static_cast<std::size_t>(1 + random.below(90)), ' ');
    if (pick < 18) {
        // Drawn in a statement of its own because the operands of + may be evaluated in either
        // order, and the length below is a draw too.
        const std::string start = text(random, 40);
        return start + std::string(static_cast<std::size_t>(1000 + random.below(700)), 'L');
    }
    return text(random, 100);
}

// Joins lines in one of the ways files end their lines; now and then the
// last line has no line end, or a Ctrl-Z ends the file early.
std::string joined(Random& random, const Lines& lines, bool may_end_early = true) {
    // One style serves the whole file: below 15 LF throughout, 15 to 24 a fresh choice for each
    // line, otherwise CR LF. The choice per line is drawn in the mixed style alone, because || and
    // && stop early.
    const int style = random.below(100);
    std::string bytes;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        bytes += lines[i];
        const bool last = i + 1 == lines.size();
        if (last && random.chance(5)) break;
        const bool lf = style < 15 || (style < 25 && random.chance(50));
        bytes += lf ? "\n" : "\r\n";
    }
    // Not governed by may_end_early: a Ctrl-Z here comes after the last line and cuts nothing off.
    if (random.chance(5)) bytes += '\x1a';
    // The test for empty bytes keeps below from being called with zero. The position may be 0,
    // which puts the Ctrl-Z ahead of the whole content.
    if (may_end_early && !bytes.empty() && random.chance(3)) {
        bytes.insert(static_cast<std::size_t>(random.below(static_cast<int>(bytes.size()))), 1,
                     '\x1a');
    }
    return bytes;
}

// A case label: mostly one that every program takes, sometimes one that
// some or all of them refuse.
std::string label(Random& random) {
    // Cumulative limits again. What matters later is the first ten columns: generate_study takes
    // the stem from column 3 up to the last non-blank one.
    const int pick = random.below(100);
    if (pick < 20) return "0." + digits(random, 1 + random.below(6));
    if (pick < 32) return "1." + digits(random, 1 + random.below(6));
    if (pick < 44) return digits(random, 3 + random.below(6));
    if (pick < 52) return "  " + digits(random, 1 + random.below(6));
    if (pick < 56) return "-0." + digits(random, 1 + random.below(5));
    if (pick < 59) {
        const std::string first = digits(random, 1);
        return "0." + first + " " + digits(random, 1 + random.below(3));
    }
    if (pick < 61) return "0.  " + digits(random, 1 + random.below(3));
    if (pick < 63) return "1E" + digits(random, 1);
    if (pick < 67) return digits(random, 2);                    // an empty stem
    if (pick < 71) return digits(random, 9 + random.below(2));  // a stem of 7 or 8
    if (pick < 73) return "         5";
    if (pick < 76) return digits(random, 1);  // no stem at all
    if (pick < 78) return "";
    if (pick < 81) return "0." + digits(random, 1) + "a";
    if (pick < 83) return "1.2.3";
    if (pick < 85) return "x" + digits(random, 3);
    if (pick < 87) return random.chance(50) ? "1E39" : "-1E39";
    if (pick < 89) return "1D39";
    // Four columns of number and six blanks fill the ten columns of the label, so the trailing
    // text lies beyond them and does not enter the stem.
    if (pick < 91) return "0." + digits(random, 2) + "      trailing text";
    return "0." + digits(random, 2);
}

std::string count_field(Random& random, int count) {
    const int pick = random.below(100);
    if (pick < 70) return right(std::to_string(count), 2);
    if (pick < 78) return std::to_string(count) + " rest of line";
    if (pick < 81) return count < 10 ? "0" + std::to_string(count) : std::to_string(count);
    if (pick < 83) return count < 10 ? "+" + std::to_string(count) : std::to_string(count);
    if (pick < 86) return "-" + std::to_string(1 + random.below(9));
    if (pick < 89) return "  ";
    if (pick < 92) return "x" + std::to_string(count % 10);
    if (pick < 94) return std::to_string(count % 10) + ".";
    // A count of 12 becomes 120 and still reads as 12, but 3 becomes 30, a count larger than the
    // list that follows.
    return std::to_string(count) + "0";  // three columns: only the first two count
}

std::string header(Random& random) {
    const int pick = random.below(100);
    if (pick < 8) return "";
    if (pick < 12) return std::string(static_cast<std::size_t>(random.below(30)), ' ');
    if (pick < 17) return text(random, 20) + std::string(100, 'H');
    return text(random, 60);
}

// A section header line: its code in columns 6-10.
std::string section_header(Random& random, int code) {
    std::string field = right(std::to_string(code), 5);
    // The code moved to the left of its field, or for code 0 a blank field. The next line may
    // still replace either with a field that is no number.
    if (random.chance(15)) field = code == 0 ? "     " : padded(std::to_string(code), 5);
    if (random.chance(3)) field = "  a 1";
    // Five digits fill columns 1-5, which is what puts the field in columns 6-10.
    const std::string number = digits(random, 5);
    return number + field + text(random, 40);
}

Lines solver_template(Random& random) {
    Lines lines;
    for (int i = random.below(4); i > 0; --i) lines.push_back(any_line(random));
    lines.push_back("MATE" + text(random, 30));
    for (int i = random.below(4); i > 0; --i) lines.push_back(any_line(random));
    // The second MATE line is left out now and then, so a reader looking for the pair meets the
    // sections or the end of the file instead.
    if (random.chance(96)) lines.push_back("MATE" + text(random, 30));
    for (int sections = random.below(5); sections > 0; --sections) {
        if (random.chance(50)) {
            lines.push_back(section_header(random, 3));
            lines.push_back(any_line(random));
            lines.push_back(any_line(random));
        } else {
            lines.push_back(section_header(random, 9));
            lines.push_back(text(random, 60));
            lines.push_back(text(random, 60));
            const int picks[] = {0, 1, 2, 3, 5, -1, -3};
            const int entries = picks[random.below(7)];
            // Padded and then cut to 40, since text may run to 41 bytes; the count must stand in
            // columns 41-45.
            std::string count_line = padded(text(random, 40), 40);
            count_line =
                count_line.substr(0, 40) +
                (random.chance(3) ? std::string("  1.5") : right(std::to_string(entries), 5));
            lines.push_back(count_line);
            // One line more than the count says: 2 gives three lines, 0 gives one, and -1 or -3
            // none. When the count field was replaced by 1.5, the lines still follow the drawn
            // number.
            for (int j = 0; j <= entries; ++j) {
                lines.push_back(random.chance(30) ? "MTRX" + text(random, 50) : text(random, 70));
            }
        }
    }
    const int finals[] = {7, 4, 0, 5, 12};
    const int final_code = finals[random.below(5)];
    lines.push_back(section_header(random, final_code));
    if (final_code == 7) lines.push_back(any_line(random));
    if (final_code == 4) {
        lines.push_back(any_line(random));
        lines.push_back(any_line(random));
    }
    // Cuts the template off anywhere, even before the first MATE line. The list holds at least a
    // MATE line and a final header here, so below gets a positive number, and at least one line
    // goes.
    if (random.chance(5))
        lines.resize(static_cast<std::size_t>(random.below(static_cast<int>(lines.size()))));
    // Added after the cut, so a shortened template can still be followed by further lines, some of
    // them starting with MTRX.
    for (int i = random.below(25); i > 0; --i) {
        lines.push_back(random.chance(15) ? "MTRX" + text(random, 50) : any_line(random));
    }
    return lines;
}

// Zero to eight lines, so a key may be missing or come several times. Near keys differ from a key
// by case, column or a character, to show whether a program matches exactly.
Lines keyed_template(Random& random, const std::vector<std::string>& keys,
                     const std::vector<std::string>& near_keys) {
    Lines lines;
    for (int i = random.below(9); i > 0; --i) {
        const int pick = random.below(100);
        if (pick < 35) {
            const std::string& key = one_of(random, keys);
            lines.push_back(key + text(random, 30));
        } else if (pick < 45) {
            const std::string& near_key = one_of(random, near_keys);
            lines.push_back(near_key + text(random, 20));
        } else {
            lines.push_back(any_line(random));
        }
    }
    return lines;
}

// The ways a result table comes back from the solver; a long one is as
// long as the largest, with no row that would end its conversion early.
Lines result_table(Random& random, bool long_table) {
    // 19000 to 20999 rows for a long table, otherwise now and then 150 to 249, and usually 0 to
    // 12.
    const int rows = long_table          ? 19000 + random.below(2000)
                     : random.chance(5) ? 150 + random.below(100)
                                        : random.below(13);
    Lines lines;
    // 0 forces the well-formed title, so a long table is not stopped by its count.
    const int title = long_table ? 0 : random.below(100);
    if (title < 80) {
        lines.push_back(right(std::to_string(rows), 5) + " " + text(random, 60));
    } else if (title < 85) {
        lines.push_back(std::to_string(rows) + text(random, 10));
    } else if (title < 90) {
        lines.push_back("  3.0 bad count");
    } else if (title < 95) {
        lines.push_back("");
    } else {
        lines.push_back(right(std::to_string(rows), 5) + std::string(100, 'T'));
    }
    int present = rows;
    // The table may stop short of the count in its title; the next line can instead leave three
    // rows too many, in long tables too.
    if (!long_table && random.chance(10)) present = random.below(rows + 1);
    if (random.chance(5)) present = rows + 3;
    for (int row = 1; row <= present; ++row) {
        // Starting at 40 leaves out the kinds of row below whose fields are wrong or missing; 10
        // in 960 rows of a long table are still damaged among their values.
        const int pick = long_table ? 40 + random.below(960) : random.below(1000);
        if (pick < 8) {
            lines.push_back("  1.5" + text(random, 20));
        } else if (pick < 12) {
            lines.push_back(" 1,2 " + text(random, 20));
        } else if (pick < 30) {
            lines.push_back(right(std::to_string(row), 5));
        } else if (pick < 40) {
            lines.push_back(" 1 2 " + text(random, 30));
        } else if (pick < 50) {
            // One column short of the fields, or a CR, a tab or a Ctrl-Z
            // among them.
            std::string line = right(std::to_string(row), 5) + "    0.1250   -3.7500";
            // (In a long table only among the values: in the row number
            // they would end its conversion.)
            const int first = long_table ? 5 : 0;
            // The line has 25 columns, 5 for the row number and 10 for each value. A long table
            // draws from 5 + 0 to 5 + 19, so columns 1-5 stay intact.
            const auto at = static_cast<std::size_t>(first + random.below(static_cast<int>(line.size()) - first));
            // Three choices for a long table leave out the Ctrl-Z, which would end the file early.
            const int how = random.below(long_table ? 3 : 4);
            if (how == 0) {
                line.pop_back();
            } else {
                line[at] = how == 1 ? '\r' : how == 2 ? '\t' : '\x1a';
            }
            lines.push_back(line);
        } else {
            // One call of the generator per statement: the study must not
            // depend on the order in which a compiler evaluates operands.
            const std::string units = digits(random, 1);
            const std::string first = right(units + "." + digits(random, 4), 10);
            const std::string tens = digits(random, 2);
            const std::string second = right("-" + tens + "." + digits(random, 3), 10);
            const std::string rest = random.chance(10) ? text(random, 30) : std::string();
            lines.push_back(right(std::to_string(row), 5) + first + second + rest);
        }
    }
    return lines;
}

Lines old_lines(Random& random) {
    // At least one line, so a leftover has content that differs from an absent or empty file.
    Lines lines;
    for (int i = 1 + random.below(40); i > 0; --i) lines.push_back("old " + text(random, 30));
    return lines;
}

}  // namespace

Folder generate_study(std::uint64_t seed) {
    Random random(seed);
    Folder study;
    Files& files = study.files;

    // Now and then a study of a case or two that runs through, whose result
    // tables are long: tabconv reads their lines across the end of a
    // read-ahead.
    const bool long_study = random.chance(2);

    // The case list.
    const int cases = long_study          ? 1 + random.below(2)
                      : random.chance(5)  ? 0
                      : random.chance(85) ? 1 + random.below(6)
                                          : 7 + random.below(12);
    std::vector<std::string> labels;
    for (int i = 0; i < cases; ++i) labels.push_back(label(random));
    if (long_study || random.chance(70)) {
        // Most studies run through: labels every program takes.
        for (std::string& each : labels) {
            // Replaces the labels drawn above rather than skipping those draws; in an ordinary
            // study a few odd labels survive.
            if (long_study || random.chance(90)) each = "0." + digits(random, 1 + random.below(6));
        }
    }
    // A braced list is evaluated from left to right, so these draws have a fixed order, unlike
    // operands of +.
    Lines list = {header(random), header(random),
                  long_study ? right(std::to_string(cases), 2) : count_field(random, cases)};
    int present = cases;
    // Shortens the list alone: labels keeps the lost cases, and their folders and tables may still
    // be made.
    if (!long_study && random.chance(6)) present = random.below(cases + 1);
    for (int i = 0; i < present; ++i) list.push_back(labels[static_cast<std::size_t>(i)]);
    if (random.chance(20)) list.push_back(label(random) + " after the last case");
    if (long_study || random.chance(97)) files["re-re.d"] = joined(random, list, !long_study && random.chance(30));

    // Case folders: most of them made.
    std::set<std::string> stems;
    for (const std::string& each : labels) {
        const std::string label_10 = padded(each, 10).substr(0, 10);
        const auto last = label_10.find_last_not_of(' ');
        // A blank label has no last column, and one of two columns or fewer has no stem. For 0.125
        // last is 4, and the substr below takes three characters from index 2: 125.
        if (last == std::string::npos || last < 2) continue;
        // The set merges equal stems, such as those of 0.12 and 1.12, and its sorted order keeps
        // the draws in the loops over it repeatable.
        stems.insert(label_10.substr(2, last - 1));
    }
    for (const std::string& stem : stems) {
        const std::string folder = path_of(stem);
        if (!folder.empty() && random.chance(92)) {
            study.folders.insert(folder);
            // Placed inside the branch that records the folder, so no old batch file is listed for
            // a folder missing from the study.
            if (random.chance(15)) files[folder + "/ff.bat"] = joined(random, old_lines(random));
        }
    }

    // The templates.
    if (random.chance(95)) {
        const Lines solver = solver_template(random);
        // Drawn after the template and before joined makes its own draws; moving it would change
        // the files of known seeds.
        const bool may_end_early = random.chance(20);
        files["ff.d"] = joined(random, solver, may_end_early);
    }
    if (random.chance(92)) {
        files["ff.bat"] = joined(random, keyed_template(random, {"set EX", "set EXE=", "set EX "},
                                                        {"set Ex", " set EX", "SET EX", "set E"}));
    }
    if (random.chance(92)) {
        files["ff_filelist.d"] =
            joined(random, keyed_template(random, {"  5 =", " 13 =", "999 ="},
                                          {"  5", " 13", "  5 -", "5 =", "999", " 999 ="}));
    }

    // Result tables, under the names tabconv opens.
    for (const std::string& stem : stems) {
        // The name is held to ten columns: stem 125 gives ff125.32, while 1234567 loses the end of
        // its extension and gives ff1234567 with a bare dot.
        const std::string result = path_of(padded("ff" + stem + ".32", 10).substr(0, 10));
        if (long_study || random.chance(85)) {
            const Lines table = result_table(random, long_study);
            const bool may_end_early = !long_study && random.chance(30);
            files[result] = joined(random, table, may_end_early);
        }
    }

    // What earlier runs left.
    if (random.chance(30)) files["ff_GROUP.bat"] = joined(random, old_lines(random));
    if (random.chance(30)) files["work.txt"] = joined(random, old_lines(random));
    if (random.chance(20))
        files[std::string(study_support::copy_batch_name)] = joined(random, old_lines(random));
    if (random.chance(20)) files["ff10_32.csv"] = joined(random, old_lines(random));
    // Its bytes are fixed and bypass joined; the comparison of the folder before and after a run
    // shows whether a program touched it.
    if (random.chance(30)) files["notes.txt"] = "not a file of the study\r\n";
    return study;
}

}  // namespace study_property
