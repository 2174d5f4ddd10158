#include "tests/support/line_rules.h"

#include <algorithm>

namespace study_support {

namespace {
constexpr char ctrl_z = '\x1a';
}  // namespace

std::vector<std::string_view> records_of(std::string_view file) {
    // Nothing from the first Ctrl-Z on is ever read; a line it cuts is a
    // record, and a CR before it stays in the record.
    const std::size_t ctrl_z_at = file.find(ctrl_z);
    const bool cut_by_ctrl_z = ctrl_z_at != std::string_view::npos;
    file = file.substr(0, ctrl_z_at);
    std::vector<std::string_view> records;
    std::size_t pos = 0;
    while (pos < file.size()) {
        const std::size_t end = file.find('\n', pos);
        const bool by_line_feed = end != std::string_view::npos;
        std::string_view line = file.substr(pos, by_line_feed ? end - pos : std::string_view::npos);
        // CR LF ends a line; so does a CR that is the last byte of the file.
        if ((by_line_feed || !cut_by_ctrl_z) && !line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        records.push_back(line.substr(0, record_limit));
        if (!by_line_feed) break;
        pos = end + 1;
    }
    return records;
}

bool whole_records(std::string_view bytes) {
    if (bytes.empty()) return true;
    if (bytes.size() < 2 || bytes.substr(bytes.size() - 2) != "\r\n") return false;
    for (std::size_t i = bytes.find('\n'); i != std::string_view::npos; i = bytes.find('\n', i + 1)) {
        if (i == 0 || bytes[i - 1] != '\r') return false;
    }
    return true;
}

}  // namespace study_support
