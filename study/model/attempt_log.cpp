#include "study/model/attempt_log.h"

#include <array>
#include <cmath>
#include <ctime>
#include <set>
#include <utility>

#include "study/base/atomic_file.h"
#include "study/base/in_parallel.h"
#include "study/base/iso_time.h"
#include "study/base/string_helpers.h"
#include "study/model/task_records.h"
#include "study/os/file_system.h"
#include "study/os/process.h"

namespace study {

namespace {

constexpr std::string_view line_end = "\r\n";
constexpr std::size_t fields_of_old_form = 8;
constexpr std::size_t fields_of_new_form = 13;
constexpr AttemptResult every_result[] = {AttemptResult::done, AttemptResult::failed, AttemptResult::interrupted,
                                          AttemptResult::timeout, AttemptResult::started};

std::string escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '\\': out += "\\\\"; break;
            default: out += c;
        }
    }
    return out;
}

// `text` without its escapes, appended to `out` (a field of a fresh
// record, empty).
void append_unescaped(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        switch (text[++i]) {
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'n': out += '\n'; break;
            default: out += text[i];
        }
    }
}

std::optional<AttemptResult> result_of(std::string_view name) {
    for (const AttemptResult result : every_result) {
        if (name == result_name(result)) return result;
    }
    return std::nullopt;
}

bool read_recorded_fingerprint(std::string_view text, RecordedFingerprint& fingerprint) {
    bool valid = false;
    fingerprint.value = read_fingerprint(text, valid);
    fingerprint.recorded = valid;
    return valid;
}

// The fields of a record's line, read without a list of its own for each
// line; one more than the newer form has stands for any more.
struct RecordFields {
    std::array<std::string_view, fields_of_new_form + 1> field;
    std::size_t count = 0;
    // Whether the line holds an escape at all: most lines hold none, and
    // their texts are copied whole.
    bool escapes = false;

    explicit RecordFields(std::string_view line) : escapes(line.find('\\') != std::string_view::npos) {
        std::array<std::size_t, fields_of_new_form> tabs{};
        const std::size_t found = find_tabs(line, tabs.data(), tabs.size());
        std::size_t start = 0;
        for (std::size_t i = 0; i < found; ++i) {
            field[count++] = line.substr(start, tabs[i] - start);
            start = tabs[i] + 1;
        }
        field[count++] = line.substr(start);
    }
    std::size_t size() const { return count; }
    std::string_view operator[](std::size_t i) const { return field[i]; }

    // Field `i` as text, appended to `out` (a field of a fresh record, empty).
    void append_text(std::size_t i, std::string& out) const {
        if (escapes) {
            append_unescaped(out, field[i]);
        } else {
            out.append(field[i]);
        }
    }
};

// The fields of the newer form after the eighth; false when one does not read.
bool read_fingerprints(const RecordFields& fields, AttemptRecord& record) {
    fields.append_text(8, record.run);
    if (!read_recorded_fingerprint(fields[9], record.input) ||
        !read_recorded_fingerprint(fields[10], record.table_before)) {
        return false;
    }
    // A start record knows nothing yet of the table it leaves.
    if (record.result != AttemptResult::started && !read_recorded_fingerprint(fields[11], record.table_after)) {
        return false;
    }
    if (!fields[12].empty() && fields[12] != "-") {
        record.table_time = whole_number<std::int64_t>(fields[12]);
        if (!record.table_time) return false;
    }
    return true;
}

// Reads `line` into `record`; false when it does not read as one.
bool read_record(std::string_view line, AttemptRecord& record) {
    // Fresh, but for the room of its texts: an empty text moved into one
    // leaves its room in place, so a long log's records do not allocate
    // their texts again line after line.
    record = AttemptRecord{};
    const RecordFields fields(line);
    if (fields.size() != fields_of_old_form && fields.size() != fields_of_new_form) return false;
    fields.append_text(1, record.label);
    fields.append_text(2, record.stem);
    fields.append_text(3, record.start);
    const std::optional<AttemptResult> result = result_of(fields[6]);
    const auto case_number = whole_number<int>(fields[0]);
    const auto attempt = whole_number<int>(fields[7]);
    if (!result || !case_number || *case_number < 1 || !attempt || *attempt < 1 ||
        !seconds_since_epoch(record.start)) {
        return false;
    }
    record.result = *result;
    record.case_number = *case_number;
    record.attempt = *attempt;
    // A start record has no time and no exit yet.
    if (!(record.result == AttemptResult::started && fields[4].empty())) {
        const auto seconds = whole_number<double>(fields[4]);
        if (!seconds || !std::isfinite(*seconds) || *seconds < 0) return false;
        record.seconds = *seconds;
    }
    if (!fields[5].empty()) {
        const auto exit = whole_number<long long>(fields[5]);
        if (!exit || !process::possible_exit_status(*exit)) return false;
        record.exit = static_cast<int>(*exit);
    }
    return fields.size() != fields_of_new_form || read_fingerprints(fields, record);
}

