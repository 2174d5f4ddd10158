// The benchmark at the largest study: makes the study in FOLDER, checks for
// each program that every contender leaves the same bytes in the same
// files, then times them side by side and prints a table of medians and
// ratios.
//
//   study_bench --casegen PATH --tabconv PATH --dirgen PATH --limit PATH
//               --dir FOLDER [--runs N] [--fresh yes|no] [--only NAME[,NAME...]]
//               [--valgrind PATH] [--baseline FOLDER]
//
// The contenders of each program, run in turns, each first in turn:
// - the program;
// - its limit: the limit program making the same bytes with as little as
//   it takes, one write per file, and the limit writing as the record
//   layer does;
// - two floors, the I/O alone: the bytes the program wrote, taken from an
//   image made before the runs, one write per file (for tabconv after one
//   read of each result table), as a whole process; once read with plain
//   read() calls into buffers used again, once mapped (see limit.cpp). A
//   program is held against the faster of the two;
// - with --baseline, the program of the same name in FOLDER (another
//   build, say that of the last commit), so that both builds meet the same
//   floors in one run.
// With --valgrind, each program (and baseline) is run once more under
// callgrind for its instructions per written line.
//
// Every run starts with the output files removed, so that each run creates
// the same files. With --fresh no they are kept and overwritten instead;
// then waiting for the disk to write back the files of the run before
// dominates, and varies. Standard output goes to console.txt in the study
// folder, a regular file, as a redirected console would.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/largest_study.h"
#include "bench/launcher.h"

namespace {

using bench::Program;

constexpr const char* console_file = "console.txt";

struct Options {
    std::map<std::string, std::string> programs;  // name -> executable
    std::string limit;
    std::string valgrind;  // empty: no instruction counts
    std::filesystem::path baseline;  // empty: no baseline
    std::filesystem::path folder;
    int runs = 9;
    bool fresh = true;  // remove the outputs before every run rather than overwrite them
    std::vector<Program> selected{Program::casegen, Program::tabconv, Program::dirgen};
};

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "study_bench: %s\n", what.c_str());
    std::exit(1);
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const std::string value = argv[i + 1];
        if (key == "--casegen" || key == "--tabconv" || key == "--dirgen") {
            options.programs[key.substr(2)] = value;
        } else if (key == "--limit") {
            options.limit = value;
        } else if (key == "--valgrind") {
            options.valgrind = value;
        } else if (key == "--baseline") {
            options.baseline = std::filesystem::absolute(value);
        } else if (key == "--dir") {
            options.folder = value;
        } else if (key == "--runs") {
            options.runs = std::max(1, std::atoi(value.c_str()));
        } else if (key == "--fresh") {
            options.fresh = value == "yes";
        } else if (key == "--only") {
            options.selected.clear();
            for (const Program p : {Program::casegen, Program::tabconv, Program::dirgen}) {
                if (value.find(bench::program_name(p)) != std::string::npos) {
                    options.selected.push_back(p);
                }
            }
        } else {
            fail("unknown option " + key);
        }
    }
    if (options.limit.empty() || options.folder.empty() || options.programs.size() != 3) {
        fail("usage: study_bench --casegen P --tabconv P --dirgen P --limit P --dir FOLDER "
             "[--runs N] [--fresh yes|no] [--only casegen,tabconv,dirgen] [--valgrind PATH] "
             "[--baseline FOLDER]");
    }
    return options;
}

// --- the study ----------------------------------------------------------------

void write_file(const std::string& name, std::string_view bytes) {
    std::ofstream out(bench::local_path(name), std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) fail("cannot write " + name);
}

void generate(const bench::Study& study, const std::filesystem::path& folder) {
    // Only a study made here before is replaced.
    if (std::filesystem::exists(folder) && !std::filesystem::is_empty(folder) &&
        !std::filesystem::exists(folder / "re-re.d")) {
        fail(folder.string() + " is not a study folder; not replacing it");
    }
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    for (const std::string& name : bench::case_folders(study)) {
        std::filesystem::create_directory(name);
    }
    bench::emit_inputs(study, write_file);
}

// --- one run ------------------------------------------------------------------


using bench::Sample;

bench::Launcher launcher;

// Runs `executable` in the current folder, standard output on console.txt
// there; the run ends when it fails.
Sample run(const std::string& executable, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{executable};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const std::optional<Sample> sample = launcher.run(std::filesystem::current_path().string(), argv, console_file);
    if (!sample) fail(executable + " failed");
    return *sample;
}

