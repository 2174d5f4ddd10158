// The limit a program is measured against: the same bytes to the same
// files, one read of each input file and one write of each output file,
// and as little else as it takes to make those bytes. Started like the
// program, in the study folder, with standard output on the same console
// file:
//   study_limit casegen|tabconv|dirgen [--layer-io | --read-write IMAGE | --mapped IMAGE]
// With --layer-io each output file is written the way the record layer
// writes it instead: cut at the first record unless the open made it, then
// positioned writes of at most the layer's buffer, so that the cost of that
// pattern alone shows.
// With --read-write or --mapped the bytes are not made at all but taken
// from IMAGE (see write_image in run_bench.cpp), every output file one
// after the other as the runner found them: what is left is the I/O, one
// write per output file and, for tabconv, one read per result table. The
// floors:
// - read-write: every input read with read() into a buffer used again,
//   and the bytes of each output file read from the image with read()
//   into a buffer kept for its size (patched there from the one before);
// - mapped: the image mapped, written and patched in place (its pages are
//   copied when it is mapped: the floor the benchmark had first).
// The rules below are the programs' own for inputs of the benchmark's
// shape; the runner checks that all of them leave the same bytes.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/largest_study.h"

namespace {

constexpr std::string_view line_end = "\r\n";
constexpr std::size_t line_width = 80;  // a template line as the programs hold it
constexpr std::size_t layer_buffer_size = std::size_t{512} * 1024;  // record_io::file_buffer_size
// Columns 21-80 of the first data line of every code-9 section.
constexpr std::string_view zero_tail =
    "       0.0       0.0       0.0       0.0       0.0       0.0";

bool layer_io = false;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "study_limit: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

// --- files ------------------------------------------------------------------

void write_all(int fd, std::string_view bytes, const std::string& name) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n <= 0) fail("write " + name);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void write_as_the_layer(int fd, bool made, std::string_view bytes, const std::string& name) {
    if (!made && ::ftruncate(fd, 0) != 0) fail("cut " + name);
    for (std::size_t at = 0; at < bytes.size(); at += layer_buffer_size) {
        const std::size_t size = std::min(layer_buffer_size, bytes.size() - at);
        const ssize_t written = ::pwrite(fd, bytes.data() + at, size, static_cast<off_t>(at));
        if (written != static_cast<ssize_t>(size)) fail("write " + name);
    }
}

// As the layer opens a file: made when missing (then there is nothing to
// cut), else opened as it is and cut at the first record.
void write_file_as_the_layer(const std::string& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    const bool made = fd >= 0;
    if (!made) fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) fail("open " + path);
    write_as_the_layer(fd, made, bytes, path);
    if (::close(fd) != 0) fail("close " + path);
}

void write_file(const std::string& name, std::string_view bytes) {
    const std::string path = bench::local_path(name);
    if (layer_io) {
        write_file_as_the_layer(path, bytes);
        return;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) fail("open " + path);
    write_all(fd, bytes, path);
    if (::close(fd) != 0) fail("close " + path);
}

// A whole input file, read with one call.
struct Input {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
    std::string_view view() const { return {bytes.get(), size}; }
};

// A whole input file, read with one call into a buffer used again.
void read_exactly_file(const std::string& name, std::vector<char>& bytes) {
    const std::string path = bench::local_path(name);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) fail("open " + path);
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) fail("read " + path);
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