bool is_header(std::string_view line) {
    return line == attempt_log_header || line == attempt_log_header_of_eight_fields;
}

}  // namespace

std::string_view result_name(AttemptResult result) {
    switch (result) {
        case AttemptResult::done: return "done";
        case AttemptResult::failed: return "failed";
        case AttemptResult::interrupted: return "interrupted";
        case AttemptResult::timeout: return "timeout";
        case AttemptResult::started: return "started";
    }
    return "failed";
}

std::string attempt_log_line(const AttemptRecord& record) {
    const bool start = record.result == AttemptResult::started;
    std::string line = std::to_string(record.case_number);
    for (const std::string& field :
         {escaped(record.label), escaped(record.stem), escaped(record.start),
          start ? std::string() : fixed_text(record.seconds, 3),
          record.exit ? std::to_string(*record.exit) : std::string(), std::string(result_name(record.result)),
          std::to_string(record.attempt), escaped(record.run), fingerprint_text(record.input.value),
          fingerprint_text(record.table_before.value), start ? std::string() : fingerprint_text(record.table_after.value),
          record.table_time ? std::to_string(*record.table_time) : std::string("-")}) {
        line += '\t';
        line += field;
    }
    return line;
}

namespace {

// Hands each record of the log's `bytes` to `take` with its line, in
// order: every line is read into the same record. Returns the number of
// lines that do not read as a record.
template <typename Take>
int for_each_record(std::string_view bytes, Take take) {
    int skipped = 0;
    AttemptRecord record;
    while (!bytes.empty()) {
        const auto end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || is_header(line)) continue;
        if (read_record(line, record)) {
            take(std::as_const(record), line);
        } else {
            ++skipped;
        }
    }
    return skipped;
}

// Counts the attempts of records taken in order: each end counts, and a
// start counts when no end of the same attempt follows it.
class AttemptCounter {
public:
    void take(const AttemptRecord& record) {
        key_.assign(record.stem).append("\t").append(record.start).append("\t");
        key_.append(std::to_string(record.attempt)).append("\t").append(record.run);
        if (record.result == AttemptResult::started) {
            unended_.insert(key_);
            return;
        }
        ++ended_;
        if (const auto found = unended_.find(key_); found != unended_.end()) unended_.erase(found);
    }
    std::size_t attempts() const { return ended_ + unended_.size(); }

private:
    std::string key_;  // kept from one record to the next: no allocation for each
    std::size_t ended_ = 0;
    std::set<std::string> unended_;
};

}  // namespace

AttemptLogContents read_attempt_log_contents(const std::filesystem::path& file) {
    AttemptLogContents contents;
    std::string bytes;
    if (!files::read_own_file(file, bytes, contents.error)) return contents;
    contents.skipped_lines =
        for_each_record(bytes, [&contents](const AttemptRecord& record, std::string_view) {
            contents.records.push_back(record);
        });
    return contents;
}

namespace {

// The last line of each case (by stem) among whole lines of a log, and
// how many of them do not read as a record.
struct LastLines {
    std::unordered_map<std::string, std::string_view> by_stem;
    int skipped = 0;
};

LastLines last_lines_of(std::string_view lines, AttemptCounter* counter) {
    LastLines last;
    last.skipped = for_each_record(lines, [&](const AttemptRecord& record, std::string_view line) {
        if (counter != nullptr) counter->take(record);
        last.by_stem[record.stem] = line;
    });
    return last;
}

// `bytes` cut into pieces of whole lines of about `size` bytes each.
std::vector<std::string_view> pieces_of_lines(std::string_view bytes, std::size_t size) {
    std::vector<std::string_view> pieces;
    while (bytes.size() > size) {
        const auto end = bytes.find('\n', size);
        if (end == std::string_view::npos) break;
        pieces.push_back(bytes.substr(0, end + 1));
        bytes.remove_prefix(end + 1);
    }
    pieces.push_back(bytes);
    return pieces;
}

}  // namespace

