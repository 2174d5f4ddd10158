#include "study/model/fingerprint_stamps.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "study/base/string_helpers.h"

namespace study {

namespace {

constexpr std::size_t stamp_fields = 8;

// A stamp's line, or none where a field does not read.
std::optional<std::pair<std::string, FingerprintStamp>> read_stamp(std::string_view line) {
    const std::vector<std::string_view> fields = tab_separated_fields(line);
    if (fields.size() != stamp_fields || fields[0].empty()) return std::nullopt;
    const auto crc = whole_number<std::uint32_t>(fields[1]);
    const auto size = whole_number<std::uint64_t>(fields[2]);
    const auto device = whole_number<std::uint64_t>(fields[3]);
    const auto inode = whole_number<std::uint64_t>(fields[4]);
    const auto modified = whole_number<std::int64_t>(fields[5]);
    const auto changed = whole_number<std::int64_t>(fields[6]);
    const auto taken = whole_number<std::int64_t>(fields[7]);
    if (!crc || !size || !device || !inode || !modified || !changed || !taken) return std::nullopt;
    FingerprintStamp stamp;
    stamp.fingerprint = {*crc, *size};
    stamp.identity = {*device, *inode, *size, *modified, *changed};
    stamp.taken_ns = *taken;
    return std::pair{std::string(fields[0]), stamp};
}

std::string_view next_line(std::string_view& bytes) {
    const auto end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// Each stamp a line of its own, its fields apart: a name with a tab or a
// line end in it is not stamped (its file is read, as without stamps).
bool stampable_name(std::string_view name) {
    return !name.empty() && name.find_first_of("\t\r\n") == std::string_view::npos;
}

// A stamp file that has grown to more than this many lines beyond twice
// its stamps (a run stamps only what it did not know, so it grows by the
// inputs that changed) is written anew.
constexpr std::size_t lines_beyond_stamps = 64;

// Whether the file was last written strictly before its fingerprint was
// taken: a write after that moment moves its times.
bool taken_after_last_write(const FingerprintStamp& stamp) {
    return stamp.identity.modified_ns < stamp.taken_ns && stamp.identity.changed_ns < stamp.taken_ns;
}

// The stamps as the lines of a file written anew, by their files' names.
std::string lines_of(const FingerprintStamps& stamps) {
    std::vector<std::pair<std::string, FingerprintStamp>> sorted(stamps.by_file().begin(), stamps.by_file().end());
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string text;
    for (const auto& [name, stamp] : sorted) text += stamp_line(name, stamp) + "\n";
    return text;
}

// Removes `file` where it is a regular file (a link in its place is no
// file of stamps; its target is never touched).
bool removed_as_regular_file(const std::filesystem::path& file) {
    std::error_code error;
    return std::filesystem::is_regular_file(std::filesystem::symlink_status(file, error)) &&
           std::filesystem::remove(file, error);
}

}  // namespace

bool stamp_holds(const FingerprintStamp& stamp, const files::FileIdentity& now) {
    return now == stamp.identity && taken_after_last_write(stamp);
}

std::string stamp_line(const std::string& file, const FingerprintStamp& stamp) {
    const files::FileIdentity& identity = stamp.identity;
    std::string line = file;
    for (const std::string& field :
         {std::to_string(stamp.fingerprint.crc), std::to_string(stamp.fingerprint.size),
          std::to_string(identity.device), std::to_string(identity.inode), std::to_string(identity.modified_ns),
          std::to_string(identity.changed_ns), std::to_string(stamp.taken_ns)}) {
        line += '\t';
        line += field;
    }
    return line;
}

FingerprintStamps FingerprintStamps::read(const std::filesystem::path& file) {
    FingerprintStamps stamps;
    std::string bytes;
    std::string error;
    if (!files::read_own_file(file, bytes, error)) {
        stamps.of_this_form_ = false;
        return stamps;
    }
    std::string_view rest = bytes;
    if (rest.empty()) return stamps;
    if (next_line(rest) != fingerprint_stamps_header) {
        stamps.of_this_form_ = false;
        return stamps;
    }
    while (!rest.empty()) {
        const std::string_view line = next_line(rest);
        if (line.empty()) continue;
        ++stamps.lines_;
        if (auto stamp = read_stamp(line)) stamps.by_file_.insert_or_assign(std::move(stamp->first), stamp->second);
    }
    return stamps;
}

const FingerprintStamp* FingerprintStamps::find(const std::string& file) const {
    const auto found = by_file_.find(file);
    return found == by_file_.end() ? nullptr : &found->second;
}

std::optional<Fingerprint> FingerprintStamps::fingerprint_of(const std::filesystem::path& file) const {
    if (const FingerprintStamp* stamp = find(file.string())) {
        const std::optional<files::FileIdentity> now = files::identity_of(file);
        if (now && stamp_holds(*stamp, *now)) return stamp->fingerprint;
    }
    return study::fingerprint_of(file);
}

FingerprintStamper::FingerprintStamper(std::filesystem::path file) : file_(std::move(file)) {}

FingerprintStamper::~FingerprintStamper() = default;

bool FingerprintStamper::open() {
    if (opened_) return out_ != nullptr;
    opened_ = true;
    // A link in its place is never written through; nor is a file of
    // another form (a page written over it, say): it is left as it is, and
    // nothing is stamped.
    std::error_code error;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(file_, error))) return false;
    known_ = FingerprintStamps::read(file_);
    if (!known_.of_this_form()) return false;
    const bool grown = known_.lines() > 2 * known_.by_file().size() + lines_beyond_stamps;
    if (grown && !removed_as_regular_file(file_)) return false;
    std::string text = grown ? lines_of(known_) : std::string();
    std::string reason;
    out_ = files::AppendFile::open(file_, reason);
    if (out_ == nullptr) return false;
    if (out_->size_at_open() == 0) {
        text.insert(0, std::string(fingerprint_stamps_header) + "\n");
    } else if (out_->last_byte_at_open() != '\n') {
        // A line cut by a full disk stays a line of its own, passed over.
        text.insert(0, "\n");
    }
    if (!text.empty() && !out_->append(text, reason)) out_.reset();
    return out_ != nullptr;
}

std::optional<Fingerprint> FingerprintStamper::fingerprint_of(const std::filesystem::path& file) {
    // The moment is taken before the file is opened: a write after it
    // leaves times that are not older than it.
    const std::optional<std::int64_t> taken = open() ? files::file_system_time_now(file_) : std::nullopt;
    std::optional<files::FileIdentity> steady;
    const std::optional<Fingerprint> fingerprint = study::fingerprint_of(file, steady);
    if (taken && fingerprint && steady && steady->size == fingerprint->size) {
        keep(file.string(), {*fingerprint, *steady, *taken});
    }
    return fingerprint;
}

void FingerprintStamper::keep(const std::string& file, const FingerprintStamp& stamp) {
    // A stamp taken too close to its file's last write would never hold.
    if (!stampable_name(file) || !taken_after_last_write(stamp)) return;
    if (const FingerprintStamp* known = known_.find(file);
        known != nullptr && known->fingerprint == stamp.fingerprint && stamp_holds(*known, stamp.identity)) {
        return;
    }
    std::string error;
    if (!out_->append(stamp_line(file, stamp) + "\n", error)) {
        // A full disk: no more stamps this run; a part of the line may be
        // left, which the next run passes over.
        out_.reset();
        return;
    }
    known_.by_file_.insert_or_assign(file, stamp);
}

}  // namespace study
