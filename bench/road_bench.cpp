// study prepare and study convert at the largest study, each timed beside
// the programs it runs, as a user would run them:
//   prepare   beside dirgen, the case folders made, casegen;
//   convert   beside tabconv on the complete study (every result table
//             copied up already), with no job log (the tables made
//             outside study), as a first convert and again, and after a
//             study run, where the done rule reads every table's and
//             solver input's fingerprint. A first convert copies the
//             result tables up as well, which the copy batch does on the
//             way without study: the last two rows put those copies on
//             the programs' side too.
// Every run starts from the same files; the outputs of both sides are
// compared once before the timing.
//
//   study_road_bench --study PATH --dirgen PATH --casegen PATH --tabconv PATH
//                    --dir FOLDER [--runs N]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bench/largest_study.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "study_road_bench: %s\n", what.c_str());
    std::exit(1);
}

struct Options {
    std::map<std::string, std::string> programs;  // "study", "dirgen", ... -> executable
    fs::path folder;
    int runs = 7;
};

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const std::string value = argv[i + 1];
        if (key == "--study" || key == "--dirgen" || key == "--casegen" || key == "--tabconv") {
            options.programs[key.substr(2)] = fs::absolute(value).string();
        } else if (key == "--dir") {
            options.folder = fs::absolute(value);
        } else if (key == "--runs") {
            options.runs = std::max(1, std::atoi(value.c_str()));
        } else {
            fail("unknown option " + key);
        }
    }
    if (options.programs.size() != 4 || options.folder.empty()) {
        fail("usage: study_road_bench --study P --dirgen P --casegen P --tabconv P --dir FOLDER [--runs N]");
    }
    return options;
}

// The wall time and the processor time (user and system, of the process
// and its threads and children) of a run, in milliseconds.
struct Sample {
    double wall = 0;
    double cpu = 0;
    Sample& operator+=(const Sample& other) {
        wall += other.wall;
        cpu += other.cpu;
        return *this;
    }
};

double milliseconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
}

// Runs `argv` in `folder` with standard output into console.txt there. A
// program that fails, or prints a report, ends the benchmark.
Sample timed_run(const fs::path& folder, const std::vector<std::string>& argv) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) fail("cannot fork");
    if (pid == 0) {
        if (::chdir(folder.c_str()) != 0) ::_exit(126);
        if (std::freopen("console.txt", "w", stdout) == nullptr) ::_exit(126);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const Sample sample{std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
                        milliseconds(usage.ru_utime) + milliseconds(usage.ru_stime)};
    std::ifstream console(folder / "console.txt", std::ios::binary);
    const std::string printed{std::istreambuf_iterator<char>(console), std::istreambuf_iterator<char>()};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || printed.find("*ERR*") != std::string::npos) {
        fail(argv.front() + " failed in " + folder.string() + ": " + printed);
    }
    return sample;
}

// The bytes of earlier runs written back before a run starts: hundreds of
// megabytes a round, whose writeback would otherwise land in the next
// run's time, whichever side it is.
void settle() { ::sync(); }

// The time of work the benchmark does itself, on the programs' side.
template <class Work>
Sample timed_here(Work work) {
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpu_start = std::clock();
    work();
    return {std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
            1e3 * static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC};
}

void write_file(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) fail("cannot write " + file.string());
}

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file under `folder` but those of study's own and the consoles, by
// relative name; with `converted_only`, the converted tables alone.
std::map<std::string, std::string> files_of(const fs::path& folder, bool converted_only = false) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        const std::string base = entry.path().filename().string();
        if (!entry.is_regular_file() || base.rfind("study", 0) == 0 || base == "console.txt") continue;
        if (converted_only && entry.path().extension() != ".csv") continue;
        files[name] = read_file(entry.path());
    }
    return files;
}

void same_files(const fs::path& a, const fs::path& b, const std::string& what) {
    if (files_of(a) != files_of(b)) fail(what + ": " + a.string() + " and " + b.string() + " differ");
}

// The study folder: the case list and the templates; with `tables`, every
// case folder with its solver input (from a casegen run) and its result
// table, newer than the input.
class Bench {
public:
    explicit Bench(Options options) : options_(std::move(options)), study_(bench::make_largest_study()) {}

