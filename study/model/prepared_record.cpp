/*
 * Builds, saves and compares a record of file fingerprints, one set for the source files and one
 * for the case files. A new record starts in of_sources, gains its case files in add_case_files
 * and goes to disk through write; a later command gets it back with read and asks
 * sources_unchanged and holds, which take the fingerprints of the files anew. The source names and
 * the record's own name are relative paths, so the study folder must be the current directory.
 */
#include "study/model/prepared_record.h"

#include <fstream>

#include "study/base/in_parallel.h"
#include "study/base/string_helpers.h"
#include "study/os/file_system.h"

namespace study {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view first_line =
    "study prepare: the fingerprints (cksum CRC and size) of what casegen read and of what it wrote";
constexpr std::string_view source_key = "source";
constexpr std::string_view case_key = "case";

// The sources, in the order the record names them.
constexpr const char* source_names[] = {case_list_name, solver_template_name, batch_template_name,
                                        file_list_template_name};

}  // namespace

std::optional<PreparedRecord> PreparedRecord::of_sources() {
    PreparedRecord record;
    for (const char* name : source_names) {
        // One unreadable source gives no record at all, so a record built here has all its
        // sources, in the order sources_unchanged compares them.
        const std::optional<Fingerprint> fingerprint = fingerprint_of(name);
        if (!fingerprint) return std::nullopt;
        record.sources_.emplace_back(name, *fingerprint);
    }
    return record;
}

bool PreparedRecord::add_case_files(const CaseList& case_list, std::string& error) {
    std::vector<const fs::path*> files;
    std::vector<std::pair<int, std::string>> keys;
    for (const Case& entry : case_list.cases) {
        // A case that could not be named has no file paths to read.
        if (!entry.named()) continue;
        for (const CaseFileOfTemplate& each : case_files_of_templates) {
            files.push_back(&(entry.*each.file));
            keys.emplace_back(entry.number, each.template_name);
        }
    }
    // casegen writes hundreds of megabytes into the case files of a large study.
    std::vector<std::optional<Fingerprint>> fingerprints(files.size());
    // Each index writes only its own element of a vector sized beforehand, so the workers need no
    // lock; the map is filled afterwards, in one thread.
    for_each_in_parallel(files.size(), [&](std::size_t i) { fingerprints[i] = fingerprint_of(*files[i]); });
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!fingerprints[i]) {
            // The first unreadable file in list order is named, whichever worker met it first. The
            // entries before it stay in the record, so a record is incomplete after false.
            error = "cannot read " + files[i]->string();
            return false;
        }
        case_files_[keys[i]] = *fingerprints[i];
    }
    return true;
}

std::optional<PreparedRecord> PreparedRecord::read() {
    std::string bytes;
    std::string error;
    if (!files::read_own_file(prepared_record_name, bytes, error) || bytes.empty()) return std::nullopt;
    PreparedRecord record;
    std::string_view rest = bytes;
    bool first = true;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Only the first line is held against the heading; another heading refuses the whole text.
        if (std::exchange(first, false)) {
            if (line != first_line) return std::nullopt;
            continue;
        }
        const std::vector<std::string_view> fields = tab_separated_fields(line);
        bool valid = false;
        const std::optional<Fingerprint> fingerprint = read_fingerprint(fields.back(), valid);
        // A "-" is valid text but names no fingerprint, so it is refused like a malformed one.
        if (!valid || !fingerprint) return std::nullopt;
        if (fields.size() == 3 && fields[0] == source_key) {
            // The tab-separated fields "case", "3", "ff.d" and "CRC SIZE" make four, and are kept
            // under the key {3, "ff.d"}. A wrong field count, an unknown first word or a case
            // number that does not read drops the whole record, not just its line.
            record.sources_.emplace_back(std::string(fields[1]), *fingerprint);
        } else if (const auto number = fields.size() == 4 && fields[0] == case_key ? whole_number<int>(fields[1])
                                                                                   : std::nullopt) {
            record.case_files_[{*number, std::string(fields[2])}] = *fingerprint;
        } else {
            return std::nullopt;
        }
    }
    return record;
}

bool PreparedRecord::write(const fs::path& work_folder, std::string& error) const {
    std::string text = std::string(first_line) + "\n";
    for (const auto& [name, fingerprint] : sources_) {
        text += std::string(source_key) + "\t" + name + "\t" + fingerprint_text(fingerprint) + "\n";
    }
    // The map is ordered by case number, then template name, so equal records give equal text.
    for (const auto& [key, fingerprint] : case_files_) {
        text += std::string(case_key) + "\t" + std::to_string(key.first) + "\t" + key.second + "\t" +
                fingerprint_text(fingerprint) + "\n";
    }
    // Whole by rename, but not synced: a record lost in a crash, or left
    // empty by one, vouches for nothing, and check's rule of times stands.
    const fs::path written = fs::path(work_folder) / prepared_record_name;
    std::ofstream out(written, std::ios::binary | std::ios::trunc);
    out << text;
    // Closed before the check, because buffered bytes may fail to reach the disk only here, and
    // before the move, so that the file is complete when it takes its place.
    out.close();
    if (out.fail()) {
        error = "cannot write " + written.string();
        return false;
    }
    return files::move_over(written, prepared_record_name, error);
}

bool PreparedRecord::sources_unchanged() const {
    // A record of other sources than these four vouches for nothing.
    if (sources_.size() != std::size(source_names)) return false;
    for (std::size_t i = 0; i < sources_.size(); ++i) {
        // The order counts as well as the names. A source that cannot be read has no fingerprint,
        // which differs from every recorded one.
        if (sources_[i].first != source_names[i] || fingerprint_of(sources_[i].first) != sources_[i].second) {
            return false;
        }
    }
    return true;
}

bool PreparedRecord::holds(int number, std::string_view template_name, const fs::path& file) const {
    const auto found = case_files_.find({number, std::string(template_name)});
    // False for a case or template the record does not list, and for a file that cannot be read.
    return found != case_files_.end() && fingerprint_of(file) == found->second;
}

}  // namespace study
