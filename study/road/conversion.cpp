#include "study/road/conversion.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "cases/case_names.h"
#include "cases/csv_name.h"
#include "record_io/os.h"
#include "study/base/atomic_file.h"
#include "study/base/exit_status.h"
#include "study/base/in_parallel.h"
#include "study/base/notes.h"
#include "study/base/string_helpers.h"
#include "study/model/case_state.h"
#include "study/model/converted_table_name.h"
#include "study/model/own_file_names.h"
#include "study/model/study_lock.h"
#include "study/os/process.h"
#include "study/road/program_run.h"
#include "study/road/study_problems.h"

namespace study {

namespace {

namespace fs = std::filesystem;

// A run of tabconv converts at least this many cases: its start costs about
// what three cases do, and beyond a few runs at once the writes of the
// converted tables wait for each other in the file system. The copies are
// made on a few threads.
constexpr std::size_t least_cases_per_run = 16;
constexpr std::size_t copying_threads = 4;

// A done case on its way through tabconv.
struct Conversion {
    const Case* entry = nullptr;
    fs::path copied_table;  // its result table in the study folder, as the copy batch names it
    fs::path table_name;    // the name tabconv opens it by
    fs::path converted;     // the converted table, as tabconv names it
    // Made beside tabconv's runs: a copy of the result table in the work
    // folder, or none where the study folder holds the same bytes already;
    // why it could not be made.
    std::optional<fs::path> copy;
    std::string copy_error;
    // Where tabconv left its converted table, once it has.
    std::optional<fs::path> converted_in;
};

// The name tabconv opens a case's result table by: its result name cut to
// the 10 characters it keeps, so that a stem of 6 characters loses the end
// of ".32" (ff345678.3).
fs::path tabconv_table_name(const Case& entry) {
    const cases::tabconv::CaseNames names = cases::tabconv::derive_case_names(entry.label, entry.number);
    const cases::tabconv::ResultName result_name(names.result_name.view());
    return fs::path(record_io::os::native_file_name(std::string(trimmed(result_name.view()))));
}

std::string case_text(const Case& entry) {
    return "case " + std::to_string(entry.number) + " (" + entry.label_text() + ")";
}

// Why a case that is not done is left out.
std::string not_done_reason(const Case& entry, const CaseStatus& status) {
    const std::string table = entry.result_file.string();
    switch (status.state) {
        case CaseState::failed:
            if (!status.exit) return "its last attempt failed (no exit status)";
            if (*status.exit == 0) return "its last attempt failed (no result table)";
            return "its last attempt failed (exit " + std::to_string(*status.exit) + ")";
        case CaseState::timeout: return "its last attempt ran past its time limit";
        case CaseState::interrupted: return "its last attempt was interrupted";
        case CaseState::no_folder: return "no case folder " + entry.folder.string();
        case CaseState::running: return "not done: it is running";
        case CaseState::not_run: {
            const files::FileStamp stamp = files::stamp_of(entry.result_file);
            if (!stamp.exists) return "no result table " + table + " (not run)";
            if (!stamp.regular) return "its result table " + table + " is no regular file";
            if (stamp.size == 0) return "its result table " + table + " is empty";
            return "not done: its result table " + table + " is not the result of its solver input as it is now";
        }
        default: return "not done (" + std::string(state_name(status.state)) + ")";
    }
}

// A case left out, with the reason, as the user reads it.
struct LeftOut {
    const Case* entry;
    std::string reason;
};

class Converter {
public:
    explicit Converter(const CaseList& case_list) : case_list_(case_list) {}