    // The inputs of the largest study, each template line cut at column 80
    // as casegen reads it, so that study's checks find no problem.
    void make_inputs(const fs::path& folder) const {
        fs::remove_all(folder);
        fs::create_directories(folder);
        bench::emit_inputs(study_, [&folder](const std::string& name, std::string_view bytes) {
            // The result tables are the solver's, made in the case folders below.
            if (name.find(".3") != std::string::npos) return;
            std::string cut;
            while (!bytes.empty()) {
                const auto end = bytes.find("\r\n");
                const std::string_view line = bytes.substr(0, end);
                cut += std::string(line.substr(0, 80)) + "\r\n";
                bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 2);
            }
            write_file(folder / name, cut);
        });
    }

    void clear_prepared(const fs::path& folder) const {
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name != "re-re.d" && name != "ff.d" && name != "ff.bat" && name != "ff_filelist.d") {
                fs::remove_all(entry.path());
            }
        }
    }

    Sample baseline_prepare(const fs::path& folder) const {
        clear_prepared(folder);
        settle();
        Sample sample = timed_run(folder, {program("dirgen")});
        sample += timed_here([&] {
            for (const std::string& name : bench::case_folders(study_)) fs::create_directory(folder / name);
        });
        return sample += timed_run(folder, {program("casegen")});
    }

    Sample study_prepare(const fs::path& folder) const {
        clear_prepared(folder);
        settle();
        return timed_run(folder, {program("study"), "prepare"});
    }

    // A prepared study whose cases have their result tables, written after
    // the solver inputs; with `by_study_run` through study run, so that
    // the job log records each attempt's fingerprints.
    void make_done_study(const fs::path& folder, bool by_study_run) const {
        make_inputs(folder);
        timed_run(folder, {program("study"), "prepare"});
        const fs::path tables = folder.parent_path() / (folder.filename().string() + "_tables");
        fs::create_directories(tables);
        for (std::size_t i = 0; i < study_.cases.size(); ++i) {
            const bench::Case& c = study_.cases[i];
            write_file(tables / ("ff" + c.stem + ".32"), bench::result_table(c, i));
        }
        if (by_study_run) {
            timed_run(folder, {program("study"), "run", "--quiet", "--command",
                               "cp '" + tables.string() + "'/ff$STUDY_STEM.32 ."});
        } else {
            for (const bench::Case& c : study_.cases) {
                fs::copy_file(tables / ("ff" + c.stem + ".32"), folder / c.stem / ("ff" + c.stem + ".32"));
            }
        }
    }

    // The copy batch's work done beforehand: every table in the study
    // folder, under the name tabconv opens it by (which for a stem of six
    // characters is not the copy batch's: tabconv keeps ten characters).
    void copy_tables_up(const fs::path& folder) const {
        for (const bench::Case& c : study_.cases) {
            fs::copy_file(folder / c.stem / ("ff" + c.stem + ".32"), folder / bench::result_table_name(c),
                          fs::copy_options::overwrite_existing);
        }
    }

    // The converted tables gone; with `tables` the copied up result tables
    // too (under the copy batch's names and tabconv's), as before a first
    // convert.
    void remove_converted(const fs::path& folder, bool tables) const {
        for (const bench::Case& c : study_.cases) {
            std::string csv = bench::result_table_name(c);
            std::replace(csv.begin(), csv.end(), '.', '_');
            fs::remove(folder / (csv + ".csv"));
            if (!tables) continue;
            fs::remove(folder / bench::result_table_name(c));
            fs::remove(folder / ("ff" + c.stem + ".32"));
        }
    }

    Sample baseline_convert(const fs::path& folder) const {
        remove_converted(folder, false);
        settle();
        return timed_run(folder, {program("tabconv")});
    }

    // A first convert without study: the copy batch's copies of the
    // result tables (made in the benchmark itself, as for the case folders
    // of prepare), then tabconv.
    Sample baseline_copy_and_convert(const fs::path& folder) const {
        remove_converted(folder, true);
        settle();
        Sample sample = timed_here([&] { copy_tables_up(folder); });
        return sample += timed_run(folder, {program("tabconv")});
    }

    Sample study_convert(const fs::path& folder, bool first) const {
        remove_converted(folder, first);
        settle();
        return timed_run(folder, {program("study"), "convert"});
    }

    std::string program(const std::string& name) const { return options_.programs.at(name); }
    const Options& options() const { return options_; }

private:
    Options options_;
    bench::Study study_;
};

struct Row {
    std::string what;
    std::vector<Sample> programs;
    std::vector<Sample> study;
};

