// The report's files: the whole study on one HTML page, and on request as
// one long comma-separated table.
#include "study/report/report_files.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "cases/case_names.h"
#include "record_io/os.h"
#include "study/base/atomic_file.h"
#include "study/base/exit_status.h"
#include "study/base/in_parallel.h"
#include "study/base/iso_time.h"
#include "study/base/notes.h"
#include "study/model/case_state.h"
#include "study/model/converted_table_name.h"
#include "study/os/console.h"
#include "study/os/file_system.h"
#include "study/os/process.h"
#include "study/report/long_table.h"

namespace study {

namespace {

// A file of the report or standard output could not be written.
constexpr int exit_not_written = 1;

std::filesystem::path study_file(std::string_view shift_jis_name) {
    return std::filesystem::path(record_io::os::native_file_name(shift_jis_name));
}

// Every file of the study that the programs or study write or read: none
// of them may be replaced by a report, whether it is there yet or not.
std::vector<std::filesystem::path> study_files(const CaseList& case_list) {
    std::vector<std::filesystem::path> files = {
        case_list_name, solver_template_name, batch_template_name, file_list_template_name,
        // casegen's group batch and scan trace, dirgen's folder and copy batches
        "ff_GROUP.bat", "work.txt", study_file("\x83\x74\x83\x48\x83\x8b\x83\x5f\x8d\xec\x90\xac.bat"),
        study_file("\x83\x52\x83\x73\x81\x5b_32.bat"),
        // study's own: the job log and its stamps, the job script, the submitted array, the lock of a run
        attempt_log_name, fingerprint_stamps_name, job_script_name, submitted_array_name, "study.lock"};
    for (const Case& entry : case_list.cases) {
        if (!entry.named()) continue;
        // The result table as the copy batch puts it into the study folder, where tabconv reads it.
        const cases::tabconv::CaseNames names = cases::tabconv::derive_case_names(entry.label, entry.number);
        files.insert(files.end(), {converted_table_file(entry), study_file(trimmed(names.result_name.view())),
                                   entry.input_file, entry.batch_file, entry.file_list_file, entry.result_file,
                                   entry.log_file, entry.folder / task_record_name});
    }
    return files;
}

std::string comparable(const std::filesystem::path& file) {
    return files::comparable_name(std::filesystem::absolute(file).lexically_normal().string());
}

// Two names of one file, existing or not.
bool same_place(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code error;
    if (std::filesystem::equivalent(a, b, error) && !error) return true;
    return comparable(a) == comparable(b);
}

// Why the report may not write these files, or empty.
std::string refusal(const CaseList& case_list, const ReportRequest& request) {
    std::vector<std::pair<std::filesystem::path, std::string>> outputs = {{request.page, request.page_name}};
    if (request.long_table) outputs.emplace_back(*request.long_table, request.long_table_name);
    const std::vector<std::filesystem::path> files = study_files(case_list);
    for (const auto& [output, name] : outputs) {
        for (const std::filesystem::path& file : files) {
            if (same_place(output, file)) {
                return name + " is a file of the study; give the report another name";
            }
        }
    }
    for (const auto& [output, name] : outputs) {
        // A device or a FIFO is no file to rename a page over (as root, the
        // rename would replace /dev/null itself); a folder neither.
        std::error_code error;
        const std::filesystem::file_status status = std::filesystem::status(output, error);
        if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
            return name + " is not a regular file; the report writes regular files only";
        }
    }
    if (request.long_table && same_place(request.page, *request.long_table)) {
        return "the page and the long table would be the same file " + request.page_name;
    }
    return {};
}

// The study folder (the current one) as seen from the folder of `page`.
std::filesystem::path study_from_page(const std::filesystem::path& page) {
    std::error_code error;
    const std::filesystem::path study = std::filesystem::weakly_canonical(std::filesystem::current_path(), error);
    const std::filesystem::path page_folder =
        std::filesystem::weakly_canonical(std::filesystem::absolute(page).parent_path(), error);
    std::filesystem::path relative = study.lexically_proximate(page_folder);
    return relative == "." ? std::filesystem::path() : relative;
}

std::string shown_path(const std::filesystem::path& file) {
    std::error_code error;
    const std::filesystem::path shown = std::filesystem::weakly_canonical(file, error);
    return console::shown_name(error ? file : shown);
}

int cannot_write(const std::string& file, const std::string& reason) {
    std::cerr << "study report: cannot write " << file << ": " << reason << '\n';
    return exit_not_written;
}

// Reads the cases' converted tables, a few at once, each once from front
// to back: of its rows the report keeps what the page shows, and the long
// table gets all of them, in case order, a few cases behind the readers.
// An interrupt stops the reading between two cases.
void read_cases(const CaseList& case_list, const std::vector<CaseStatus>& statuses, const ResponseChoice& response,
                WholeFile* long_table, std::vector<CaseReport>& cases) {
    const std::size_t count = case_list.cases.size();
    // A reader per processor, up to ten: each holds a block of rows (about
    // a megabyte at the largest study), and more would buy little time for
    // their memory. With the long table each also holds its case's lines
    // until they are written in case order: six then.
    const std::size_t most_readers = long_table != nullptr ? 6 : 10;
    const std::size_t readers = std::min(processor_count(), most_readers);
    // Cases read but not yet written to the long table, at most: their lines wait in memory.
    const std::size_t most_waiting = readers + 2;
    cases.resize(count);
    // Named here, once: the names come from the programs' own code, on the
    // record layer, which is for one thread.
    std::vector<std::filesystem::path> table_files(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (case_list.cases[i].named()) table_files[i] = converted_table_file(case_list.cases[i]);
    }
    std::vector<std::string> long_rows(long_table != nullptr ? count : 0);
    std::vector<std::string> spare_rows;
    std::vector<char> read(count, 0);
    std::mutex lock;
    std::condition_variable changed;
    std::size_t next = 0;
    std::size_t written = 0;
    // Set, under the lock, by whichever thread first sees an interrupt:
    // the interrupt itself wakes no thread that waits for another.
    bool stopping = false;
    const auto stop = [&] {
        {
            const std::lock_guard<std::mutex> held(lock);
            stopping = true;
        }
        changed.notify_all();
    };
    const auto reader = [&] {
        CurveThinner thinner(most_curve_rows(count));
        for (;;) {
            if (process::interrupted()) return stop();
            std::size_t i = 0;
            {
                std::unique_lock<std::mutex> held(lock);
                changed.wait(held, [&] {
                    return stopping || next >= count || long_table == nullptr || next < written + most_waiting;
                });
                if (stopping || next >= count) return;
                i = next++;
            }
            std::string rows;
            if (long_table != nullptr) {
                const std::lock_guard<std::mutex> held(lock);
                if (!spare_rows.empty()) {
                    rows = std::move(spare_rows.back());
                    spare_rows.pop_back();
                }
            }
            const CaseReading reading{response, &thinner, long_table != nullptr ? &rows : nullptr};
            cases[i] = read_case(case_list.cases[i], statuses[i], table_files[i], reading);
            {
                const std::lock_guard<std::mutex> held(lock);
                if (long_table != nullptr) long_rows[i] = std::move(rows);
                read[i] = 1;
            }
            changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
    for (std::size_t r = 0; r < readers; ++r) {
        try {
            threads.emplace_back(reader);
        } catch (const std::system_error&) {
            // Fewer readers where the system starts no more threads (a
            // limit on the user's processes); with none, the failure is said.
            if (threads.empty()) throw;
            break;
        }
    }
    for (std::size_t i = 0; long_table != nullptr && i < count; ++i) {
        if (process::interrupted()) {
            stop();
            break;
        }
        std::string rows;
        {
            std::unique_lock<std::mutex> held(lock);
            changed.wait(held, [&] { return stopping || read[i] != 0; });
            if (read[i] == 0) break;
            rows = std::move(long_rows[i]);
        }
        long_table->write(rows);
        rows.clear();
        {
            const std::lock_guard<std::mutex> held(lock);
            written = i + 1;
            // Its room serves a case to come: memory the system has handed over once.
            spare_rows.push_back(std::move(rows));
        }
        changed.notify_all();
    }
    for (std::thread& thread : threads) thread.join();
}

// The report of the study; nothing when the job log cannot be read (said).
std::optional<StudyReport> read_study(const CaseList& case_list, const PageOptions& options, WholeFile* long_table) {
    // The report reads files only: Slurm's queue is not asked.
    const AttemptRecords records = read_attempt_records(case_list, AttemptCount::counted);
    const AttemptLogFindings log = attempt_log_findings(records);
    say_notes("report", log.notes);
    if (!log.readable) return std::nullopt;
    StudyReport report;
    report.options = options;
    report.title = std::string(trimmed(case_list.header.header_line_1.view()));
    std::error_code error;
    report.has_attempt_log = std::filesystem::is_regular_file(attempt_log_name, error);
    report.attempts = records.attempt_log.attempts;
    report.written_at = iso8601_utc(std::chrono::system_clock::now());
    read_cases(case_list, case_statuses(case_list, records), options.response, long_table, report.cases);
    report.median_rows = mark_partial_cases(report.cases);
    return report;
}

}  // namespace

int write_report(const CaseList& case_list, const ReportRequest& request) {
    if (const std::string reason = refusal(case_list, request); !reason.empty()) {
        std::cerr << "study report: " << reason << '\n';
        return exit_problem;
    }
    // An interrupt is served between blocks of the writing, so that the
    // files' temporary files, tens of megabytes for a long table, are
    // removed (by the WholeFiles' ends) rather than left where they are.
    process::catch_interrupts();
    // Each temporary file is made when its writing starts: the long table's
    // as the cases are read, which is when its rows come; the page's once
    // the whole study is read.
    WholeFile long_table;
    if (request.long_table) {
        if (!long_table.open(*request.long_table)) return cannot_write(request.long_table_name, long_table.error());
        long_table.write(long_table_header_line());
    }
    const std::optional<StudyReport> report =
        read_study(case_list, request.options, request.long_table ? &long_table : nullptr);
    if (!report) return exit_problem;
    if (process::interrupted()) return exit_interrupted;
    WholeFile page;
    if (!page.open(request.page)) return cannot_write(request.page_name, page.error());
    page.write(report_page(*report, study_from_page(request.page)));
    // The last moment to give up: after it both files are renamed into place.
    if (process::interrupted()) return exit_interrupted;
    if (!page.commit()) return cannot_write(request.page_name, page.error());
    if (request.long_table && !long_table.commit()) return cannot_write(request.long_table_name, long_table.error());

    std::cout << shown_path(request.page) << '\n';
    if (request.long_table) std::cout << shown_path(*request.long_table) << '\n';
    // A standard output that cannot be written is said by the commands' frame.
    return exit_success;
}

int report_after_run(const CaseList& case_list, int run_status) {
    // An interrupt asks to stop now, not to write more.
    if (run_status == exit_interrupted) return run_status;
    const int report_status = write_report(case_list, {});
    // An interrupt of the report's writing is the last word, whatever the run's.
    if (report_status == exit_interrupted) return report_status;
    return run_status == exit_success ? report_status : run_status;
}

}  // namespace study
