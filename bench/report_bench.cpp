// The benchmark of study report at the largest study: 99 cases of 20000
// rows, converted by tabconv itself, once with first values that rise row
// by row and once with the benchmark's random ones. For each it times,
// side by side in one run:
//   - reading the converted tables once (cat of every one, to /dev/null),
//   - study report (the page),
//   - study report --table (the page and the long table),
//   - writing the long table's bytes once (one write to a new file),
// and prints medians, the page's size, the peak resident size of the
// report, and the ratios the report is held to: the page within 5 times
// reading the tables once, the long table's extra time within 3 times
// writing its bytes once, peak memory under 32 MiB.
//
//   report_bench --study PATH --tabconv PATH --dir FOLDER [--runs N]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "bench/largest_study.h"
#include "bench/launcher.h"

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "report_bench: %s\n", what.c_str());
    std::exit(1);
}


using bench::Sample;

bench::Launcher launcher;

// Runs `argv` in `folder` through the launcher, standard output on
// /dev/null; the run ends when it fails.
Sample run_in(const std::string& folder, const std::vector<std::string>& argv) {
    const std::optional<Sample> sample = launcher.run(folder, argv);
    if (!sample) fail(argv.front() + " failed");
    return *sample;
}

// --- the studies --------------------------------------------------------------

std::string right_justified(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// A result table of the rising kind: first values 0.05 apart row by row,
// second values a sine of them with a little noise, in the benchmark
// tables' fixed columns (row I5, values F10.4).
std::string rising_result_table(const bench::Case& c, std::size_t index) {
    std::string bytes = right_justified(std::to_string(bench::table_rows), 5) + " results of case " + c.stem + "\r\n";
    unsigned noise = static_cast<unsigned>(index) * 7919u + 1u;
    for (int row = 1; row <= bench::table_rows; ++row) {
        noise = noise * 1103515245u + 12345u;
        const double x = row * 0.05;
        const double y = static_cast<double>(index + 1) * std::sin(x / 50.0) + static_cast<double>(noise >> 16) / 65536.0;
        char line[64];
        std::snprintf(line, sizeof line, "%5d%10.4f%10.4f\r\n", row, x, y);
        bytes += line;
    }
    return bytes;
}

void write_file(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) fail("cannot write " + file.string());
}

// The study in `folder`: the benchmark's inputs, the result tables of the
// kind asked for, and their converted tables as tabconv writes them.
std::vector<std::string> make_study(const std::filesystem::path& folder, bool rising, const std::string& tabconv) {
    if (std::filesystem::exists(folder) && !std::filesystem::exists(folder / "re-re.d") &&
        !std::filesystem::is_empty(folder)) {
        fail(folder.string() + " is not a study folder; not replacing it");
    }
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const bench::Study study = bench::make_largest_study(false);
    bench::emit_inputs(study, [&](const std::string& name, std::string_view bytes) {
        write_file(folder / bench::local_path(name), std::string(bytes));
    });
    std::vector<std::string> tables;
    for (std::size_t i = 0; i < study.cases.size(); ++i) {
        if (rising) write_file(folder / bench::result_table_name(study.cases[i]), rising_result_table(study.cases[i], i));
    }
    run_in(folder.string(), {tabconv});
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // ff25_32.csv; a long stem loses the end of ".32" (ff123456_3.csv).
        if (name.ends_with(".csv")) tables.push_back(name);
    }
    if (tables.size() != study.cases.size()) fail("tabconv wrote " + std::to_string(tables.size()) + " converted tables");
    std::sort(tables.begin(), tables.end());
    return tables;
}

// --- the measurements ---------------------------------------------------------

