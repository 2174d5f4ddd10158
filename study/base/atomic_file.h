// A file of study's own written whole: into a temporary file beside it in
// the same folder, then renamed over it, so that a reader (a browser, a
// spreadsheet, sbatch, status) sees the old file or the new one, never half
// of one, and a full disk or Ctrl+C leaves the old file as it was. The
// temporary file goes with a WholeFile that was not committed: a writer that
// catches interrupts (the report) gives up by returning, and leaves nothing
// behind. The report page, the long table, the job script and the job id
// file.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace study {

class WholeFile {
public:
    WholeFile() = default;
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;
    ~WholeFile();  // removes the temporary file unless committed

    // Creates the temporary file for `file`; false, with the reason, when it cannot.
    bool open(const std::filesystem::path& file);
    // Buffered; a failure is kept for commit.
    void write(std::string_view bytes);
    // Writes what is buffered, closes the temporary file and renames it
    // over the file; false, with the reason, when any step failed (the
    // temporary file is then removed and the file left as it was).
    bool commit();

    // The system's reason for the failure ("No space left on device").
    const std::string& error() const { return error_; }
    bool is_open() const { return file_.is_open(); }

private:
    void flush_buffer();
    void put(std::string_view bytes);
    void fail_with_errno();
    void remove_temporary() const;

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    std::ofstream file_;
    std::string buffer_;
    std::string error_;
};

// Writes `text` as `file` so; false, with `file` as it was, when it could not.
bool write_whole_file(const std::filesystem::path& file, std::string_view text);

}  // namespace study
