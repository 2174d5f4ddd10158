#include "study/attempt_log.h"
#include "study/text.h"

#include <charconv>
#include <ctime>
#include <fstream>

namespace study {

namespace {

constexpr std::string_view line_end = "\r\n";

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

std::string unescaped(std::string_view text) {
    std::string out;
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
    return out;
}

std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
        const auto tab = line.find('\t');
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) return fields;
        line.remove_prefix(tab + 1);
    }
}

template <typename Number>
bool parse_number(std::string_view text, Number& value) {
    const std::optional<Number> read = whole_number<Number>(text);
    if (read) value = *read;
    return read.has_value();
}

std::optional<AttemptResult> result_of(std::string_view name) {
    for (const AttemptResult result : {AttemptResult::done, AttemptResult::failed, AttemptResult::interrupted}) {
        if (name == result_name(result)) return result;
    }
    return std::nullopt;
}

std::optional<AttemptRecord> record_of(std::string_view line) {
    const std::vector<std::string_view> fields = fields_of(line);
    if (fields.size() != 8) return std::nullopt;
    AttemptRecord record;
    record.label = unescaped(fields[1]);
    record.stem = unescaped(fields[2]);
    record.start = unescaped(fields[3]);
    const std::optional<AttemptResult> result = result_of(fields[6]);
    if (!result || !parse_number(fields[0], record.case_number) || !parse_number(fields[4], record.seconds) ||
        !parse_number(fields[7], record.attempt)) {
        return std::nullopt;
    }
    record.result = *result;
    if (!fields[5].empty()) {
        int exit = 0;
        if (!parse_number(fields[5], exit)) return std::nullopt;
        record.exit = exit;
    }
    return record;
}

}  // namespace

std::string_view result_name(AttemptResult result) {
    switch (result) {
        case AttemptResult::done: return "done";
        case AttemptResult::failed: return "failed";
        case AttemptResult::interrupted: return "interrupted";
    }
    return "failed";
}

std::string iso8601_utc(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm parts{};
#ifdef _WIN32
    gmtime_s(&parts, &seconds);
#else
    gmtime_r(&seconds, &parts);
#endif
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return std::string(text, length);
}

std::string attempt_log_line(const AttemptRecord& record) {
    std::string line = std::to_string(record.case_number);
    for (const std::string& field :
         {escaped(record.label), escaped(record.stem), escaped(record.start), fixed_text(record.seconds, 3),
          record.exit ? std::to_string(*record.exit) : std::string(), std::string(result_name(record.result)),
          std::to_string(record.attempt)}) {
        line += '\t';
        line += field;
    }
    return line;
}

std::vector<AttemptRecord> read_attempt_log(const std::filesystem::path& file) {
    std::vector<AttemptRecord> records;
    std::ifstream in(file, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (std::optional<AttemptRecord> record = record_of(line)) records.push_back(std::move(*record));
    }
    return records;
}

namespace {

// Writes `line` and its line end, and hands them to the system at once.
bool put_line(std::FILE* file, std::string_view line) {
    const std::string bytes = std::string(line) + std::string(line_end);
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fflush(file) == 0 && written;
}

}  // namespace

AttemptLog::AttemptLog(const std::filesystem::path& file) {
    file_ = std::fopen(file.string().c_str(), "ab");
    if (file_ == nullptr) return;
    std::error_code error;
    if (std::filesystem::file_size(file, error) == 0 && !error && !put_line(file_, attempt_log_header)) {
        // A log that cannot take its header takes no record either.
        (void)std::fclose(file_);
        file_ = nullptr;
    }
}

AttemptLog::~AttemptLog() {
    // Every line was flushed as it was appended: closing has nothing left to lose.
    if (file_ != nullptr) (void)std::fclose(file_);
}

bool AttemptLog::append(const AttemptRecord& record) {
    return file_ != nullptr && put_line(file_, attempt_log_line(record));
}

}  // namespace study