struct Measured {
    std::vector<double> cat, page, table, write_once;
    long page_rss = 0, table_rss = 0;
    std::size_t page_bytes = 0, table_bytes = 0;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string read_all(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The long table's bytes written once, with one write, to a new file.
double write_once(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::remove(file);
    const auto start = std::chrono::steady_clock::now();
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || ::close(fd) != 0) {
        fail("cannot write " + file.string());
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

Measured measure(const std::filesystem::path& folder, const std::vector<std::string>& tables, const std::string& study,
                 int runs) {
    Measured m;
    std::vector<std::string> cat = {"/bin/cat"};
    cat.insert(cat.end(), tables.begin(), tables.end());
    const std::string where = folder.string();
    // One run of each first, untimed: the tables in the page cache.
    run_in(where, cat);
    run_in(where, {study, "report", "--table", "long.csv"});
    const std::string long_table = read_all(folder / "long.csv");
    for (int run = 0; run < runs; ++run) {
        // Side by side: each of the four once per round, the outputs removed before.
        m.cat.push_back(run_in(where, cat).wall_ms);
        std::filesystem::remove(folder / "study.html");
        Sample s = run_in(where, {study, "report"});
        m.page.push_back(s.wall_ms);
        m.page_rss = std::max(m.page_rss, s.peak_rss_kib);
        std::filesystem::remove(folder / "study.html");
        std::filesystem::remove(folder / "long.csv");
        s = run_in(where, {study, "report", "--table", "long.csv"});
        m.table.push_back(s.wall_ms);
        m.table_rss = std::max(m.table_rss, s.peak_rss_kib);
        m.write_once.push_back(write_once(folder / "once.csv", long_table));
    }
    std::filesystem::remove(folder / "once.csv");
    m.page_bytes = std::filesystem::file_size(folder / "study.html");
    m.table_bytes = std::filesystem::file_size(folder / "long.csv");
    return m;
}

double mib(long kib) { return static_cast<double>(kib) / 1024.0; }

}  // namespace

int main(int argc, char** argv) {
    launcher.start();
    std::string study, tabconv;
    std::filesystem::path folder;
    int runs = 9;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--study") {
            study = std::filesystem::absolute(argv[i + 1]).string();
        } else if (key == "--tabconv") {
            tabconv = std::filesystem::absolute(argv[i + 1]).string();
        } else if (key == "--dir") {
            folder = std::filesystem::absolute(argv[i + 1]);
        } else if (key == "--runs") {
            runs = std::max(1, std::atoi(argv[i + 1]));
        } else {
            fail("unknown option " + key);
        }
    }
    if (study.empty() || tabconv.empty() || folder.empty()) {
        fail("usage: report_bench --study PATH --tabconv PATH --dir FOLDER [--runs N]");
    }
    std::printf("study report at the largest study: 99 cases of %d rows, %d runs, medians\n\n", bench::table_rows, runs);
    std::printf("| first values | page | read the tables once | report | ratio (at most 5) | peak RSS (under 32 MiB) "
                "| long table | report --table | its extra time | write its bytes once | ratio (at most 3) "
                "| peak RSS with it |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const bool rising : {true, false}) {
        const std::filesystem::path where = folder / (rising ? "rising" : "random");
        std::fprintf(stderr, "report_bench: making the study in %s\n", where.c_str());
        const std::vector<std::string> tables = make_study(where, rising, tabconv);
        const Measured m = measure(where, tables, study, runs);
        const double cat = median(m.cat), page = median(m.page), table = median(m.table), once = median(m.write_once);
        std::printf("| %s | %.2f MB | %.1f ms | %.1f ms | %.2f | %.1f MiB | %.1f MB | %.1f ms | %.1f ms | %.1f ms | %.2f "
                    "| %.1f MiB |\n",
                    rising ? "rising" : "random", static_cast<double>(m.page_bytes) / 1e6, cat, page, page / cat,
                    mib(m.page_rss), static_cast<double>(m.table_bytes) / 1e6, table, table - page, once,
                    (table - page) / once, mib(m.table_rss));
    }
    std::printf("\nreport: study report writing the page; its ratio is over reading the converted tables once "
                "(cat ff*_32.csv > /dev/null). report --table also writes the long table; its extra time (over "
                "the report alone) is set against writing the long table's bytes once, one write to a new file. "
                "Peak RSS is the largest of all runs.\n");
    return 0;
}
