// study report: the whole study on one HTML page, and on request as one
// long comma-separated table.
#include "study/report/report.h"

#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>

#include "study/case_state.h"
#include "study/commands.h"
#include "study/exit_status.h"
#include "study/report/long_table.h"
#include "study/report/report_page.h"

namespace study {

namespace {

// The files of the study the report reads or that study keeps: none of
// them may be replaced by a report.
std::vector<std::filesystem::path> study_files(const CaseList& case_list) {
    std::vector<std::filesystem::path> files = {case_list_name,          solver_template_name, batch_template_name,
                                                file_list_template_name, attempt_log_name,         job_script_name,
                                                submitted_array_name};
    for (const Case& entry : case_list.cases) {
        // An unnamed case adds no paths; the fixed names above stay protected even when no case is
        // named.
        if (!entry.named()) continue;
        files.insert(files.end(), {converted_table_file(entry), entry.input_file, entry.batch_file,
                                   entry.file_list_file, entry.result_file, entry.log_file,
                                   entry.folder / task_record_name});
    }
    return files;
}

// Asks the file system, so two spellings of one file, or a link and its target, count as the same.
// A path that does not exist gives an error or false, and both come out as false here.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code error;
    return std::filesystem::equivalent(a, b, error) && !error;
}

// Two names of one file, existing or not.
bool same_place(const std::filesystem::path& a, const std::filesystem::path& b) {
    // The first test sees through links but needs both files to exist. The second compares the
    // spelled paths once made absolute and rid of "." and "..", so "study.html" and "./study.html"
    // match before either is written.
    return same_file(a, b) ||
           std::filesystem::absolute(a).lexically_normal() == std::filesystem::absolute(b).lexically_normal();
}

// Why the report may not write these files, or empty.
std::string refusal(const CaseList& case_list, const ReportRequest& request) {
    std::vector<std::filesystem::path> outputs = {request.page};
    if (request.long_table) outputs.push_back(*request.long_table);
    for (const std::filesystem::path& output : outputs) {
        for (const std::filesystem::path& file : study_files(case_list)) {
            if (same_file(output, file)) {
                return output.string() + " is a file of the study; give the report another name";
            }
        }
    }
    // On a first run neither output exists yet, so same_file alone would miss this. Two streams
    // open on one file would overwrite each other's bytes.
    if (request.long_table && same_place(request.page, *request.long_table)) {
        return "the page and the long table would be the same file " + request.page.string();
    }
    return {};
}

// The study folder (the current one) as seen from the folder of `page`.
std::filesystem::path study_from_page(const std::filesystem::path& page) {
    std::error_code error;
    const std::filesystem::path study = std::filesystem::weakly_canonical(std::filesystem::current_path(), error);
    // A bare name such as "study.html" has an empty parent path, so it is made absolute first.
    // Both folders are resolved through links, or the ".." steps between them could be miscounted.
    const std::filesystem::path page_folder =
        std::filesystem::weakly_canonical(std::filesystem::absolute(page).parent_path(), error);
    // With the study in /a/s, a page /a/out/p.html gives "../s". Where no relative path exists, as
    // between two Windows drives, this yields the study's own path.
    std::filesystem::path relative = study.lexically_proximate(page_folder);
    // Joining a name to an empty path gives the name alone, where "." would give "./name".
    return relative == "." ? std::filesystem::path() : relative;
}

bool write_file(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Buffered bytes may reach the disk only on closing, so the state is tested afterwards. A
    // failed open or write also leaves the stream failed, and this one test covers all three.
    out.close();
    return !out.fail();
}

void print_written(const std::filesystem::path& file) {
    std::error_code error;
    const std::filesystem::path shown = std::filesystem::weakly_canonical(file, error);
    std::cout << (error ? file : shown).string() << '\n';
}

}  // namespace

