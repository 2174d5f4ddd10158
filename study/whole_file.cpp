#include "study/whole_file.h"

#include <fstream>
#include <system_error>

namespace study {

namespace {

// Beside the file, so that the rename stays on one file system; named
// after it, so that a left-over part tells whose it was.
std::filesystem::path partial_file_of(const std::filesystem::path& file) {
    std::filesystem::path partial = file;
    partial.replace_filename("." + file.filename().string() + ".partial");
    return partial;
}

}  // namespace

bool write_whole_file(const std::filesystem::path& file, std::string_view text) {
    const std::filesystem::path partial = partial_file_of(file);
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    std::error_code error;
    if (!out.fail()) {
        // Replaces the old file in one step, on Windows too.
        std::filesystem::rename(partial, file, error);
        if (!error) return true;
    }
    std::filesystem::remove(partial, error);
    return false;
}

}  // namespace study