    int run() {
        std::string error;
        if (!programs_beside_study({"tabconv"}, error) || !work_.make(error)) {
            std::cerr << "study convert: " << error << "; converted nothing\n";
            return exit_problem;
        }
        const AttemptRecords records = read_attempt_records(case_list_);
        const AttemptLogFindings log = attempt_log_findings(records);
        say_notes("convert", log.notes);
        if (!log.readable) return exit_problem;
        const std::vector<CaseStatus> statuses = case_statuses(case_list_, records);
        process::catch_interrupts();
        std::vector<Conversion> conversions;
        for (std::size_t i = 0; i < case_list_.cases.size(); ++i) {
            const Case& entry = case_list_.cases[i];
            if (statuses[i].state != CaseState::done) {
                leave_out(entry, not_done_reason(entry, statuses[i]));
            } else if (std::optional<Conversion> conversion = conversion_of(entry, conversions)) {
                conversions.push_back(std::move(*conversion));
            }
        }
        std::thread copier;
        try {
            copier = std::thread([this, &conversions] { copy_tables(conversions); });
        } catch (const std::system_error&) {
            // No thread to spare (a limit on the user's processes): the
            // copies are made first, then tabconv runs.
            copy_tables(conversions);
        }
        convert_side_by_side(conversions);
        if (copier.joinable()) copier.join();
        // Side by side: a move over an older table has the file system
        // write out the new one and free the old one, which after tabconv
        // is the most of a convert's time.
        std::vector<std::string> move_errors(conversions.size());
        for_each_in_parallel(conversions.size(), [&conversions, &move_errors](std::size_t i) {
            if (conversions[i].converted_in) move_errors[i] = move_into_place(conversions[i]);
        });
        for (std::size_t i = 0; i < conversions.size(); ++i) {
            if (!conversions[i].converted_in) continue;
            if (move_errors[i].empty()) {
                ++converted_;
            } else {
                leave_out(*conversions[i].entry, std::move(move_errors[i]));
            }
        }
        return summary();
    }

private:
    void leave_out(const Case& entry, std::string reason) {
        const std::lock_guard<std::mutex> hold(left_out_guard_);
        left_out_.push_back({&entry, std::move(reason)});
    }

    // The case on its way: nothing of it is written into the study folder
    // before tabconv has converted its table, so that nothing is written
    // for a case left out.
    std::optional<Conversion> conversion_of(const Case& entry, const std::vector<Conversion>& earlier) {
        Conversion conversion{&entry, entry.result_file.filename(), tabconv_table_name(entry),
                              converted_table_file(entry), {}, {}, {}};
        if (conversion.table_name.has_parent_path() || conversion.converted.has_parent_path()) {
            leave_out(entry, "tabconv's name of its result table, " + conversion.table_name.string() +
                                 ", names a folder");
            return std::nullopt;
        }
        for (const Conversion& other : earlier) {
            if (other.table_name != conversion.table_name) continue;
            leave_out(entry, "its result table is that of " + case_text(*other.entry) + " too (study check names the clash)");
            return std::nullopt;
        }
        return conversion;
    }

    // The copies of the result tables, made while tabconv runs, from the
    // last case back: each run of tabconv reads its tables from its first
    // case on, and the two would otherwise read the same pages at the same
    // time, each slowing the other.
    void copy_tables(std::vector<Conversion>& conversions) const {
        const std::size_t count = conversions.size();
        for_each_in_parallel(
            count, [this, &conversions, count](std::size_t i) { copy_table(conversions[count - 1 - i]); },
            copying_threads);
    }

    // tabconv takes about half a millisecond a case and a millisecond or
    // two to start: the cases are converted in several runs at once, each
    // of a part of the list, in its order.
    void convert_side_by_side(std::vector<Conversion>& conversions) {
        const std::size_t runs =
            std::clamp<std::size_t>(conversions.size() / least_cases_per_run, 1, processor_count());
        std::vector<std::vector<Conversion*>> parts(runs);
        for (std::size_t i = 0; i < conversions.size(); ++i) {
            parts[i * runs / conversions.size()].push_back(&conversions[i]);
        }
        for_each_in_parallel(
            runs, [this, &parts](std::size_t part) { convert(std::move(parts[part])); }, runs);
    }