int write_report(const CaseList& case_list, const ReportRequest& request) {
    // Must come before any output is opened: opening with trunc empties an existing file at once.
    if (const std::string reason = refusal(case_list, request); !reason.empty()) {
        std::cerr << "study report: " << reason << '\n';
        return exit_problem;
    }

    // Stays open across the loop over the cases, and being open is also the loop's sign that a
    // table was asked for. Opening it here reports an unwritable path before any case is read.
    std::ofstream long_table;
    if (request.long_table) {
        long_table.open(*request.long_table, std::ios::binary | std::ios::trunc);
        if (!long_table.is_open()) {
            std::cerr << "study report: cannot write " << request.long_table->string() << '\n';
            return exit_problem;
        }
        write_long_table_header(long_table);
    }

    StudyReport report;
    report.title = std::string(trimmed(case_list.header.header_line_1.view()));
    std::error_code error;
    report.has_attempt_log = std::filesystem::is_regular_file(attempt_log_name, error);
    // The report reads files only: Slurm's queue is not asked.
    const AttemptRecords records = read_attempt_records(case_list);
    if (!say_attempt_log_faults(records, "report")) return exit_problem;
    report.attempts = count_attempts(records.attempt_log);
    report.written_at = iso8601_utc(std::chrono::system_clock::now());
    // The loop pairs statuses[i] with cases[i], so both must keep the same order and length.
    const std::vector<CaseStatus> statuses = case_statuses(case_list, records);
    report.cases.reserve(case_list.cases.size());
    // One converted table in memory at a time: the largest study has 99 of 20000 rows.
    for (std::size_t i = 0; i < case_list.cases.size(); ++i) {
        const Case& entry = case_list.cases[i];
        const std::optional<ConvertedTable> converted =
            entry.named() ? read_converted_table(converted_table_file(entry)) : std::nullopt;
        // A case without a converted table adds no rows here but still gets its entry on the page.
        if (converted && long_table.is_open()) write_long_table_rows(long_table, entry, *converted);
        report.cases.push_back(case_report(entry, statuses[i], converted));
    }

    if (!write_file(request.page, report_page(report, study_from_page(request.page)))) {
        std::cerr << "study report: cannot write " << request.page.string() << '\n';
        return exit_problem;
    }
    print_written(request.page);
    if (request.long_table) {
        // A write that failed in the loop leaves its mark on the stream, so this check catches it
        // along with a failed last flush. By then the page is already written and its name
        // printed.
        long_table.close();
        if (long_table.fail()) {
            std::cerr << "study report: cannot write " << request.long_table->string() << '\n';
            return exit_problem;
        }
        print_written(*request.long_table);
    }
    return exit_success;
}

int report_after_run(const CaseList& case_list, int run_status) {
    // An interrupt asks to stop now, not to write more.
    if (run_status == exit_interrupted) return run_status;
    const int report_status = write_report(case_list, {});
    // A failed run keeps its own status whatever becomes of the report; a report's failure decides
    // the status only after a successful run.
    return run_status == exit_success ? report_status : run_status;
}

namespace {

// Filled in by the command line parser; an empty `long_table` means no table was asked for.
struct ReportOptions {
    std::string page = report_page_name;
    std::string long_table;
};

int run_report(const ReportOptions& options) {
    const std::optional<CaseList> case_list = read_case_list();
    // The dereference below relies on this check.
    if (!usable(case_list)) return exit_problem;
    ReportRequest request;
    request.page = options.page;
    if (!options.long_table.empty()) request.long_table = options.long_table;
    return write_report(*case_list, request);
}

}  // namespace

CommandAction define_report(CLI::App& command) {
    // The parser holds references to these strings and fills them after this function has
    // returned. The returned action shares ownership, which keeps them alive until it runs.
    auto options = std::make_shared<ReportOptions>();
    command.add_option("-o,--output", options->page, "The page to write (default: study.html in the study folder)");
    command.add_option("--table", options->long_table,
                       "Also write the whole study as one long comma-separated table to this file");
    return [options] { return run_report(*options); };
}

}  // namespace study
