// The job log: one tab-separated line per finished attempt, appended and
// flushed as the attempt ends, under a header line. It is the whole memory
// of the runs of a study; `status` reads it back.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace study {

enum class AttemptResult { done, failed, interrupted };

std::string_view result_name(AttemptResult result);

struct AttemptRecord {
    int case_number = 0;
    std::string label;            // without its blanks
    std::string stem;
    std::string start;            // ISO 8601, UTC
    double seconds = 0.0;
    std::optional<int> exit;      // none when the attempt ended without one
    AttemptResult result = AttemptResult::failed;
    int attempt = 1;              // from 1, counting the retries of one run
};

// The header line, without its line end.
inline constexpr const char* attempt_log_header = "case\tlabel\tstem\tstart\tseconds\texit\tresult\tattempt";

// `when` as 2026-12-22T06:35:23Z.
std::string iso8601_utc(std::chrono::system_clock::time_point when);

// One record as its line, without the line end. A tab, CR, LF or backslash
// inside a text is written as \t, \r, \n or \\ so that every record stays
// one line of eight fields.
std::string attempt_log_line(const AttemptRecord& record);

// The records of a job log file, in order; lines that do not read as a
// record (a line cut by a crash, say) are passed over. Empty when there is
// no file.
std::vector<AttemptRecord> read_attempt_log(const std::filesystem::path& file);

// Appends records to a job log, writing its header first when the file is
// new or empty. Every record reaches the file before append returns.
class AttemptLog {
public:
    explicit AttemptLog(const std::filesystem::path& file);
    ~AttemptLog();
    AttemptLog(const AttemptLog&) = delete;
    AttemptLog& operator=(const AttemptLog&) = delete;

    bool is_open() const { return file_ != nullptr; }
    // False when the line could not be written.
    bool append(const AttemptRecord& record);

private:
    std::FILE* file_ = nullptr;
};

}  // namespace study
