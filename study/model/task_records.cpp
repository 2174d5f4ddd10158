#include "study/model/task_records.h"

#include "study/base/atomic_file.h"
#include "study/base/iso_time.h"
#include "study/base/string_helpers.h"
#include "study/model/own_file_names.h"
#include "study/model/study_cases.h"

#include <fstream>
#include <map>

namespace study {

namespace {

using KeyValues = std::map<std::string, std::string>;

// "key value" split at its first blank; a line of a key alone has an empty value.
std::pair<std::string, std::string> key_and_value(std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto blank = line.find(' ');
    if (blank == std::string::npos) return {line, ""};
    return {line.substr(0, blank), line.substr(blank + 1)};
}

// The lines of a "key value" file, by key; a later line wins.
KeyValues key_values(const std::filesystem::path& file) {
    KeyValues values;
    std::ifstream in(file, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        auto [key, value] = key_and_value(line);
        values[key] = std::move(value);
    }
    return values;
}

// One block of a task record: its "key value" lines by key (a later line
// wins), and the lost-claim lines in it, each with whether it came after
// the block's end record. A lost-claim line tells of a run that found its
// claim on the case folder taken over by another: "lost_claim job JOB
// restart N host NODE at TIME".
struct Block {
    KeyValues values;
    struct LostClaim {
        std::string run;  // "job JOB restart N host NODE"
        bool after_end = false;
    };
    std::vector<LostClaim> lost_claims;
};

// "job 77 restart 0 host n1" of a lost-claim line's value, without its time.
std::string run_of_lost_claim(const std::string& value) {
    const auto at = value.rfind(" at ");
    return at == std::string::npos ? value : value.substr(0, at);
}

// The blocks of a file of blocks that each begin with a `first_key` line;
// lines before the first such line belong to no block.
std::vector<Block> blocks_of(const std::filesystem::path& file, const std::string& first_key) {
    std::vector<Block> blocks;
    std::ifstream in(file, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        auto [key, value] = key_and_value(line);
        if (key == first_key) blocks.emplace_back();
        if (blocks.empty()) continue;
        Block& block = blocks.back();
        if (key == "lost_claim") {
            block.lost_claims.push_back({run_of_lost_claim(value), block.values.count("end") > 0});
        } else {
            block.values[key] = std::move(value);
        }
    }
    return blocks;
}

std::optional<std::string> value_of(const KeyValues& values, const std::string& key) {
    const auto found = values.find(key);
    if (found == values.end()) return std::nullopt;
    return found->second;
}

}  // namespace

bool SubmittedArray::holds(int case_number) const {
    for (const int number : cases) {
        if (number == case_number) return true;
    }
    return false;
}

std::optional<SubmittedArray> read_submitted_array(const std::filesystem::path& file) {
    const auto values = key_values(file);
    SubmittedArray job;
    const auto id = value_of(values, "job");
    if (!id || id->empty()) return std::nullopt;
    job.id = *id;
    job.submitted = value_of(values, "submitted").value_or("");
    job.cancelled = value_of(values, "cancelled");
    const std::string case_numbers = value_of(values, "cases").value_or("");
    std::string_view cases = case_numbers;
    while (!cases.empty()) {
        const auto blank = cases.find(' ');
        if (const auto number = whole_number<int>(cases.substr(0, blank))) job.cases.push_back(*number);
        if (blank == std::string_view::npos) break;
        cases.remove_prefix(blank + 1);
    }
    return job;
}

bool write_submitted_array(const std::filesystem::path& file, const SubmittedArray& job) {
    std::string text = "job " + job.id + "\nsubmitted " + job.submitted + "\ncases";
    for (const int number : job.cases) text += " " + std::to_string(number);
    text += "\n";
    if (job.cancelled) text += "cancelled " + *job.cancelled + "\n";
    return write_whole_file(file, text);
}

std::optional<double> TaskRecord::seconds() const {
    if (!end) return std::nullopt;
    const auto from = seconds_since_epoch(start);
    const auto to = seconds_since_epoch(*end);
    if (!from || !to) return std::nullopt;
    return static_cast<double>(*to - *from);
}

namespace {

std::optional<bool> yes_or_no(const std::optional<std::string>& text) {
    if (text == "yes") return true;
    if (text == "no") return false;
    return std::nullopt;
}

// Whether a run other than the block's own lost its claim while the block's
// run held the case, or woke after that run had ended: its solver may have
// written the case's files beside or after the block's run.
bool claim_lost_by_another_run(const Block& block, const TaskRecord& record) {
    const std::string own = "job " + record.job + " restart " +
                            (record.restart ? std::to_string(*record.restart) : std::string()) + " host " +
                            record.host;
    for (const Block::LostClaim& lost : block.lost_claims) {
        if (lost.after_end || lost.run != own) return true;
    }
    return false;
}

std::optional<TaskRecord> task_run_of(const Block& block) {
    const KeyValues& values = block.values;
    TaskRecord record;
    const auto job = value_of(values, "job");
    if (!job || job->empty()) return std::nullopt;
    record.job = *job;
    record.task = whole_number<int>(value_of(values, "task").value_or("")).value_or(0);
    record.restart = whole_number<int>(value_of(values, "restart").value_or(""));
    record.host = value_of(values, "host").value_or("");
    record.start = value_of(values, "start").value_or("");
    record.end = value_of(values, "end");
    if (const auto exit = value_of(values, "exit")) record.exit = whole_number<int>(*exit);
    record.input = value_of(values, "input");
    record.table_before = value_of(values, "table_before");
    record.table_after = value_of(values, "table_after");
    record.table_written = yes_or_no(value_of(values, "table_written"));
    record.claim_lost_beside = claim_lost_by_another_run(block, record);
    record.lost_claim = !block.lost_claims.empty() && !record.claim_lost_beside;
    return record;
}

}  // namespace

std::vector<TaskRecord> read_task_runs(const std::filesystem::path& file) {
    std::vector<TaskRecord> runs;
    for (const Block& block : blocks_of(file, "job")) {
        if (auto run = task_run_of(block)) runs.push_back(std::move(*run));
    }
    return runs;
}

std::optional<TaskRecord> read_task_record(const std::filesystem::path& file) {
    std::vector<TaskRecord> runs = read_task_runs(file);
    if (runs.empty()) return std::nullopt;
    int runs_of_job = 0;
    for (const TaskRecord& run : runs) runs_of_job += run.job == runs.back().job && run.task == runs.back().task ? 1 : 0;
    TaskRecord last = std::move(runs.back());
    last.runs = runs_of_job;
    return last;
}

std::map<int, TaskRecord> read_task_records(const CaseList& case_list) {
    std::map<int, TaskRecord> records;
    for (const Case& entry : case_list.cases) {
        if (!entry.named()) continue;
        if (auto record = read_task_record(entry.folder / task_record_name)) {
            records.emplace(entry.number, std::move(*record));
        }
    }
    return records;
}

bool counts_as_ended(const TaskRecord& record, const SubmittedArray* array) {
    if (!record.ended()) return false;
    return array == nullptr || !array->cancelled || array->id != record.job || *record.end < *array->cancelled;
}

}  // namespace study