    // The copy of the case's result table in the work folder, to be moved
    // up into the study folder once tabconv has converted it; none where
    // the study folder holds the same bytes already.
    void copy_table(Conversion& conversion) const {
        const fs::path& table = conversion.entry->result_file;
        if (same_contents(table, conversion.copied_table)) return;
        const fs::path copy = work_.path() / conversion.copied_table;
        std::error_code failure;
        fs::copy_file(table, copy, fs::copy_options::overwrite_existing, failure);
        if (failure) {
            conversion.copy_error = "cannot copy " + table.string() + ": " + failure.message();
        } else {
            conversion.copy = copy;
        }
    }

    static bool same_contents(const fs::path& a, const fs::path& b) {
        const files::FileStamp first = files::stamp_of(a);
        const files::FileStamp second = files::stamp_of(b);
        if (!first.regular || !second.regular || first.size != second.size) return false;
        std::ifstream in_a(a, std::ios::binary);
        std::ifstream in_b(b, std::ios::binary);
        std::vector<char> piece_a(1 << 16);
        std::vector<char> piece_b(piece_a.size());
        while (in_a && in_b) {
            in_a.read(piece_a.data(), static_cast<std::streamsize>(piece_a.size()));
            in_b.read(piece_b.data(), static_cast<std::streamsize>(piece_b.size()));
            if (in_a.gcount() != in_b.gcount() ||
                !std::equal(piece_a.begin(), piece_a.begin() + in_a.gcount(), piece_b.begin())) {
                return false;
            }
        }
        return in_a.eof() && in_b.eof();
    }

    // A run folder of its own: the case list of `cases` alone (header
    // lines 1 and 2 of the study's, the count, their label lines) and each
    // one's result table linked in under tabconv's name (tabconv only
    // reads it); then tabconv there.
    ProgramRun run_tabconv(const std::vector<Conversion*>& cases, fs::path& folder) {
        const std::string run_number = std::to_string(++runs_);
        folder = work_.path() / run_number;
        std::error_code failure;
        fs::create_directory(folder, failure);
        std::string list = std::string(case_list_.header.header_line_1.view()) + "\r\n" +
                           std::string(case_list_.header.header_line_2.view()) + "\r\n" +
                           (cases.size() < 10 ? " " : "") + std::to_string(cases.size()) + "\r\n";
        for (const Conversion* each : cases) {
            list += std::string(each->entry->label.view()) + "\r\n";
            link_or_copy(each->entry->result_file, folder / each->table_name, failure);
        }
        const std::string reason = failure ? failure.message() : written_whole(folder / case_list_name, list);
        if (!reason.empty()) {
            ProgramRun run;
            run.name = "tabconv";
            run.failure = "cannot write into the work folder " + folder.string() + ": " + reason;
            return run;
        }
        return run_program_beside_study("tabconv", folder);
    }

    // Nothing when `bytes` are written as `file`, else the system's reason.
    static std::string written_whole(const fs::path& file, const std::string& bytes) {
        WholeFile whole;
        if (whole.open(file)) {
            whole.write(bytes);
            if (whole.commit()) return {};
        }
        return whole.error();
    }

    static void link_or_copy(const fs::path& from, const fs::path& to, std::error_code& failure) {
        if (failure) return;
        fs::create_hard_link(from, to, failure);
        if (!failure) return;
        // A file system without links.
        failure.clear();
        fs::copy_file(from, to, failure);
    }

    static bool converted_in(const fs::path& folder, const Conversion& conversion) {
        std::error_code ignored;
        return fs::is_regular_file(folder / conversion.converted, ignored);
    }

    // The case's result table copied up into the study folder as the copy
    // batch copies it, and its converted table moved there, each whole;
    // why not, or nothing when both are in place.
    static std::string move_into_place(const Conversion& conversion) {
        std::string error = conversion.copy_error;
        if (error.empty() && (!conversion.copy || files::move_over(*conversion.copy, conversion.copied_table, error))) {
            files::move_over(*conversion.converted_in / conversion.converted, conversion.converted, error);
        }
        return error;
    }

