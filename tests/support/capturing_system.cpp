/*
 * Keeps what a program under test does to its console, and in the second class its files, in
 * memory where a test can look at it. CapturingSystem hands file calls on to platform() but
 * collects standard output itself. MemorySystem answers file calls from the strings in `files`:
 * opening a name gives a handle, an index into handles_, through which the later calls reach that
 * file's bytes.
 */
#include "tests/support/capturing_system.h"

#include <algorithm>

namespace study_support {

namespace os = record_io::os;

os::OpenResult CapturingSystem::open_file(std::string_view name) {
    return platform().open_file(name);
}

os::IoResult CapturingSystem::read_file(os::FileHandle file, std::uint64_t offset, char* data,
                                        std::size_t size) {
    return platform().read_file(file, offset, data, size);
}

os::IoResult CapturingSystem::write_file(os::FileHandle file, std::uint64_t offset,
                                         const char* data, std::size_t size) {
    return platform().write_file(file, offset, data, size);
}

os::Cause CapturingSystem::cut_file(os::FileHandle file, std::uint64_t size) {
    return platform().cut_file(file, size);
}

os::Cause CapturingSystem::close_file(os::FileHandle file) { return platform().close_file(file); }

os::IoResult CapturingSystem::write_standard_output(const char* data, std::size_t size) {
    // Refused before anything is recorded, so a failed write leaves both the sizes and the text as
    // they were.
    if (output_kind == os::StandardOutput::invalid) return {0, os::Cause::invalid_handle};
    console_write_sizes.push_back(size);
    standard_output.append(data, size);
    return {size, os::Cause::none};
}

std::string CapturingSystem::report() const {
    // The last report wins; everything from it to the end of the output is returned, less one
    // final CR LF.
    const auto at = standard_output.rfind("*ERR* ");
    if (at == std::string::npos) return {};
    std::string line = standard_output.substr(at);
    if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) line.resize(line.size() - 2);
    return line;
}

os::OpenResult MemorySystem::open_file(std::string_view name) {
    os::OpenResult result;
    auto found = files.find(name);
    result.existed = found != files.end();
    if (found == files.end()) found = files.emplace(std::string(name), std::string()).first;
    // Handles point into `files`, so its strings must stay in place while open. Opening a name
    // twice gives two handles on the same bytes.
    handles_.push_back(&found->second);
    result.handle = static_cast<os::FileHandle>(handles_.size() - 1);
    return result;
}

std::string& MemorySystem::bytes_of(os::FileHandle file) {
    return *handles_.at(static_cast<std::size_t>(file));
}

os::IoResult MemorySystem::read_file(os::FileHandle file, std::uint64_t offset, char* data,
                                     std::size_t size) {
    const std::string& bytes = bytes_of(file);
    if (offset >= bytes.size()) return {0, os::Cause::none};
    // With 10 bytes, offset 6, size 8 and read_limit 3, the count is min(8, 3, 4) = 3.
    const std::size_t count =
        std::min({size, read_limit, bytes.size() - static_cast<std::size_t>(offset)});
    std::copy_n(bytes.data() + offset, count, data);
    return {count, os::Cause::none};
}

os::IoResult MemorySystem::write_file(os::FileHandle file, std::uint64_t offset,
                                      const char* data, std::size_t size) {
    std::string& bytes = bytes_of(file);
    const std::size_t end = static_cast<std::size_t>(offset) + size;
    // Grows only: 2 bytes written at offset 6 of a 4-byte file make it 8 long, with NULs at 4 and
    // 5.
    if (bytes.size() < end) bytes.resize(end, '\0');
    std::copy_n(data, size, bytes.data() + offset);
    return {size, os::Cause::none};
}

os::Cause MemorySystem::cut_file(os::FileHandle file, std::uint64_t size) {
    // A size past the end lengthens the file with NULs.
    bytes_of(file).resize(static_cast<std::size_t>(size), '\0');
    return os::Cause::none;
}

os::Cause MemorySystem::close_file(os::FileHandle file) {
    // The slot is emptied, not erased, so other handles keep their numbers.
    handles_.at(static_cast<std::size_t>(file)) = nullptr;
    return os::Cause::none;
}

}  // namespace study_support
