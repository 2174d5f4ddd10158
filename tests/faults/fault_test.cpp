// Fault injection: every open, read, write, truncate, close and console
// write that a program makes in a study is made to fail in turn, with each
// error it can meet, in builds of the programs that carry a FaultSystem
// (fault_system.h). Every faulted run must give exactly the right report
// after the console records it had made, exit with status 0, and leave every
// file holding exactly the records that reached it: nothing of a file
// refused, whole records only, every file closed before the fault complete.
// Then the faults the machine makes itself: standard output on /dev/full,
// closed, or a pipe nobody reads, and the keyboard interrupt in the middle of
// a large study.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/faults/fault_system.h"
#include "tests/property/study_generator.h"
#include "tests/study_fixture.h"
#include "tests/support/line_rules.h"
#include "tests/support/study_names.h"

namespace study_testing {
namespace {

namespace fs = std::filesystem;
using study_faults::Operation;
using Files = std::map<std::string, std::string>;

const std::string casegen_faults = CASEGEN_FAULTS_PATH;
const std::string tabconv_faults = TABCONV_FAULTS_PATH;
const std::string dirgen_faults = DIRGEN_FAULTS_PATH;

// --- what the runs are checked against -------------------------------------------

// Faults injected by this test program, by program, for the closing figures.
std::map<std::string, int> injected;

std::string program_name(const std::string& path) { return fs::path(path).filename().string(); }

// Counts one fault injected into a run of `path`, a fault build or not.
void count_fault(const std::string& path) {
    std::string name = program_name(path);
    const std::string suffix = "_faults";
    if (name.size() > suffix.size() && name.ends_with(suffix))
        name.resize(name.size() - suffix.size());
    ++injected[name];
}

std::string report(const std::string& cause) {
    return "*ERR* IO-09 system file error - " + cause + "\r\n";
}

// The cause text each error of a plan gives in the report.
std::string report_cause(record_io::os::Cause cause) {
    using record_io::os::Cause;
    switch (cause) {
        case Cause::disk_full: return "disk full";
        case Cause::no_space: return "No space left on device";
        case Cause::permission_denied: return "Permission denied";
        case Cause::no_such_file: return "No such file or directory";
        case Cause::too_many_open_files: return "Too many open files";
        case Cause::read_only_file_system: return "Read-only file system";
        case Cause::no_such_device: return "No such device";
        case Cause::try_again: return "Resource unavailable, try again";
        default: return "I/O error";
    }
}

using study_support::whole_records;

// A study folder as it stands: its folders and its files with their bytes.
using Tree = study_property::Folder;

Tree capture(const fs::path& root) { return study_property::capture_folder(root); }
void restore(const fs::path& root, const Tree& tree) { study_property::lay_out_folder(root, tree); }

// One line of a FaultSystem trace.
struct Call {
    std::string operation;
    int number = 0;
    std::string file;  // as the program named it, '/' between folders
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t done = 0;
    std::string cause;
    bool fault = false;