AttemptLogSummary summarize_attempt_log(const std::filesystem::path& file, AttemptCount count) {
    AttemptLogSummary summary;
    std::string bytes;
    if (!files::read_own_file(file, bytes, summary.error)) return summary;
    // A long log is read in pieces side by side, each piece's last line of
    // a case standing until a later piece has one. The attempts, counted
    // over the whole log at once, are the report's alone.
    constexpr std::size_t piece_size = std::size_t{256} * 1024;
    AttemptCounter counter;
    const bool counted = count == AttemptCount::counted;
    const std::vector<std::string_view> pieces =
        counted ? std::vector<std::string_view>{bytes} : pieces_of_lines(bytes, piece_size);
    std::vector<LastLines> found(pieces.size());
    for_each_in_parallel(pieces.size(),
                         [&](std::size_t i) { found[i] = last_lines_of(pieces[i], counted ? &counter : nullptr); });
    std::unordered_map<std::string, std::string_view> last_lines;
    for (const LastLines& piece : found) {
        summary.skipped_lines += piece.skipped;
        for (const auto& [stem, line] : piece.by_stem) last_lines[stem] = line;
    }
    // Each case's last line is read again: no record is copied for every line.
    for (const auto& [stem, line] : last_lines) read_record(line, summary.last_by_stem[stem]);
    if (counted) summary.attempts = counter.attempts();
    return summary;
}

std::vector<AttemptRecord> read_attempt_log(const std::filesystem::path& file) {
    return read_attempt_log_contents(file).records;
}

namespace {

// Whether the log opened as `log` begins with the header of the older form.
bool has_older_header(const files::AppendFile& log) {
    std::string_view first = log.head_at_open();
    const auto end = first.find('\n');
    if (end == std::string_view::npos) return false;
    first = first.substr(0, end);
    if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
    return first == attempt_log_header_of_eight_fields;
}

}  // namespace

AttemptLog::AttemptLog(const std::filesystem::path& file) {
    file_ = files::AppendFile::open(file, error_);
    if (file_ && has_older_header(*file_)) take_newer_header(file);
    if (!file_) return;
    std::string first;
    if (file_->size_at_open() == 0) {
        first = std::string(attempt_log_header) + std::string(line_end);
    } else if (file_->last_byte_at_open() != '\n') {
        // A last line cut by a full disk or an edit would swallow the next record.
        first = std::string(line_end);
    }
    if (std::string reason; !first.empty() && !file_->append(first, reason)) {
        // A log that cannot take its header takes no record either.
        error_ = "cannot write " + file.string() + ": " + reason;
        file_.reset();
    }
}

// A log of the older form would take records of the newer one under a
// header that names eight of their fields: its header is the newer one's
// first. The log is written whole beside itself and moved over itself, so
// that it is the old log or the new one, never a part, and its older
// records stay as they are (they still read). Its writer holds the
// study's lock: no other run appends to it meanwhile.
void AttemptLog::take_newer_header(const std::filesystem::path& file) {
    file_.reset();
    std::string bytes;
    if (!files::read_own_file(file, bytes, error_)) return;
    bytes.replace(0, bytes.find('\n') + 1, std::string(attempt_log_header) + std::string(line_end));
    WholeFile whole;
    if (whole.open(file)) {
        whole.write(bytes);
        if (whole.commit()) {
            file_ = files::AppendFile::open(file, error_);
            return;
        }
    }
    error_ = "cannot write " + file.string() + ": " + whole.error();
}

AttemptLog::~AttemptLog() = default;

bool AttemptLog::append(const AttemptRecord& record) {
    if (file_ == nullptr) return false;
    const std::string line = attempt_log_line(record) + std::string(line_end);
    if (file_->append(line_cut_ ? std::string(line_end) + line : line, error_)) {
        line_cut_ = false;
        return true;
    }
    line_cut_ = true;
    return false;
}

}  // namespace study