void remove_outputs(const std::vector<std::string>& names) {
    for (const std::string& name : names) ::unlink(bench::local_path(name).c_str());
    ::unlink(console_file);
}

// --- checking the output ----------------------------------------------------------

std::string read_file(const std::string& name) {
    std::ifstream in(bench::local_path(name), std::ios::binary);
    if (!in) fail("missing output " + name);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Digest {
    std::uint64_t hash = 14695981039346656037u;
    std::size_t size = 0;
    bool operator==(const Digest&) const = default;
};

Digest digest(const std::string& bytes) {
    Digest d;
    for (const char c : bytes) {
        d.hash = (d.hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
    }
    d.size = bytes.size();
    return d;
}

// What a program wrote, in all its files.
struct Written {
    std::size_t bytes = 0;
    std::size_t lines = 0;
};

std::vector<Digest> digests(const std::vector<std::string>& names, Written& total) {
    std::vector<Digest> result;
    total = {};
    for (const std::string& name : names) {
        const std::string bytes = read_file(name);
        result.push_back(digest(bytes));
        total.bytes += bytes.size();
        total.lines += static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
    }
    const std::string console = read_file(console_file);
    if (console.find("*ERR*") != std::string::npos) fail("a run reported: " + console);
    result.push_back(digest(console));
    return result;
}

// Who runs, in this order (the program first: the image of its outputs is
// made after its first run, for the floors).
enum class Role { program, limit, layer_io, read_write_floor, mapped_floor, baseline };

struct Contender {
    Role role;
    std::string executable;
    std::vector<std::string> arguments;
};

std::string image_path(Program program) {
    return (std::filesystem::current_path() /
            ("floor-" + std::string(bench::program_name(program)) + ".image"))
        .string();
}

std::vector<Contender> contenders(const Options& options, Program program) {
    const std::string name(bench::program_name(program));
    std::vector<Contender> who = {
        {Role::program, options.programs.at(name), {}},
        {Role::limit, options.limit, {name}},
        {Role::layer_io, options.limit, {name, "--layer-io"}},
        {Role::read_write_floor, options.limit, {name, "--read-write", image_path(program)}},
        {Role::mapped_floor, options.limit, {name, "--mapped", image_path(program)}},
    };
    if (!options.baseline.empty()) {
        who.push_back({Role::baseline, (options.baseline / name).string(), {}});
    }
    return who;
}

// The floors' image of the output files as they are now. Most files of a
// program differ from the one before them of the same size in a few bytes
// only (casegen's input files in the value line, its file lists in the
// input name), so such a file is kept as those bytes, which a floor puts
// into the earlier file's bytes before it writes them again: the image
// stays small, and what is measured is the writing, not the reading of an
// image as large as the output.
//   the size of the table, then the table: the count of files, and per
//   file its size, 1 for bytes of its own or 0 for patches, the count of
//   patches and the offset and length of each; then per file its own
//   bytes, or the bytes of its patches one after the other.
void write_image(const std::vector<std::string>& names, const std::string& path) {
    std::string table;
    std::string bytes_of_files;
    const auto put = [&table](std::uint64_t value) {
        table.append(reinterpret_cast<const char*>(&value), sizeof value);
    };
    put(names.size());
    std::vector<std::string> files;
    std::map<std::size_t, std::size_t> last_of_size;
    for (const std::string& name : names) {
        files.push_back(read_file(name));
        const std::string& bytes = files.back();
        const std::size_t index = files.size() - 1;
        std::vector<std::pair<std::size_t, std::size_t>> patches;  // offset, length
        bool patched = false;
        if (const auto base = last_of_size.find(bytes.size()); base != last_of_size.end()) {
            const std::string& before = files[base->second];
            std::size_t differing = 0;
            for (std::size_t i = 0; i < bytes.size() && differing <= bytes.size() / 8; ++i) {
                if (bytes[i] == before[i]) continue;
                if (!patches.empty() && i - (patches.back().first + patches.back().second) < 16) {
                    differing += i + 1 - (patches.back().first + patches.back().second);
                    patches.back().second = i + 1 - patches.back().first;
                } else {
                    patches.emplace_back(i, 1);
                    ++differing;
                }
            }
            patched = differing <= bytes.size() / 8;
        }
        put(bytes.size());
        if (patched) {
            put(0);
            put(patches.size());
            for (const auto& [offset, length] : patches) {
                put(offset);
                put(length);
                bytes_of_files += std::string_view(bytes).substr(offset, length);
            }
        } else {
            put(1);
            put(0);
            bytes_of_files += bytes;
        }
        last_of_size[bytes.size()] = index;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::uint64_t table_size = table.size();
    out.write(reinterpret_cast<const char*>(&table_size), sizeof table_size);
    out.write(table.data(), static_cast<std::streamsize>(table.size()));
    out.write(bytes_of_files.data(), static_cast<std::streamsize>(bytes_of_files.size()));
    if (!out) fail("cannot write " + path);
}

// Every contender must leave the same bytes in the same files.
Written check(const std::vector<Contender>& who, const std::vector<std::string>& names,
              Program program) {
    Written total;
    std::vector<Digest> expected;
    for (const Contender& c : who) {
        remove_outputs(names);
        run(c.executable, c.arguments);
        const std::vector<Digest> got = digests(names, total);
        if (expected.empty()) {
            expected = got;
            write_image(names, image_path(program));
        }
        for (std::size_t i = 0; i < got.size(); ++i) {
            if (got[i] == expected[i]) continue;
            const std::string file = i < names.size() ? names[i] : console_file;
            fail(c.executable + " wrote " + std::to_string(got[i].size) + " bytes to " + file +
                 ", the program " + std::to_string(expected[i].size) + " different ones");
        }
    }
    return total;
}

// --- timing -----------------------------------------------------------------------

struct Result {
    Program program{};
    int runs = 0;
    Written written;
    std::map<Role, Sample> medians;
    std::map<Role, std::uint64_t> instructions;  // of the program and the baseline; 0: not counted
};

double median_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

Sample median(const std::vector<Sample>& samples) {
    std::vector<double> wall, user, sys;
    Sample m;
    for (const Sample& s : samples) {
        wall.push_back(s.wall_ms);
        user.push_back(s.user_ms);
        sys.push_back(s.sys_ms);
        m.peak_rss_kib = std::max(m.peak_rss_kib, s.peak_rss_kib);
    }
    m.wall_ms = median_of(wall);
    m.user_ms = median_of(user);
    m.sys_ms = median_of(sys);
    return m;
}

// The instructions of one run of `program`, counted by callgrind.
std::uint64_t instructions(const Options& options, const Contender& program,
                           const std::vector<std::string>& names) {
    remove_outputs(names);
    const std::string log = "callgrind.log";
    std::vector<std::string> arguments{"--tool=callgrind", "--callgrind-out-file=/dev/null",
                                       "--log-file=" + log, program.executable};
    run(options.valgrind, arguments);
    std::ifstream in(log);
    std::uint64_t collected = 0;
    for (std::string line; std::getline(in, line);) {
        const auto at = line.find("Collected : ");
        if (at != std::string::npos) collected = std::stoull(line.substr(at + 12));
    }
    ::unlink(log.c_str());
    return collected;
}

Result measure(const Options& options, const bench::Study& study, Program program) {
    const std::vector<std::string> names = bench::output_names(study, program);
    const std::vector<Contender> who = contenders(options, program);
    Result result;
    result.program = program;
    result.written = check(who, names, program);
    // dirgen takes a few milliseconds: many more runs for a steady median.
    result.runs = program == Program::dirgen ? options.runs * 10 : options.runs;
    std::vector<std::vector<Sample>> samples(who.size());
    for (int i = 0; i < result.runs; ++i) {
        // Side by side, each first in turn.
        for (std::size_t turn = 0; turn < who.size(); ++turn) {
            const std::size_t next = (static_cast<std::size_t>(i) + turn) % who.size();
            if (options.fresh) remove_outputs(names);
            // The run before written back, so that its writeback (up to
            // 200 MiB) does not land in this run's time.
            ::sync();
            samples[next].push_back(run(who[next].executable, who[next].arguments));
        }
    }
    for (std::size_t i = 0; i < who.size(); ++i) {
        result.medians[who[i].role] = median(samples[i]);
        const bool counted = who[i].role == Role::program || who[i].role == Role::baseline;
        if (counted && !options.valgrind.empty()) {
            result.instructions[who[i].role] = instructions(options, who[i], names);
        }
    }
    std::fprintf(stderr, "%s: %d runs done\n", std::string(bench::program_name(program)).c_str(),
                 result.runs);
    return result;
}

// --- the report -------------------------------------------------------------------

std::string machine() {
    std::string cpu = "unknown CPU";
    std::ifstream info("/proc/cpuinfo");
    for (std::string line; std::getline(info, line);) {
        if (line.starts_with("model name")) {
            cpu = line.substr(line.find(':') + 2);
            break;
        }
    }
    utsname host{};
    uname(&host);
    return cpu + ", " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " CPUs, " + host.sysname +
           " " + host.release;
}

double mib(long kib) { return static_cast<double>(kib) / 1024.0; }

double cpu_ms(const Sample& s) { return s.user_ms + s.sys_ms; }

// One row of the table: the program (or its baseline) against the floors
// and the limits of its program.
void report_row(const Result& r, Role role) {
    const Sample& p = r.medians.at(role);
    const Sample& read_write = r.medians.at(Role::read_write_floor);
    const Sample& mapped = r.medians.at(Role::mapped_floor);
    const Sample& floor = read_write.wall_ms <= mapped.wall_ms ? read_write : mapped;
    const Sample& limit = r.medians.at(Role::limit);
    const Sample& layer_io = r.medians.at(Role::layer_io);
    const auto counted = r.instructions.find(role);
    const std::string per_line =
        counted == r.instructions.end() || counted->second == 0 || r.written.lines == 0
            ? std::string("-")
            : std::to_string(counted->second / r.written.lines);
    const std::string name = std::string(bench::program_name(r.program)) +
                             (role == Role::baseline ? " (baseline)" : "");
    std::printf("| %s | %d | %.1f MiB | %zu | %.1f ms | %.1f ms | %.1f ms | %.2f MiB "
                "| %.1f ms | %.1f ms | %s | %.2f | %.2f "
                "| %.1f ms | %.2f | %.1f ms | %.2f | %s |\n",
                name.c_str(), r.runs, static_cast<double>(r.written.bytes) / (1024.0 * 1024.0),
                r.written.lines, p.wall_ms, p.user_ms, p.sys_ms, mib(p.peak_rss_kib),
                read_write.wall_ms, mapped.wall_ms, &floor == &read_write ? "read/write" : "mapped",
                p.wall_ms / floor.wall_ms, cpu_ms(p) / cpu_ms(floor), limit.wall_ms,
                p.wall_ms / limit.wall_ms, layer_io.wall_ms, p.wall_ms / layer_io.wall_ms,
                per_line.c_str());
}

void report(const Options& options, const std::vector<Result>& results) {
    std::printf("\nmachine: %s\n", machine().c_str());
    std::printf("outputs %s before every run\n\n",
                options.fresh ? "removed" : "kept (and overwritten)");
    std::printf("| program | runs | written | lines | wall | user | sys | peak RSS "
                "| floor: read/write | floor: mapped | fastest floor | ratio to it | CPU ratio to it "
                "| limit | ratio to it | limit, layer's writes | ratio to it | instructions per line |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const Result& r : results) {
        report_row(r, Role::program);
        if (r.medians.count(Role::baseline) != 0) report_row(r, Role::baseline);
    }
    std::printf("\nwall, user and sys are medians; peak RSS is the largest of all runs. The floors "
                "are the I/O alone: the bytes the program wrote, one write per file (for tabconv "
                "after one read of each result table), as a whole process, the bytes taken from an "
                "image made before the runs (each file as its differences to the one before of its "
                "size), read with read() into buffers used again (read/write) or mapped (mapped). "
                "The ratio to the fastest floor is the program's wall time over that floor's, the "
                "CPU ratio its user+sys over the same floor's, steadier than wall time on a busy "
                "machine. The limit is the benchmark's own program making the same bytes, one "
                "write per file; then the limit writing each file as the record layer does (cut "
                "at the first record unless the open made it, then writes of its buffer, 512 KiB). "
                "Instructions per line: callgrind's count for one run over the records written to "
                "files (console records not counted).\n");
}

}  // namespace

int main(int argc, char** argv) {
    launcher.start();
    Options options = parse(argc, argv);
    for (auto& [name, path] : options.programs) path = std::filesystem::absolute(path).string();
    options.limit = std::filesystem::absolute(options.limit).string();

    std::fprintf(stderr, "study_bench: generating the study in %s\n", options.folder.c_str());
    const bench::Study study = bench::make_largest_study();
    generate(study, std::filesystem::absolute(options.folder));

    std::vector<Result> results;
    for (const Program program : options.selected) {
        results.push_back(measure(options, study, program));
    }
    report(options, results);
    return 0;
}
