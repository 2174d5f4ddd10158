// The attempt log: the records of the attempts `run` made, one
// tab-separated line each under a header line, written as each attempt
// starts and as it ends. It is the whole memory of the runs of a study;
// `status` reads it back. A start record without its end tells of an
// attempt whose run was killed. (Its file is study_jobs.tsv, a name that
// studies hold.)
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "study/model/fingerprint.h"

namespace study {

namespace files {
class AppendFile;
}

enum class AttemptResult {
    done,         // the command exited 0 and wrote the result table
    failed,       // an exit status, no result table written, or it could not start
    interrupted,  // ended by an interrupt
    timeout,      // ended after its time limit
    started,      // the start record of an attempt; its end follows in another
};

std::string_view result_name(AttemptResult result);

// A fingerprint as an attempt record holds it: records of the older form
// (eight fields) hold none at all.
struct RecordedFingerprint {
    bool recorded = false;
    std::optional<Fingerprint> value;  // none for a missing file
    bool operator==(const RecordedFingerprint&) const = default;
};

struct AttemptRecord {
    int case_number = 0;
    std::string label;            // without its blanks
    std::string stem;
    std::string start;            // ISO 8601, UTC
    double seconds = 0.0;
    std::optional<int> exit;      // none when the attempt ended without one
    AttemptResult result = AttemptResult::failed;
    int attempt = 1;              // from 1, counting the retries of one run
    // The run that made the attempt: "PROCESS@HOST", which pairs an end
    // with its start.
    std::string run;
    RecordedFingerprint input;         // the solver input when the attempt started
    RecordedFingerprint table_before;  // the result table when it started
    RecordedFingerprint table_after;   // the result table it left (end records)
    // The result table's modification time it left, in ns since 1970: the
    // table is taken to be unchanged while its size and this time are.
    std::optional<std::int64_t> table_time;
};

// The header line, without its line end.
inline constexpr const char* attempt_log_header =
    "case\tlabel\tstem\tstart\tseconds\texit\tresult\tattempt\trun\tinput\ttable_before\ttable_after\ttable_time";
// The header of the older form, which is still read.
inline constexpr const char* attempt_log_header_of_eight_fields =
    "case\tlabel\tstem\tstart\tseconds\texit\tresult\tattempt";

// One record as its line, without the line end. A tab, CR, LF or backslash
// inside a text is written as \t, \r, \n or \\ so that every record stays
// one line.
std::string attempt_log_line(const AttemptRecord& record);

// What was read of an attempt log.
struct AttemptLogContents {
    std::vector<AttemptRecord> records;  // in order
    int skipped_lines = 0;               // lines that do not read as a record
    std::string error;                   // why the file could not be read, when it could not
};

// The records of an attempt log file. Lines that do not read as a record
// (a line cut by a full disk, a hand edit, a number that is no number,
// an attempt number below 1, an exit status no process can have) are
// counted and passed over. Empty when there is no file; a file that is not
// a regular file (a FIFO, a folder) is an error, never waited on.
AttemptLogContents read_attempt_log_contents(const std::filesystem::path& file);

// What the cases' states and the report take from an attempt log: each
// case's last record, the attempts the log tells of (each ended one, and
// each started one that never ended), and what could not be read, as
// read_attempt_log_contents reads the lines. Every command reads the whole
// log, which grows at every run: its records are read one after another
// into one, and none is kept but each case's last.
struct AttemptLogSummary {
    // By stem (the folder is what a case is): the end of its last attempt,
    // or the start of one that has not ended.
    std::unordered_map<std::string, AttemptRecord> last_by_stem;
    std::size_t attempts = 0;  // when counted
    int skipped_lines = 0;
    std::string error;
};

// Whether the summary counts the attempts, which only the report shows.
enum class AttemptCount { skipped, counted };

AttemptLogSummary summarize_attempt_log(const std::filesystem::path& file, AttemptCount count);

// The records alone, for callers that need no more.
std::vector<AttemptRecord> read_attempt_log(const std::filesystem::path& file);

// Appends records to an attempt log, writing its header first when the
// file is new or empty, the newer header in place of the older form's
// before the first record of the newer form, and a line end first when
// its last line was cut. Every record reaches the file before append
// returns. Opened by the holder of the study's lock alone.
class AttemptLog {
public:
    explicit AttemptLog(const std::filesystem::path& file);
    ~AttemptLog();
    AttemptLog(const AttemptLog&) = delete;
    AttemptLog& operator=(const AttemptLog&) = delete;

    bool is_open() const { return file_ != nullptr; }
    // Why the log could not be opened, or why the last append failed.
    const std::string& error() const { return error_; }
    // False when the record could not be written.
    bool append(const AttemptRecord& record);

private:
    void take_newer_header(const std::filesystem::path& file);

    std::unique_ptr<files::AppendFile> file_;
    std::string error_;
    // A failed append may have left a part of its line: the next record
    // starts on a line of its own.
    bool line_cut_ = false;
};

}  // namespace study