double median(const std::vector<Sample>& samples, double Sample::*field) {
    std::vector<double> values;
    for (const Sample& sample : samples) values.push_back(sample.*field);
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double least(const std::vector<Sample>& samples, double Sample::*field) {
    double value = samples.front().*field;
    for (const Sample& sample : samples) value = std::min(value, sample.*field);
    return value;
}

// The two sides in turn, so that both meet the same load of the machine.
template <class Baseline, class Study>
Row measure(const std::string& what, int runs, Baseline baseline, Study study) {
    Row row{what, {}, {}};
    for (int i = 0; i < runs; ++i) {
        row.programs.push_back(baseline());
        row.study.push_back(study());
    }
    return row;
}

}  // namespace

int main(int argc, char** argv) {
    const Bench bench(parse(argc, argv));
    const fs::path root = bench.options().folder;
    const fs::path by_programs = root / "by_programs";
    const fs::path by_study = root / "by_study";
    std::fprintf(stderr, "study_road_bench: making the studies in %s\n", root.c_str());
    bench.make_inputs(by_programs);
    bench.make_inputs(by_study);
    bench.baseline_prepare(by_programs);
    bench.study_prepare(by_study);
    same_files(by_programs, by_study, "prepare");

    // Each done study twice: the programs' copy, with its tables copied up
    // under tabconv's names, and study's.
    const fs::path done = root / "done_outside_study";
    const fs::path done_by_programs = root / "done_outside_study_by_programs";
    const fs::path run = root / "done_by_study_run";
    const fs::path run_by_programs = root / "done_by_study_run_by_programs";
    bench.make_done_study(done, false);
    bench.make_done_study(done_by_programs, false);
    bench.make_done_study(run, true);
    bench.make_done_study(run_by_programs, true);
    for (const auto& [programs, studys] : {std::pair{done_by_programs, done}, {run_by_programs, run}}) {
        bench.copy_tables_up(programs);
        bench.baseline_convert(programs);
        bench.study_convert(studys, true);
        if (files_of(programs, true) != files_of(studys, true)) {
            fail("convert: " + studys.string() + " differs from tabconv's " + programs.string());
        }
    }

    const int runs = bench.options().runs;
    const std::vector<Row> rows = {
        measure("prepare (dirgen, folders, casegen)", runs, [&] { return bench.baseline_prepare(by_programs); },
                [&] { return bench.study_prepare(by_study); }),
        measure("convert (tabconv), tables made outside study, first convert", runs,
                [&] { return bench.baseline_convert(done_by_programs); },
                [&] { return bench.study_convert(done, true); }),
        measure("convert (tabconv), tables made outside study, again", runs,
                [&] { return bench.baseline_convert(done_by_programs); },
                [&] { return bench.study_convert(done, false); }),
        measure("convert (tabconv), after study run, first convert", runs,
                [&] { return bench.baseline_convert(run_by_programs); },
                [&] { return bench.study_convert(run, true); }),
        measure("convert (the copies up, tabconv), tables made outside study, first convert", runs,
                [&] { return bench.baseline_copy_and_convert(done_by_programs); },
                [&] { return bench.study_convert(done, true); }),
        measure("convert (the copies up, tabconv), after study run, first convert", runs,
                [&] { return bench.baseline_copy_and_convert(run_by_programs); },
                [&] { return bench.study_convert(run, true); }),
    };
    std::printf("| command at the largest study (99 cases) | runs | the programs, median | study, median | ratio "
                "| the programs, least | study, least | ratio | the programs, CPU | study, CPU | CPU ratio |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const Row& row : rows) {
        const double programs = median(row.programs, &Sample::wall);
        const double study = median(row.study, &Sample::wall);
        const double programs_least = least(row.programs, &Sample::wall);
        const double study_least = least(row.study, &Sample::wall);
        const double programs_cpu = median(row.programs, &Sample::cpu);
        const double study_cpu = median(row.study, &Sample::cpu);
        std::printf("| %s | %d | %.1f ms | %.1f ms | %.2f | %.1f ms | %.1f ms | %.2f | %.1f ms | %.1f ms | %.2f |\n",
                    row.what.c_str(), runs, programs, study, study / programs, programs_least, study_least,
                    study_least / programs_least, programs_cpu, study_cpu, study_cpu / programs_cpu);
    }
    std::printf("\nwall times: the median and the least of the runs; CPU: the median of user and system time, "
                "threads and children included. The programs' side runs each program as a process and makes the "
                "case folders in the benchmark itself; study's side is one study process.\n");
    return 0;
}