    // The same call, whatever its result.
    bool same_request(const Call& other) const {
        return operation == other.operation && number == other.number && file == other.file &&
               offset == other.offset && size == other.size;
    }
};

std::vector<Call> read_trace(const fs::path& path) {
    std::vector<Call> calls;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream parts(line);
        std::string field;
        while (std::getline(parts, field, '\t')) fields.push_back(field);
        if (fields.size() != 8) {
            ADD_FAILURE() << "trace line \"" << line << "\"";
            continue;
        }
        Call call;
        call.operation = fields[0];
        call.number = std::stoi(fields[1]);
        call.file = fields[2];
        for (char& c : call.file) {
            if (c == '\\') c = '/';
        }
        call.offset = std::stoull(fields[3]);
        call.size = std::stoull(fields[4]);
        call.done = std::stoull(fields[5]);
        call.cause = fields[6];
        call.fault = fields[7] == "1";
        calls.push_back(call);
    }
    return calls;
}

struct Outcome {
    RunResult run;
    std::vector<Call> trace;
    Tree tree;
};

// Stops a run that takes longer than any of these studies can take.
std::function<void(pid_t)> watchdog(std::atomic<bool>& hung, std::chrono::seconds limit) {
    return [&hung, limit](pid_t pid) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (::kill(pid, 0) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                hung = true;
                ::kill(pid, SIGKILL);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
}

// The state of every file just before call `upto` of `trace`, from the
// state `before`; the bytes a write stored are taken from `after`, where
// the run that made the trace left them.
Files replay(const Files& before, const Files& after, const std::vector<Call>& trace,
             std::size_t upto) {
    Files files = before;
    for (std::size_t i = 0; i < upto; ++i) {
        const Call& call = trace[i];
        if (call.cause != "none" && call.operation != "write") continue;
        if (call.operation == "open") {
            files.try_emplace(call.file);
        } else if (call.operation == "write" && call.done > 0) {
            std::string& bytes = files[call.file];
            const auto found = after.find(call.file);
            const std::string source = found == after.end() ? std::string() : found->second;
            if (source.size() < call.offset + call.done) {
                ADD_FAILURE() << "the bytes written to " << call.file << " at " << call.offset
                              << " are no longer in it";
                continue;
            }
            const std::size_t end = static_cast<std::size_t>(call.offset + call.done);
            if (bytes.size() < end) bytes.resize(end, '\0');
            bytes.replace(
                static_cast<std::size_t>(call.offset), static_cast<std::size_t>(call.done), source,
                static_cast<std::size_t>(call.offset), static_cast<std::size_t>(call.done));
        } else if (call.operation == "truncate") {
            files[call.file].resize(static_cast<std::size_t>(call.offset), '\0');
        }
    }
    return files;
}

// Files open for writing just before call `upto`.
std::set<std::string> open_for_writing(const std::vector<Call>& trace, std::size_t upto) {
    std::set<std::string> open;
    std::set<std::string> written;
    for (const Call& call : trace) {
        if (call.operation == "write" || call.operation == "truncate") written.insert(call.file);
    }
    for (std::size_t i = 0; i < upto; ++i) {
        const Call& call = trace[i];
        if (call.operation == "open" && call.cause == "none") open.insert(call.file);
        if (call.operation == "close") open.erase(call.file);
    }
    std::set<std::string> result;
    for (const std::string& name : open) {
        if (written.count(name) != 0) result.insert(name);
    }
    return result;
}

std::string show(const std::optional<std::string>& bytes) {
    if (!bytes) return "(no file)";
    std::string shown;
    for (const char c : *bytes) {
        if (c == '\r') {
            shown += "\\r";
        } else if (c == '\n') {
            shown += "\\n\n";
        } else {
            shown += c;
        }
    }
    return "\"" + shown + "\" (" + std::to_string(bytes->size()) + " bytes)";
}

std::optional<std::string> lookup(const Files& files, const std::string& name) {
    const auto found = files.find(name);
    if (found == files.end()) return std::nullopt;
    return found->second;
}

class FaultTest : public StudyTest {
protected:
    void TearDown() override {
        fs::remove(trace_path());
        StudyTest::TearDown();
    }

    fs::path trace_path() const { return fs::path(folder().string() + ".trace"); }

    // Runs `program` in the study folder with the fault plan `plan`.
    Outcome run_with(const std::string& program, const std::string& plan,
                     RunOptions options = {}) const {
        fs::remove(trace_path());
        ::setenv("STUDY_FAULT", plan.c_str(), 1);
        ::setenv("STUDY_FAULT_TRACE", trace_path().c_str(), 1);
        std::atomic<bool> hung{false};
        options.folder = folder();
        if (!options.while_running)
            options.while_running = watchdog(hung, std::chrono::seconds(30));
        Outcome outcome;
        outcome.run = run_program(program, {}, options);
        ::unsetenv("STUDY_FAULT");
        ::unsetenv("STUDY_FAULT_TRACE");
        EXPECT_FALSE(hung) << program_name(program) << " with " << plan << " did not end";
        outcome.trace = read_trace(trace_path());
        outcome.tree = capture(folder());
        return outcome;
    }

    // The run without a fault that every faulted run is held against.
    struct Reference {
        std::string program;
        Tree before;
        Outcome outcome;
        int calls(const std::string& operation) const {
            int count = 0;
            for (const Call& call : outcome.trace) count += call.operation == operation ? 1 : 0;
            return count;
        }
    };

    Reference reference_run(const std::string& program) const {
        const Reference ref = plain_run(program);
        EXPECT_EQ(ref.outcome.run.output.find("*ERR*"), std::string::npos)
            << "the study must run without a report: " << ref.outcome.run.output;
        return ref;
    }

    // The run without a fault, whether it ends normally or not.
    Reference plain_run(const std::string& program) const {
        Reference ref;
        ref.program = program;
        ref.before = capture(folder());
        ref.outcome = run_with(program, "");
        EXPECT_EQ(ref.outcome.run.exit_status, 0);
        EXPECT_EQ(ref.outcome.run.error_output, "");
        // The replay of the whole trace must give what the run left.
        const Files replayed = replay(ref.before.files, ref.outcome.tree.files, ref.outcome.trace,
                                      ref.outcome.trace.size());
        EXPECT_EQ(replayed, ref.outcome.tree.files) << "the trace does not tell what the run did";
        return ref;
    }

    // Runs `ref`'s program once more, from the same study, with `plan`, and
    // checks everything the run leaves. The first fault the run meets is
    // the one reported; a later one may only be the cut that follows a
    // failed write, which the layer tries again when it closes the unit, so
    // that the run leaves what the first fault alone would.
    void check_fault(const Reference& ref, const std::string& plan) {
        SCOPED_TRACE(program_name(ref.program) + " with STUDY_FAULT=" + plan);
        std::string why;
        const auto faults = study_faults::parse_fault_plan(plan, why);
        ASSERT_TRUE(faults && !faults->empty()) << why;
        restore(folder(), ref.before);
        const Outcome out = run_with(ref.program, plan);
        count_fault(ref.program);
        restore(folder(), ref.before);

        EXPECT_EQ(out.run.exit_status, 0);
        EXPECT_EQ(out.run.error_output, "");

        std::size_t at = 0;
        while (at < out.trace.size() && !out.trace[at].fault) ++at;
        ASSERT_LT(at, out.trace.size()) << "the fault was never met";
        ASSERT_LT(at, ref.outcome.trace.size());
        for (std::size_t i = 0; i < at; ++i) {
            ASSERT_TRUE(out.trace[i].same_request(ref.outcome.trace[i]) &&
                        out.trace[i].done == ref.outcome.trace[i].done)
                << "call " << i + 1 << " differs from the run without fault";
        }
        ASSERT_TRUE(out.trace[at].same_request(ref.outcome.trace[at]));
        const Call& failed = out.trace[at];
        const study_faults::Fault& fault = fault_of(*faults, failed);
        for (std::size_t i = at + 1; i < out.trace.size(); ++i) {
            const Call& later = out.trace[i];
            EXPECT_TRUE(!later.fault || later.operation == "truncate" ||
                        (fault.onward && later.operation == failed.operation))
                << "a second fault that is no cut: " << later.operation << " " << later.number;
        }

        if (fault.short_read) {
            // A short read is no failure: the run must be the same.
            EXPECT_EQ(out.run.output, ref.outcome.run.output);
            EXPECT_TRUE(out.tree == ref.outcome.tree) << "a short read changed what was written";
            return;
        }
        check_console(ref, out, fault, at);
        check_files(ref, out, failed, at);
    }

    // The fault of `plan` that made the call `failed` fail.
    static const study_faults::Fault& fault_of(const std::vector<study_faults::Fault>& plan,
                                               const Call& failed) {
        for (const study_faults::Fault& fault : plan) {
            if (study_faults::operation_name(fault.operation) == failed.operation &&
                fault.hits(failed.number)) {
                return fault;
            }
        }
        ADD_FAILURE() << "no fault of the plan hits " << failed.operation << " " << failed.number;
        return plan.front();
    }

    // The console: the records made before the fault, then the report.
    static void check_console(const Reference& ref, const Outcome& out,
                              const study_faults::Fault& fault, std::size_t at) {
        const std::string expected = report(report_cause(fault.cause));
        const std::string& console = out.run.output;
        const auto first = console.find("*ERR*");
        ASSERT_NE(first, std::string::npos) << "no report; the console was " << show(console);
        const std::string shown = console.substr(0, first);
        const std::string reports = console.substr(first);
        if (fault.onward) {
            // A disk that stays full also fails the last writes of the program
            // end, each reported as one more line.
            ASSERT_EQ(reports.substr(0, expected.size()), expected);
            for (std::size_t pos = 0; pos < reports.size(); pos += expected.size()) {
                ASSERT_EQ(reports.substr(pos, expected.size()), expected) << show(reports);
            }
        } else {
            EXPECT_EQ(reports, expected) << "the console was " << show(console);
        }
        const std::string& full = ref.outcome.run.output;
        if (fault.operation == Operation::console) {
            // What reached standard output before the failing write, to the byte.
            std::size_t written = 0;
            for (std::size_t i = 0; i < at; ++i) {
                if (out.trace[i].operation == "console") written += out.trace[i].done;
            }
            EXPECT_EQ(shown, full.substr(0, written));
        } else {
            EXPECT_TRUE(whole_records(shown)) << show(shown);
            EXPECT_EQ(full.substr(0, shown.size()), shown) << "not the records of the good run";
        }
    }

    // Every file: as the calls before the fault left it, with the fault's own
    // effect; files still open for writing may have gained the records that
    // were waiting in their buffers, and nothing else.
    void check_files(const Reference& ref, const Outcome& out, const Call& failed,
                     std::size_t at) const {
        const Files& before = ref.before.files;
        const Files& good = ref.outcome.tree.files;
        Files expected = replay(before, good, ref.outcome.trace, at);
        if (failed.operation == "write" && failed.done > 0) {
            // The bytes that reached the disk, cut back to the last whole record.
            const std::string stored = good.at(failed.file)
                                           .substr(static_cast<std::size_t>(failed.offset),
                                                   static_cast<std::size_t>(failed.done));
            const auto last_end = stored.rfind('\n');
            const std::size_t whole = last_end == std::string::npos ? 0 : last_end + 1;
            std::string& bytes = expected[failed.file];
            bytes.resize(static_cast<std::size_t>(failed.offset));
            bytes += stored.substr(0, whole);
        }
        const std::set<std::string> still_open = open_for_writing(ref.outcome.trace, at);

        std::set<std::string> names;
        for (const Files* files :
             std::array<const Files*, 4>{&before, &good, &out.tree.files, &expected}) {
            for (const auto& entry : *files) names.insert(entry.first);
        }
        for (const std::string& name : names) {
            SCOPED_TRACE("file " + name);
            const std::optional<std::string> left = lookup(out.tree.files, name);
            if (!before.count(name) && !good.count(name)) {
                ADD_FAILURE() << "a file the run without fault does not make: " << show(left);
                continue;
            }
            const std::optional<std::string> exact = lookup(expected, name);
            if (name == failed.file || !still_open.count(name)) {
                EXPECT_EQ(left, exact) << "left " << show(left) << "\nexpected " << show(exact);
                continue;
            }
            // Open for writing at the fault: closed by the program end with
            // whatever records were still buffered.
            ASSERT_TRUE(left.has_value());
            if (left == exact) continue;
            const std::string& complete = good.at(name);
            const std::size_t floor = exact ? exact->size() : 0;
            EXPECT_TRUE(whole_records(*left) && left->size() >= floor &&
                        complete.compare(0, left->size(), *left) == 0)
                << "left " << show(left) << "\nnot whole records of " << show(complete);
        }
    }

    // The console write of the program end, when it is the last call of the
    // reference run: what the console buffer still held.
    static std::optional<int> last_console_flush(const Reference& ref) {
        const std::vector<Call>& trace = ref.outcome.trace;
        if (trace.empty() || trace.back().operation != "console") return std::nullopt;
        return trace.back().number;
    }

    // Sweeps one fault over every call of `operation` the reference made.
    void sweep(const Reference& ref, Operation operation, const std::vector<std::string>& errors,
               bool onward = false) {
        const std::string name(study_faults::operation_name(operation));
        const int calls = ref.calls(name);
        for (int n = 1; n <= calls; ++n) {
            for (const std::string& error : errors) {
                check_fault(ref,
                            name + ":" + std::to_string(n) + (onward ? "+" : "") + ":" + error);
                if (HasFatalFailure()) return;
            }
        }
    }

    // Every write of the reference run failing on a full disk, and the cut
    // back to its last whole record failing too: the next cut the run makes.
    void sweep_failed_cuts(const Reference& ref) {
        int cuts = 0;
        for (const Call& call : ref.outcome.trace) {
            if (call.operation == "truncate") ++cuts;
            if (call.operation != "write") continue;
            check_fault(ref, "write:" + std::to_string(call.number) + ":disk_full,truncate:" +
                                 std::to_string(cuts + 1) + ":io_error");
            if (HasFatalFailure()) return;
        }
    }

    // Every fault the plans know, over every call of the reference run.
    void sweep_all(const std::string& program) {
        const Reference ref = reference_run(program);
        ASSERT_FALSE(HasFailure());
        sweep_all(ref);
    }

    void sweep_all(const Reference& ref) {
        sweep(ref, Operation::open, {"permission_denied", "no_such_file", "too_many_open_files"});
        sweep(ref, Operation::read, {"io_error", "short"});
        sweep(ref, Operation::write, {"disk_full", "io_error", "no_space"});
        sweep(ref, Operation::write, {"disk_full"}, true);
        sweep(ref, Operation::truncate, {"io_error", "read_only"});
        sweep_failed_cuts(ref);
        sweep(ref, Operation::close, {"io_error"});
        sweep(ref, Operation::console, {"io_error"});
    }

    // --- the studies -------------------------------------------------------------

    void dirgen_study() const {
        write_file("re-re.d", lines({"folders of the beam study", "copies of the tables", " 4",
                                     "0.25", "0.50", "1.5", "  101"}));
        // An old copy batch, longer than the new one.
        std::string old;
        for (int i = 0; i < 12; ++i) old += "@copy old\\ffold.32\r\n";
        write_file(std::string(study_support::copy_batch_name), old);
    }

    void tabconv_study() const {
        write_file("re-re.d", lines({"tables", "of the beam study", " 3", "0.10", "0.20", "0.30"}));
        write_file("ff10.32", lines({"    3 first", "    1    0.1250   12.5000",
                                     "    2    0.2500   -3.7500", "   10    1.0000    0.0000"}));
        // Large enough that its converted table passes through the buffer twice.
        std::string large = "  700 second\r\n";
        for (int row = 1; row <= 700; ++row) {
            large += right(std::to_string(row), 5) + right(std::to_string(row) + ".5", 10) +
                     right("-" + std::to_string(row), 10) + "\r\n";
        }
        write_file("ff20.32", large);
        write_file("ff30.32", lines({"    2 third", "    1         a         b", "   -7"}));
        write_file("ff30_32.csv", lines({"old", "old", "old", "old", "old"}));
    }

    void casegen_study(int filler_lines = 700, int cases = 3) const {
        std::string list = lines({"header one for the file lists", "set EX header two"});
        list += right(std::to_string(cases), 2) + "\r\n";
        for (int k = 1; k <= cases; ++k) {
            const std::vector<std::string> first_labels = {"0.25", "0.50", "1.5"};
            const std::string label = k <= 3 ? first_labels[static_cast<std::size_t>(k - 1)]
                                             : "1." + std::to_string(100 + k);
            list += label + "\r\n";
            const std::string stem = label.substr(2);
            make_folder(stem);
        }
        write_file("re-re.d", list);
        std::string solver = lines(
            {"TITLE beam", "MATE 1 steel", "free text", "MATE 2 concrete", "    1    3", "three a",
             "three b", "    2    9", "nine one", "nine two", padded("count", 40) + "    2",
             "data one with more text after column twenty", "data two", "data three", "    3    7",
             "seven", "MTRX first", "MTRX value line    old value here"});
        for (int i = 1; i <= filler_lines; ++i) {
            solver += "NODE " + right(std::to_string(i), 6) + "      1.0      2.0      3.0   \r\n";
        }
        write_file("ff.d", solver);
        write_file("ff.bat", lines({"@echo off", "set EXE=old", "", "solver ff.d"}));
        write_file("ff_filelist.d", lines({"  5 =old", " 13 =old", "999 =old", "   plain line  "}));
        std::string old_group;
        for (int i = 0; i < 20; ++i) old_group += "old line\r\n";
        write_file("ff_GROUP.bat", old_group);
    }
};

// --- the plans themselves ----------------------------------------------------------

TEST(FaultPlan, ReadsEveryForm) {
    std::string why;
    const auto plan = study_faults::parse_fault_plan(
        "write:7:disk_full,open:1:permission_denied,read:3+:short,console:2:io_error", why);
    ASSERT_TRUE(plan) << why;
    ASSERT_EQ(plan->size(), 4u);
    EXPECT_EQ((*plan)[0].operation, Operation::write);
    EXPECT_EQ((*plan)[0].number, 7);
    EXPECT_FALSE((*plan)[0].onward);
    EXPECT_EQ((*plan)[0].cause, record_io::os::Cause::disk_full);
    EXPECT_EQ((*plan)[1].cause, record_io::os::Cause::permission_denied);
    EXPECT_TRUE((*plan)[2].onward);
    EXPECT_TRUE((*plan)[2].short_read);
    EXPECT_TRUE((*plan)[2].hits(3));
    EXPECT_TRUE((*plan)[2].hits(9));
    EXPECT_FALSE((*plan)[2].hits(2));
    EXPECT_EQ((*plan)[3].operation, Operation::console);
    EXPECT_TRUE(study_faults::parse_fault_plan("", why).has_value());
}

TEST(FaultPlan, RefusesWhatItDoesNotKnow) {
    std::string why;
    for (const char* text :
         {"write", "write:0:disk_full", "write:x:disk_full", "seek:1:io_error", "write:1:melted",
          "write:1:short", "write:1:none", "write:1:disk_full,"}) {
        EXPECT_FALSE(study_faults::parse_fault_plan(text, why)) << text;
        EXPECT_FALSE(why.empty());
    }
}

TEST(FaultBuilds, TheProgramsForUsersCarryNoFaultSeam) {
    for (const std::string& program : {casegen_program, tabconv_program, dirgen_program}) {
        std::ifstream in(program, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
        ASSERT_FALSE(bytes.empty()) << program;
        EXPECT_EQ(bytes.find("STUDY_FAULT"), std::string::npos) << program;
    }
    std::ifstream in(casegen_faults, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_NE(bytes.find("STUDY_FAULT"), std::string::npos);
}

TEST_F(FaultTest, ABadPlanStopsTheProgramBeforeItTouchesAnything) {
    dirgen_study();
    const Tree before = capture(folder());
    const Outcome out = run_with(dirgen_faults, "write:once:disk_full");
    EXPECT_EQ(out.run.exit_status, 2);
    EXPECT_NE(out.run.error_output.find("STUDY_FAULT"), std::string::npos);
    EXPECT_TRUE(out.tree == before);
}

TEST_F(FaultTest, WithoutAPlanTheFaultBuildsRunAsBuiltForUsers) {
    casegen_study(20);
    const Tree before = capture(folder());
    const std::string product = run(casegen_program);
    const Tree made = capture(folder());
    restore(folder(), before);
    const Outcome out = run_with(casegen_faults, "");
    EXPECT_EQ(out.run.output, product);
    EXPECT_TRUE(out.tree == made);
}

// --- every call of every program, with every error ----------------------------------

TEST_F(FaultTest, DirgenKeepsItsWordAtEveryFault) {
    dirgen_study();
    sweep_all(dirgen_faults);
}

TEST_F(FaultTest, TabconvKeepsItsWordAtEveryFault) {
    tabconv_study();
    sweep_all(tabconv_faults);
}

TEST_F(FaultTest, CasegenKeepsItsWordAtEveryFault) {
    casegen_study();
    sweep_all(casegen_faults);
}

// Studies of the property test's generator, each program swept wherever it
// runs to a normal end there. STUDY_FAULT_STUDIES sets how many (8).
TEST_F(FaultTest, RandomStudiesKeepTheirWordAtEveryFault) {
    const char* setting = std::getenv("STUDY_FAULT_STUDIES");
    const int studies = setting == nullptr ? 8 : std::atoi(setting);
    int swept = 0;
    for (std::uint64_t seed = 1; swept < studies && seed < 1000; ++seed) {
        const study_property::Folder study = study_property::generate_study(seed);
        bool any = false;
        for (const std::string& program : {dirgen_faults, casegen_faults, tabconv_faults}) {
            SCOPED_TRACE("the study of seed " + std::to_string(seed));
            restore(folder(), study);
            const Reference ref = plain_run(program);
            if (ref.outcome.run.output.find("*ERR*") != std::string::npos) continue;
            any = true;
            sweep_all(ref);
            if (HasFatalFailure()) return;
        }
        swept += any ? 1 : 0;
    }
    EXPECT_EQ(swept, studies);
}

// The program end writes what the console buffer still holds; when that
// write fails, the failure is to be reported as one more line, as for any
// unit the program end closes.
TEST_F(FaultTest, ConsoleFailureAtTheProgramEndIsReported) {
    for (const std::string& program : {dirgen_faults, tabconv_faults, casegen_faults}) {
        SCOPED_TRACE(program_name(program));
        restore(folder(), Tree{});
        if (program == dirgen_faults) dirgen_study();
        if (program == tabconv_faults) tabconv_study();
        if (program == casegen_faults) casegen_study(40);
        const Reference ref = reference_run(program);
        const std::optional<int> flush = last_console_flush(ref);
        ASSERT_TRUE(flush);
        check_fault(ref, "console:" + std::to_string(*flush) + ":io_error");
    }
}

TEST_F(FaultTest, EveryReadDeliveringOneByteChangesNothing) {
    for (const std::string& program : {dirgen_faults, tabconv_faults, casegen_faults}) {
        SCOPED_TRACE(program_name(program));
        restore(folder(), Tree{});
        if (program == dirgen_faults) dirgen_study();
        if (program == tabconv_faults) tabconv_study();
        if (program == casegen_faults) casegen_study(40);
        const Reference ref = reference_run(program);
        restore(folder(), ref.before);
        const Outcome out = run_with(program, "read:1+:short");
        count_fault(program);
        EXPECT_EQ(out.run.output, ref.outcome.run.output);
        EXPECT_TRUE(out.tree == ref.outcome.tree);
        EXPECT_GT(ref.calls("read"), 0);
        EXPECT_GT(static_cast<int>(out.trace.size()), static_cast<int>(ref.outcome.trace.size()));
    }
}

// --- a few faults spelled out ----------------------------------------------------------

// The call of the reference run that is the `nth` `operation` of `file`, as
// the plan counts it (calls of that operation on any file).
std::optional<int> call_number(const std::vector<Call>& trace, const std::string& operation,
                               const std::string& file, int nth = 1) {
    for (const Call& call : trace) {
        if (call.operation == operation && call.file == file && --nth == 0) return call.number;
    }
    return std::nullopt;
}

const Call& call_of(const std::vector<Call>& trace, const std::string& operation, int number) {
    for (const Call& call : trace) {
        if (call.operation == operation && call.number == number) return call;
    }
    static const Call none;
    return none;
}

TEST_F(FaultTest, DirgenOnAFullDiskKeepsTheWholeRecordsThatFitted) {
    dirgen_study();
    const Reference ref = reference_run(dirgen_faults);
    const std::string folder_batch(study_support::folder_batch_name);
    const std::string copy_batch(study_support::copy_batch_name);
    const Files& good = ref.outcome.tree.files;
    ASSERT_EQ(good.at(folder_batch), lines({"@echo off", "@rem ZUNO BAT file", "@mkdir 25",
                                            "@mkdir 50", "@mkdir 5", "@mkdir 101"}));
    // The folder batch reaches its file in one write of its 75 bytes when
    // its unit is closed; the disk takes 37 of them: the two header lines
    // whole (31 bytes) and part of "@mkdir 25".
    const std::optional<int> write = call_number(ref.outcome.trace, "write", folder_batch);
    ASSERT_TRUE(write);
    ASSERT_EQ(call_of(ref.outcome.trace, "write", *write).size, 75u);
    restore(folder(), ref.before);
    const Outcome out = run_with(dirgen_faults, "write:" + std::to_string(*write) + ":disk_full");
    count_fault(dirgen_faults);
    EXPECT_EQ(out.run.output, ref.outcome.run.output + report("disk full"));
    EXPECT_EQ(out.tree.files.at(folder_batch), lines({"@echo off", "@rem ZUNO BAT file"}));
    // The copy batch had not been written yet; the program end closes it whole.
    EXPECT_EQ(out.tree.files.at(copy_batch), good.at(copy_batch));
}

// The cut back to the last whole record after the failed write fails too;
// closing the unit at the program end cuts the file again.
TEST_F(FaultTest, DirgenOnAFullDiskWithAFailingCutStillEndsOnAWholeRecord) {
    dirgen_study();
    const Reference ref = reference_run(dirgen_faults);
    const std::string folder_batch(study_support::folder_batch_name);
    const std::optional<int> write = call_number(ref.outcome.trace, "write", folder_batch);
    ASSERT_TRUE(write);
    int cuts_before = 0;
    for (const Call& call : ref.outcome.trace) {
        if (call.operation == "write" && call.number == *write) break;
        cuts_before += call.operation == "truncate" ? 1 : 0;
    }
    restore(folder(), ref.before);
    const std::string plan = "write:" + std::to_string(*write) + ":disk_full,truncate:" +
                             std::to_string(cuts_before + 1) + ":io_error";
    const Outcome out = run_with(dirgen_faults, plan);
    count_fault(dirgen_faults);
    EXPECT_EQ(out.run.output, ref.outcome.run.output + report("disk full")) << plan;
    EXPECT_EQ(out.tree.files.at(folder_batch), lines({"@echo off", "@rem ZUNO BAT file"})) << plan;
}

TEST_F(FaultTest, TabconvRefusedItsConvertedTableLeavesNoFile) {
    tabconv_study();
    const Reference ref = reference_run(tabconv_faults);
    const std::optional<int> open = call_number(ref.outcome.trace, "open", "ff10_32.csv");
    ASSERT_TRUE(open);
    restore(folder(), ref.before);
    const Outcome out =
        run_with(tabconv_faults, "open:" + std::to_string(*open) + ":permission_denied");
    count_fault(tabconv_faults);
    EXPECT_EQ(out.run.output, ref.outcome.run.output + report("Permission denied"));
    EXPECT_FALSE(out.tree.files.count("ff10_32.csv"));
    EXPECT_TRUE(out.tree.files == ref.before.files);
}

TEST_F(FaultTest, TabconvWithABadDeviceMidTableKeepsWhatReachedTheDisk) {
    tabconv_study();
    const Reference ref = reference_run(tabconv_faults);
    // The converted table of the large result table is longer than the
    // buffer: its first write comes before the table is closed.
    const std::optional<int> write = call_number(ref.outcome.trace, "write", "ff20_32.csv");
    ASSERT_TRUE(write);
    ASSERT_EQ(call_of(ref.outcome.trace, "write", *write).offset, 0u);
    restore(folder(), ref.before);
    const Outcome out = run_with(tabconv_faults, "write:" + std::to_string(*write) + ":io_error");
    count_fault(tabconv_faults);
    EXPECT_EQ(out.run.output, ref.outcome.run.output + report("I/O error"));
    EXPECT_EQ(out.tree.files.at("ff10_32.csv"), ref.outcome.tree.files.at("ff10_32.csv"));
    EXPECT_EQ(out.tree.files.at("ff20_32.csv"), "");
    EXPECT_EQ(out.tree.files.at("ff30_32.csv"), ref.before.files.at("ff30_32.csv"));
}

TEST_F(FaultTest, CasegenWithoutItsSecondCaseFolderKeepsTheFirstCase) {
    casegen_study(20);
    const Reference ref = reference_run(casegen_faults);
    const std::optional<int> open = call_number(ref.outcome.trace, "open", "50/ff50.d");
    ASSERT_TRUE(open);
    restore(folder(), ref.before);
    const Outcome out = run_with(casegen_faults, "open:" + std::to_string(*open) + ":no_such_file");
    count_fault(casegen_faults);
    const std::string& good = ref.outcome.run.output;
    const std::size_t two_messages = good.find("\r\n", good.find("\r\n") + 2) + 2;
    EXPECT_EQ(out.run.output, good.substr(0, two_messages) + report("No such file or directory"));
    const Files& made = ref.outcome.tree.files;
    EXPECT_EQ(out.tree.files.at("25/ff25.d"), made.at("25/ff25.d"));
    EXPECT_EQ(out.tree.files.at("work.txt"), made.at("work.txt"));
    EXPECT_FALSE(out.tree.files.count("50/ff50.d"));
    EXPECT_FALSE(out.tree.files.count("25/ff.bat"));
    EXPECT_EQ(out.tree.files.at("ff_GROUP.bat"), ref.before.files.at("ff_GROUP.bat"));
}

TEST_F(FaultTest, CasegenWithAnUnreadableTemplateWritesNoRecord) {
    casegen_study(20);
    const Reference ref = reference_run(casegen_faults);
    const std::optional<int> read = call_number(ref.outcome.trace, "read", "ff.d");
    ASSERT_TRUE(read);
    restore(folder(), ref.before);
    const Outcome out = run_with(casegen_faults, "read:" + std::to_string(*read) + ":io_error");
    count_fault(casegen_faults);
    const std::string& good = ref.outcome.run.output;
    EXPECT_EQ(out.run.output, good.substr(0, good.find("\r\n") + 2) + report("I/O error"));
    // work.txt is opened with ff.d, before the first read: made, but empty.
    Files expected = ref.before.files;
    expected["work.txt"] = "";
    EXPECT_TRUE(out.tree.files == expected);
}

// --- the faults the machine makes --------------------------------------------------------

class RealFaultTest : public FaultTest {
protected:
    void lay_out(const std::string& program) const {
        if (program == dirgen_program) dirgen_study();
        if (program == tabconv_program) tabconv_study();
        if (program == casegen_program) casegen_study();
    }

    // Each file as the good run left it, as before the run, or whole records
    // the good run wrote, from its start.
    static void expect_consistent(const Tree& before, const Tree& good, const Tree& left) {
        EXPECT_EQ(left.folders, before.folders);
        for (const auto& [name, bytes] : left.files) {
            SCOPED_TRACE("file " + name);
            const std::optional<std::string> old = lookup(before.files, name);
            const std::optional<std::string> made = lookup(good.files, name);
            ASSERT_TRUE(old || made) << "a file the good run does not make";
            if (bytes == old || bytes == made || (!old && bytes.empty())) continue;
            EXPECT_TRUE(made && whole_records(bytes) && made->compare(0, bytes.size(), bytes) == 0)
                << show(bytes);
        }
        for (const auto& [name, bytes] : before.files) {
            EXPECT_TRUE(left.files.count(name)) << name << " is gone";
        }
    }

    struct Runs {
        Tree before;
        Tree good;
        RunResult faulted;
        Tree left;
    };

    Runs run_both(const std::string& program, const RunOptions& options) const {
        lay_out(program);
        Runs runs;
        runs.before = capture(folder());
        run(program);
        runs.good = capture(folder());
        restore(folder(), runs.before);
        RunOptions faulted = options;
        faulted.folder = folder();
        runs.faulted = run_program(program, {}, faulted);
        runs.left = capture(folder());
        return runs;
    }
};

TEST_F(RealFaultTest, StandardOutputOnAFullDeviceEndsEachProgramQuietlyWithWholeFiles) {
    for (const std::string& program : {dirgen_program, tabconv_program, casegen_program}) {
        SCOPED_TRACE(program_name(program));
        restore(folder(), Tree{});
        RunOptions options;
        options.output = StandardOutputUse::full_device;
        const Runs runs = run_both(program, options);
        count_fault(program);
        EXPECT_EQ(runs.faulted.exit_status, 0);
        // The report itself cannot be written either: it is lost.
        EXPECT_EQ(runs.faulted.error_output, "");
        expect_consistent(runs.before, runs.good, runs.left);
    }
}

TEST_F(RealFaultTest, ClosedStandardOutputSendsTheOneReportToStandardError) {
    for (const std::string& program : {dirgen_program, tabconv_program, casegen_program}) {
        SCOPED_TRACE(program_name(program));
        restore(folder(), Tree{});
        RunOptions options;
        options.output = StandardOutputUse::closed;
        const Runs runs = run_both(program, options);
        count_fault(program);
        EXPECT_EQ(runs.faulted.exit_status, 0);
        EXPECT_EQ(runs.faulted.error_output, report("I/O error"));
        // The console records go through the buffer, as to any handle that
        // is no character device; the run ends when it is first emptied.
        expect_consistent(runs.before, runs.good, runs.left);
    }
}

// casegen writes short progress messages: the first three case folders are
// written before they fill the console buffer.
TEST_F(RealFaultTest, CasegenWithStandardOutputClosedWritesUntilTheConsoleBufferFills) {
    casegen_study(20);
    const Tree before = capture(folder());
    run(casegen_program);
    const Tree good = capture(folder());
    restore(folder(), before);
    RunOptions options;
    options.folder = folder();
    options.output = StandardOutputUse::closed;
    const RunResult closed = run_program(casegen_program, {}, options);
    count_fault(casegen_program);
    EXPECT_EQ(closed.exit_status, 0);
    EXPECT_EQ(closed.error_output, report("I/O error"));
    const Tree left = capture(folder());
    expect_consistent(before, good, left);
    for (const char* made : {"work.txt", "25/ff25.d", "50/ff50.d", "5/ff5.d"}) {
        EXPECT_EQ(lookup(left.files, made), lookup(good.files, made)) << made;
    }
}

// With standard error closed too, the report has nowhere to go; the
// descriptors are kept taken, so that no file the run opens takes their
// place and the report is never written into the case list.
TEST_F(RealFaultTest, ClosedStandardOutputAndErrorLeaveTheCaseListIntact) {
    for (const std::string& program : {dirgen_program, tabconv_program, casegen_program}) {
        SCOPED_TRACE(program_name(program));
        restore(folder(), Tree{});
        RunOptions options;
        options.output = StandardOutputUse::closed;
        options.error_closed = true;
        const Runs runs = run_both(program, options);
        count_fault(program);
        EXPECT_EQ(runs.faulted.exit_status, 0);
        EXPECT_EQ(runs.faulted.error_output, "");
        EXPECT_EQ(lookup(runs.left.files, "re-re.d"), lookup(runs.before.files, "re-re.d"));
        expect_consistent(runs.before, runs.good, runs.left);
    }
}

TEST_F(RealFaultTest, APipeNobodyReadsEndsEachProgramWithStatusZeroAndWholeFiles) {
    for (const std::string& program : {dirgen_program, tabconv_program, casegen_program}) {
        SCOPED_TRACE(program_name(program));
        restore(folder(), Tree{});
        RunOptions options;
        options.output = StandardOutputUse::closed_pipe;
        const Runs runs = run_both(program, options);
        count_fault(program);
        EXPECT_EQ(runs.faulted.exit_status, 0) << "a broken pipe must not end the process";
        EXPECT_EQ(runs.faulted.error_output, "");
        expect_consistent(runs.before, runs.good, runs.left);
    }
}

// Presses `key` again and again, from the moment `started` says the program
// has installed its handler, until the program has ended.
std::function<void(pid_t)> keep_pressing(int key, std::function<bool()> started,
                                         std::atomic<int>& presses) {
    return [key, started = std::move(started), &presses](pid_t pid) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
            if (started()) {
                ::kill(pid, key);
                ++presses;
            }
            // Often: a press counts only while a transfer runs, and a busy
            // machine gives this thread few turns.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    };
}

class InterruptTest : public RealFaultTest, public ::testing::WithParamInterface<int> {};

TEST_P(InterruptTest, CasegenInTheMiddleOfALargeStudyEndsWithKO05AndWholeFiles) {
    const int key = GetParam();
    // Large enough that the run lasts well beyond the first presses also
    // on a busy machine (the most cases and nearly the most lines: casegen
    // is faster again).
    casegen_study(19000, 99);
    const Tree before = capture(folder());
    run(casegen_program);
    const Tree good = capture(folder());
    restore(folder(), before);

    std::atomic<int> presses{0};
    RunOptions options;
    options.folder = folder();
    // work.txt exists once the scan has begun, long after the handler is in place.
    const fs::path trace = folder() / "work.txt";
    options.while_running = keep_pressing(
        key, [trace] { return fs::exists(trace); }, presses);
    const RunResult interrupted = run_program(casegen_program, {}, options);
    count_fault(casegen_program);
    EXPECT_GT(presses.load(), 0);
    EXPECT_EQ(interrupted.exit_status, 0);
    EXPECT_EQ(interrupted.error_output, "");
    const std::string ko05 = "*ERR* KO-05 program interrupted from keyboard\r\n";
    const std::string& console = interrupted.output;
    ASSERT_GE(console.size(), ko05.size());
    EXPECT_EQ(console.substr(console.size() - ko05.size()), ko05);
    EXPECT_EQ(console.find("*ERR*"), console.size() - ko05.size()) << "one report only";
    const Tree left = capture(folder());
    expect_consistent(before, good, left);
    // The run was cut short: some per-case file is missing or incomplete.
    EXPECT_FALSE(left == good);
}

// A request to stop from a service or job scheduler (SIGTERM) or from a
// terminal that was closed (SIGHUP) ends the run as a key press does.
INSTANTIATE_TEST_SUITE_P(Keys, InterruptTest, ::testing::Values(SIGINT, SIGQUIT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& key) {
                             switch (key.param) {
                                 case SIGINT: return std::string("CtrlC");
                                 case SIGQUIT: return std::string("CtrlBreak");
                                 case SIGTERM: return std::string("Stop");
                                 default: return std::string("Hangup");
                             }
                         });

// The figures of the run, for the closing note: printed, and appended to the
// file STUDY_FIGURES names, one line per program, for the CI step to add up.
class Figures : public ::testing::Environment {
public:
    void TearDown() override {
        int total = 0;
        std::string line = "[ faults ] injected:";
        for (const auto& [program, count] : injected) {
            line += " " + program + " " + std::to_string(count) + ",";
            total += count;
        }
        line += " total " + std::to_string(total);
        std::printf("%s\n", line.c_str());
        if (const char* path = std::getenv("STUDY_FIGURES")) {
            std::ofstream out(path, std::ios::app);
            for (const auto& [program, count] : injected)
                out << "faults " << program << " " << count << "\n";
        }
    }
};

[[maybe_unused]] const auto* const figures = ::testing::AddGlobalTestEnvironment(new Figures);

}  // namespace
}  // namespace study_testing