Input read_file(const std::string& name) {
    const std::string path = bench::local_path(name);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("open " + path);
    struct stat info {};
    if (::fstat(fd, &info) != 0) fail("stat " + path);
    Input input;
    input.size = static_cast<std::size_t>(info.st_size);
    input.bytes = std::make_unique_for_overwrite<char[]>(input.size);
    std::size_t done = 0;
    while (done < input.size) {
        const ssize_t n = ::read(fd, input.bytes.get() + done, input.size - done);
        if (n <= 0) fail("read " + path);
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return input;
}

// --- lines ------------------------------------------------------------------

// The next line of `rest` without its CR LF (or LF), taken from `rest`.
std::string_view next_line(std::string_view& rest) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// The lines of a template, each cut to the columns the programs keep.
std::vector<std::string_view> template_lines(std::string_view bytes) {
    std::vector<std::string_view> lines;
    while (!bytes.empty()) lines.push_back(next_line(bytes).substr(0, line_width));
    return lines;
}

// The first `width` columns of a line, blanks after its end.
std::string padded(std::string_view line, std::size_t width) {
    std::string columns(line.substr(0, width));
    columns.resize(width, ' ');
    return columns;
}

// A line without its trailing blanks; a blank line is one blank.
std::string_view trimmed(std::string_view line) {
    const std::size_t last = line.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string_view(" ") : line.substr(0, last + 1);
}

bool is_blank(std::string_view line) {
    return line.find_first_not_of(' ') == std::string_view::npos;
}

// An unsigned integer field of the benchmark's templates; blanks are ignored.
int integer_in(std::string_view line, std::size_t first, std::size_t width) {
    int value = 0;
    for (std::size_t i = first; i < first + width && i < line.size(); ++i) {
        if (line[i] != ' ') value = value * 10 + (line[i] - '0');
    }
    return value;
}

void add_record(std::string& out, std::string_view record) {
    out += record;
    out += line_end;
}

// --- casegen ----------------------------------------------------------------------

// The template scan of ff.d: the records of the scan trace, and the first
// data line of every code-9 section, which gets zeros in columns 21-80.
void scan_solver_template(const std::vector<std::string_view>& lines, std::string& trace,
                          std::vector<std::size_t>& zero_tail_lines) {
    std::size_t next = 0;
    for (int material_lines = 0; material_lines < 2; ++next) {
        if (lines[next].starts_with("MATE")) ++material_lines;
    }
    const auto trace_line = [&](std::size_t line) {
        add_record(trace, padded(lines[line], line_width));
    };
    for (;;) {
        const std::size_t header = next++;
        trace_line(header);
        const int code = integer_in(lines[header], 5, 5);
        if (code == 3) {
            next += 2;
        } else if (code == 9) {
            trace_line(next);
            next += 2;
            const int data_lines = integer_in(lines[next++], 40, 5) + 1;
            const std::string count = std::to_string(data_lines);
            add_record(trace, "*******" + std::string(12 - count.size(), ' ') + count);
            for (int j = 0; j < data_lines; ++j) {
                if (j == 0) zero_tail_lines.push_back(next);
                trace_line(next++);
            }
        } else {
            return;  // codes 7 and 4 and every other one end the chain
        }
    }
}

void casegen_outputs(const bench::Study& study) {
    read_file("re-re.d");
    const Input solver = read_file("ff.d");
    const Input batch_template = read_file("ff.bat");
    const Input file_list_template = read_file("ff_filelist.d");
    const std::string_view header_1 = trimmed(study.header_line_1);
    const std::string_view header_2 = trimmed(study.header_line_2);

    const std::vector<std::string_view> solver_lines = template_lines(solver.view());
    std::string trace;
    std::vector<std::size_t> zero_tail_lines;
    scan_solver_template(solver_lines, trace, zero_tail_lines);
    write_file("work.txt", trace);

    // The solver input file: the template trimmed line by line, the value
    // line with the case value in columns 21-30; made once, the value put in
    // for each case.
    std::string input_file;
    std::size_t value_at = std::string::npos;
    int value_key_lines = 0;
    for (std::size_t i = 0; i < solver_lines.size(); ++i) {
        std::string stored(solver_lines[i]);
        if (std::find(zero_tail_lines.begin(), zero_tail_lines.end(), i) != zero_tail_lines.end()) {
            stored = padded(stored, 20) + std::string(zero_tail);
        }
        if (stored.starts_with("MTRX") && ++value_key_lines == 2) {
            value_at = input_file.size() + 20;
            stored = padded(stored, 20) + study.cases.front().value_field;
        }
        add_record(input_file, trimmed(stored));
    }
    for (const bench::Case& c : study.cases) {
        if (value_at != std::string::npos) input_file.replace(value_at, 10, c.value_field);
        write_file(c.stem + "\\ff" + c.stem + ".d", input_file);
    }

    // The batch is the same for every case.
    std::string batch;
    for (const std::string_view line : template_lines(batch_template.view())) {
        if (!is_blank(line) && line.starts_with("set EX")) {
            add_record(batch, padded(line, 12) + std::string(header_2));
        } else {
            add_record(batch, trimmed(line));
        }
    }
    for (const bench::Case& c : study.cases) write_file(c.stem + "\\ff.bat", batch);

    // The file list: runs of lines that are the same for every case, each
    // followed by a line keyed "  5 =" or "999 =", which takes the case's
    // input name.
    struct Piece {
        std::string same_bytes;
        std::string key;  // empty after the last run
    };
    std::vector<Piece> pieces(1);
    for (const std::string_view line : template_lines(file_list_template.view())) {
        const std::string key = padded(line, 5);
        if (is_blank(line)) {
            add_record(pieces.back().same_bytes, " ");
        } else if (key == "  5 =" || key == "999 =") {
            pieces.back().key = key;
            pieces.emplace_back();
        } else if (key == " 13 =") {
            add_record(pieces.back().same_bytes, key + std::string(header_1));
        } else {
            add_record(pieces.back().same_bytes, trimmed(line));
        }
    }
    std::string file_list;
    for (const bench::Case& c : study.cases) {
        const std::string name = "ff" + c.stem + ".d";
        file_list.clear();
        for (const Piece& piece : pieces) {
            file_list += piece.same_bytes;
            if (piece.key.empty()) continue;
            file_list += piece.key;
            file_list += piece.key == "  5 =" ? std::string_view(name)
                                              : std::string_view(name).substr(0, name.size() - 1);
            file_list += line_end;
        }
        write_file(c.stem + "\\ff_filelist.d", file_list);
    }

    std::string group = "@echo on\r\n";
    for (std::size_t i = 0; i < study.cases.size(); ++i) {
        const std::string& stem = study.cases[i].stem;
        add_record(group, "CD " + padded(i == 0 ? stem : "..\\" + stem, 10));
        add_record(group, "call FF.bat");
    }
    write_file("ff_GROUP.bat", group);
}

// --- tabconv ----------------------------------------------------------------------

// The converted table of a result table: the title line in 80 columns,
// then each row as its three fields with a comma between them. The row
// numbers of the benchmark's tables are already written as five-column
// integer fields, so their columns are copied. `out` is used again for
// every table, so that its pages are touched once.
void convert_table(std::string_view table, std::string& out) {
    std::string_view rest = table;
    const std::string_view title = next_line(rest).substr(0, line_width);
    const int rows = integer_in(title, 0, 5);
    out.assign(line_width + 2 + static_cast<std::size_t>(rows) * 29, ' ');
    char* next = out.data();
    std::memcpy(next, title.data(), title.size());
    next += line_width;
    *next++ = '\r';
    *next++ = '\n';
    for (int row = 0; row < rows; ++row) {
        const std::string_view line = next_line(rest).substr(0, 25);
        char fields[25];
        std::memset(fields, ' ', sizeof fields);
        std::memcpy(fields, line.data(), line.size());
        std::memcpy(next, fields, 5);
        next[5] = ',';
        std::memcpy(next + 6, fields + 5, 10);
        next[16] = ',';
        std::memcpy(next + 17, fields + 15, 10);
        next[27] = '\r';
        next[28] = '\n';
        next += 29;
    }
}

void tabconv_outputs(const bench::Study& study) {
    std::vector<char> table;
    read_exactly_file("re-re.d", table);
    const std::vector<std::string> csv_names = bench::output_names(study, bench::Program::tabconv);
    std::string converted;
    for (std::size_t i = 0; i < study.cases.size(); ++i) {
        read_exactly_file(bench::result_table_name(study.cases[i]), table);
        convert_table({table.data(), table.size()}, converted);
        write_file(csv_names[i], converted);
    }
}

// --- the floors -------------------------------------------------------------------

// The image the runner leaves (see write_image there): a table of every
// output file, then the bytes of each: its own, or those of its patches
// over the last file of its size before it.
struct ImageFile {
    std::uint64_t size = 0;
    bool own = false;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> patches;  // offset, length
    std::uint64_t stored = 0;  // its bytes in the image
};

// Reads exactly `size` bytes from `fd`.
void read_exactly(int fd, char* bytes, std::size_t size, const std::string& name) {
    while (size > 0) {
        const ssize_t n = ::read(fd, bytes, size);
        if (n <= 0) fail("read " + name);
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Takes the table of the image from `next`, which moves past it.
std::vector<ImageFile> image_table(const char*& next, std::size_t expected_files,
                                   const std::string& path) {
    const auto take = [&next] {
        std::uint64_t value = 0;
        std::memcpy(&value, next, sizeof value);
        next += sizeof value;
        return value;
    };
    if (take() != expected_files) fail("image of another program: " + path);
    std::vector<ImageFile> files(expected_files);
    for (ImageFile& file : files) {
        file.size = take();
        file.own = take() == 1;
        file.patches.resize(take());
        file.stored = file.own ? file.size : 0;
        for (auto& [offset, length] : file.patches) {
            offset = take();
            length = take();
            file.stored += length;
        }
    }
    return files;
}

// The bytes of the table of an image, read from its start.
std::string read_image_table(int fd, const std::string& path) {
    std::uint64_t table_size = 0;
    read_exactly(fd, reinterpret_cast<char*>(&table_size), sizeof table_size, path);
    std::string table(table_size, '\0');
    read_exactly(fd, table.data(), table.size(), path);
    return table;
}

// tabconv's floor reads every result table whole, into one buffer for all.
void read_result_table(const bench::Study& study, std::size_t index, std::vector<char>& table) {
    const std::string table_path = bench::local_path(bench::result_table_name(study.cases[index]));
    const int fd = ::open(table_path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) fail("open " + table_path);
    table.resize(static_cast<std::size_t>(info.st_size));
    read_exactly(fd, table.data(), table.size(), table_path);
    ::close(fd);
}

void read_write_outputs(const bench::Study& study, bench::Program program, const std::string& path) {
    std::vector<char> input;
    read_exactly_file("re-re.d", input);
    const int image = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (image < 0) fail("open " + path);
    const std::string table_bytes = read_image_table(image, path);
    const char* next = table_bytes.data();
    const std::vector<std::string> names = bench::output_names(study, program);
    const std::vector<ImageFile> files = image_table(next, names.size(), path);
    // The last file of each size, which the next of that size patches.
    std::map<std::uint64_t, std::vector<char>> last_of_size;
    std::vector<char> patch_bytes;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (program == bench::Program::tabconv) read_result_table(study, i, input);
        const ImageFile& file = files[i];
        std::vector<char>& bytes = last_of_size[file.size];
        if (file.own) {
            bytes.resize(file.size);
            read_exactly(image, bytes.data(), bytes.size(), path);
        } else {
            patch_bytes.resize(file.stored);
            read_exactly(image, patch_bytes.data(), patch_bytes.size(), path);
            const char* patch = patch_bytes.data();
            for (const auto& [offset, length] : file.patches) {
                std::memcpy(bytes.data() + offset, patch, length);
                patch += length;
            }
        }
        write_file(names[i], {bytes.data(), bytes.size()});
    }
    ::close(image);
}

void mapped_outputs(const bench::Study& study, bench::Program program, const std::string& path) {
    read_file("re-re.d");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("open " + path);
    struct stat info {};
    if (::fstat(fd, &info) != 0) fail("stat " + path);
    const auto size = static_cast<std::size_t>(info.st_size);
    void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (mapped == MAP_FAILED) fail("map " + path);
    ::close(fd);
    char* const image = static_cast<char*>(mapped);
    const char* next = image + sizeof(std::uint64_t);  // past the table's size
    const std::vector<std::string> names = bench::output_names(study, program);
    const std::vector<ImageFile> files = image_table(next, names.size(), path);
    char* bytes_at = image + (next - image);
    std::map<std::uint64_t, char*> last_of_size;
    std::vector<char> table;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (program == bench::Program::tabconv) read_result_table(study, i, table);
        const ImageFile& file = files[i];
        char*& bytes = last_of_size[file.size];
        if (file.own) {
            bytes = bytes_at;
        } else {
            const char* patch = bytes_at;
            for (const auto& [offset, length] : file.patches) {
                std::memcpy(bytes + offset, patch, length);
                patch += length;
            }
        }
        bytes_at += file.stored;
        write_file(names[i], {bytes, static_cast<std::size_t>(file.size)});
    }
}

// --- dirgen -----------------------------------------------------------------------

void dirgen_outputs(const bench::Study& study) {
    read_file("re-re.d");
    std::string folders = "@echo off\r\n@rem ZUNO BAT file\r\n";
    std::string copies = folders;
    for (const bench::Case& c : study.cases) {
        add_record(folders, "@mkdir " + c.stem);
        add_record(copies, "@copy " + c.stem + "\\ff" + c.stem + ".32");
    }
    const std::vector<std::string> names = bench::output_names(study, bench::Program::dirgen);
    write_file(names[0], folders);
    write_file(names[1], copies);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view name = argc >= 2 ? argv[1] : "";
    const std::string_view option = argc >= 3 ? argv[2] : "";
    layer_io = option == "--layer-io";
    const bool floor = (option == "--read-write" || option == "--mapped") && argc == 4;
    const bench::Study study = bench::make_largest_study(false);  // the case list alone
    for (const bench::Program program :
         {bench::Program::casegen, bench::Program::tabconv, bench::Program::dirgen}) {
        if (name != bench::program_name(program) ||
            (!floor && (argc > 3 || (!option.empty() && !layer_io)))) {
            continue;
        }
        write_all(STDOUT_FILENO, bench::console_bytes(study, program), "console");
        if (option == "--read-write" && floor) {
            read_write_outputs(study, program, argv[3]);
            return 0;
        }
        if (floor) {
            mapped_outputs(study, program, argv[3]);
            return 0;
        }
        switch (program) {
            case bench::Program::casegen: casegen_outputs(study); break;
            case bench::Program::tabconv: tabconv_outputs(study); break;
            case bench::Program::dirgen: dirgen_outputs(study); break;
        }
        return 0;
    }
    std::fprintf(stderr,
                 "usage: study_limit casegen|tabconv|dirgen "
                 "[--layer-io | --read-write IMAGE | --mapped IMAGE]\n");
    return 2;
}