    // tabconv goes through its cases in order and stops at the first table
    // it cannot convert, leaving the converted tables of the cases before
    // it, part of that case's, and none after it. So when it stops, the
    // last case with a converted table is the one it stopped on, or else
    // the case after it could not be opened: that case alone tells which.
    void convert(std::vector<Conversion*> pending) {
        while (!pending.empty() && !process::interrupted()) {
            fs::path folder;
            const ProgramRun run = run_tabconv(pending, folder);
            // tabconv stops on Ctrl+C too, with a report of its own.
            if (process::interrupted()) break;
            if (!run.started) {
                for (const Conversion* each : pending) leave_out(*each->entry, run.trouble());
                return;
            }
            if (run.succeeded()) {
                for (Conversion* each : pending) each->converted_in = folder;
                return;
            }
            std::size_t with_table = 0;
            while (with_table < pending.size() && converted_in(folder, *pending[with_table])) ++with_table;
            if (with_table == 0) {
                stopped_on(*pending.front(), run);
                pending.erase(pending.begin());
                continue;
            }
            for (std::size_t i = 0; i + 1 < with_table; ++i) pending[i]->converted_in = folder;
            Conversion& last = *pending[with_table - 1];
            if (with_table == pending.size()) {
                stopped_on(last, run);
            } else {
                fs::path alone_folder;
                const ProgramRun alone = run_tabconv({&last}, alone_folder);
                if (process::interrupted()) break;
                if (alone.succeeded()) {
                    last.converted_in = alone_folder;
                } else {
                    stopped_on(last, alone);
                }
            }
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(with_table));
        }
        for (const Conversion* each : pending) {
            if (!each->converted_in) leave_out(*each->entry, "interrupted");
        }
    }

    void stopped_on(const Conversion& conversion, const ProgramRun& run) {
        const std::optional<std::string> report = run.report_line();
        leave_out(*conversion.entry, "tabconv stops on its table " + conversion.copied_table.string() + ": " +
                                         (report ? *report : run.trouble()));
    }

    int summary() {
        std::sort(left_out_.begin(), left_out_.end(),
                  [](const LeftOut& a, const LeftOut& b) { return a.entry->number < b.entry->number; });
        for (const LeftOut& each : left_out_) {
            std::cout << case_text(*each.entry) << ": left out: " << each.reason << '\n';
        }
        const std::size_t total = case_list_.cases.size();
        std::cout << total << (total == 1 ? " case: " : " cases: ") << converted_ << " converted";
        if (!left_out_.empty()) std::cout << ", " << left_out_.size() << " left out";
        std::cout << '\n';
        if (process::interrupted()) return exit_interrupted;
        return left_out_.empty() ? exit_success : exit_case_failed;
    }

    const CaseList& case_list_;
    WorkFolder work_;
    std::atomic<int> runs_ = 0;
    std::size_t converted_ = 0;
    std::mutex left_out_guard_;
    std::vector<LeftOut> left_out_;
};

}  // namespace

int convert_done_cases(const CaseList& case_list) { return Converter(case_list).run(); }

int convert_study() {
    const std::optional<CaseList> case_list = read_case_list();
    if (!usable(case_list)) return exit_problem;
    std::string refusal;
    const std::unique_ptr<files::StudyLock> lock = lock_study(this_run("convert"), refusal);
    if (!lock) {
        std::cerr << "study convert: " << refusal << "; converted nothing\n";
        return exit_problem;
    }
    return convert_done_cases(*case_list);
}

int convert_after_run(const CaseList& case_list, int run_status, const files::StudyLock* held) {
    // An interrupt asks to stop now, not to write more.
    if (run_status == exit_interrupted) return run_status;
    std::unique_ptr<files::StudyLock> lock;
    if (held == nullptr) {
        std::string refusal;
        lock = lock_study(this_run("convert"), refusal);
        if (!lock) {
            std::cerr << "study convert: " << refusal << "; converted nothing\n";
            return run_status == exit_success ? exit_problem : run_status;
        }
    }
    const int convert_status = convert_done_cases(case_list);
    return run_status == exit_success ? convert_status : run_status;
}

}  // namespace study
