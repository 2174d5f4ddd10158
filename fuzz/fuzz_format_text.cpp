// Fuzz harness of the format text compiler and the format executor.
//
// The input up to its first LF is a format text; the bytes after it drive a
// transfer through the compiled format. Every text either compiles into a
// well-formed node list or fails with one of the compiler's own reports;
// removing its blanks or changing the case of its letters changes nothing;
// a compiled format written out again compiles to the same nodes. A
// compiled format then drives a write or a read, on an internal record or a
// file, to its end or to one of the reports a transfer may give, and a file
// it wrote holds whole records no longer than the record limit. An input
// runs up to three transfers one after the other on the same target, so
// that a file's later lines are read where they lie in the read-ahead and
// its later records built in place; their items are now and then those
// the format's plan asks for (so that they take the item lane), with one
// changed at times; now and then a read of the file gives a few bytes at a
// time, so that the lines meet the end of the read-ahead anywhere. Every
// input runs twice, through the format's execution plan where it has one
// and through the general executor alone; both must give the same bytes,
// the same values read and the same report.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "fuzz/session.h"
#include "record_io/format.h"
#include "record_io/layer.h"
#include "record_io/record_io.h"

namespace {

using record_io::Descriptor;
using record_io::Format;
using record_io::FormatNode;
using record_io::Report;
using study_fuzz::check;

constexpr std::array compile_reports = {
    Report::missing_open_paren,    Report::missing_constant, Report::unmatched_parens,
    Report::missing_decimal_point, Report::invalid_modifier, Report::unrecognizable_edit,
    Report::invalid_repeat,        Report::missing_edit,     Report::repeat_not_allowed,
    Report::field_count_too_large, Report::format_too_large, Report::invalid_width,
};

bool same_format(const Format& a, const Format& b) {
    if (a.count != b.count || a.reversion_point != b.reversion_point) return false;
    for (std::size_t i = 0; i < a.count; ++i) {
        const FormatNode& x = a.nodes[i];
        const FormatNode& y = b.nodes[i];
        if (x.kind != y.kind || x.repeat != y.repeat || x.width != y.width ||
            x.digits != y.digits || x.partner != y.partner) {
            return false;
        }
    }
    return true;
}

// Groups nested and linked both ways, numbers within their limits, the
// reversion point on the last group directly inside the outer parentheses.
void check_well_formed(const Format& format, std::string_view text) {
    const auto where = [text] { return study_fuzz::shown(text); };
    check(format.count <= record_io::max_format_nodes, "too many nodes", where);
    std::vector<std::size_t> open;
    std::size_t last_outer_group = 0;
    for (std::size_t i = 0; i < format.count; ++i) {
        const FormatNode& node = format.nodes[i];
        switch (node.kind) {
            case Descriptor::a:
                check(node.repeat >= 1 && node.width >= 0, "A field numbers", where);
                break;
            case Descriptor::i:
            case Descriptor::f:
                check(node.repeat >= 1 && node.width >= 1 && node.width <= 256 &&
                          node.digits >= 0 && node.digits <= node.width,
                      "I or F field numbers", where);
                break;
            case Descriptor::x: check(node.repeat == 1 && node.width >= 1, "X count", where); break;
            case Descriptor::group_open:
                check(node.repeat >= 1 && node.partner > i && node.partner < format.count,
                      "group open", where);
                check(format.nodes[node.partner].kind == Descriptor::group_close &&
                          format.nodes[node.partner].partner == i,
                      "group open and close not linked", where);
                if (open.empty()) last_outer_group = i;
                open.push_back(i);
                break;
            case Descriptor::group_close:
                check(!open.empty() && open.back() == node.partner, "group close", where);
                open.pop_back();
                break;
            default: study_fuzz::broken("unknown descriptor", where());
        }
    }
    check(open.empty(), "a group left open", where);
    check(format.reversion_point == last_outer_group, "reversion point", where);
}

// The compiled format as a text in canonical form.
std::string written_out(const Format& format) {
    std::string text = "(";
    bool first = true;
    for (std::size_t i = 0; i < format.count; ++i) {
        const FormatNode& node = format.nodes[i];
        if (node.kind == Descriptor::group_close) {
            text += ")";
            first = false;
            continue;
        }
        if (!first) text += ",";
        first = node.kind == Descriptor::group_open;
        if (node.repeat > 1) text += std::to_string(node.repeat);
        switch (node.kind) {
            case Descriptor::a:
                text += "A";
                if (node.width > 0) text += std::to_string(node.width);
                break;
            case Descriptor::i:
                text += "I" + std::to_string(node.width) + "." + std::to_string(node.digits);
                break;
            case Descriptor::f:
                text += "F" + std::to_string(node.width) + "." + std::to_string(node.digits);
                break;
            case Descriptor::x: text += std::to_string(node.width) + "X"; break;
            default: text += "("; break;
        }
    }
    return text + ")";
}

Report compiled(std::string_view text, Format& format) {
    const Report report = record_io::compile_format_text(text, format);
    if (report != Report::none) {
        check(std::find(compile_reports.begin(), compile_reports.end(), report) !=
                  compile_reports.end(),
              "a report the compiler may not give", [&] { return study_fuzz::shown(text); });
    }
    return report;
}

void check_compiler(std::string_view text) {
    Format format;
    const Report report = compiled(text, format);
    if (report == Report::none) check_well_formed(format, text);

    Format again;
    check(compiled(text, again) == report && (report != Report::none || same_format(format, again)),
          "compiling twice differs", [&] { return study_fuzz::shown(text); });

    std::string squeezed(text);
    squeezed.erase(std::remove(squeezed.begin(), squeezed.end(), ' '), squeezed.end());
    Format without_blanks;
    check(compiled(squeezed, without_blanks) == report &&
              (report != Report::none || same_format(format, without_blanks)),
          "blanks changed the result", [&] { return study_fuzz::shown(text); });

    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    Format upper_case;
    check(compiled(upper, upper_case) == report &&
              (report != Report::none || same_format(format, upper_case)),
          "letter case changed the result", [&] { return study_fuzz::shown(text); });

    if (report == Report::none) {
        const std::string canonical = written_out(format);
        Format rewritten;
        check(compiled(canonical, rewritten) == Report::none && same_format(format, rewritten),
              "the written-out format compiles otherwise",
              [&] { return study_fuzz::shown(text) + " as " + canonical; });
    }
}

// --- transfers driven by a compiled format --------------------------------------------

// Takes the bytes of the plan one by one; zeros after its end.
class Plan {
public:
    explicit Plan(std::string_view bytes) : bytes_(bytes) {}
    bool done() const { return at_ >= bytes_.size(); }
    std::uint8_t byte() { return done() ? 0 : static_cast<std::uint8_t>(bytes_[at_++]); }
    std::uint32_t word() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value = value << 8 | byte();
        return value;
    }
    std::string_view rest() const { return done() ? std::string_view() : bytes_.substr(at_); }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

const std::array transfer_reports = {
    Report::type_mismatch,       Report::missing_repeatable, Report::record_too_large,
    Report::internal_file_full,  Report::bad_character,      Report::integer_overflow,
    Report::real_range_exceeded, Report::past_end_of_file,
};

void check_transfer_report(const std::string& line, std::string_view text) {
    if (line.empty()) return;
    if (line == record_io::report_line(Report::system_file_error, "end of file")) return;
    for (const Report report : transfer_reports) {
        if (line == record_io::report_line(report)) return;
    }
    study_fuzz::broken("a report a transfer may not give",
                       line + " for " + study_fuzz::shown(text));
}

enum class Target : std::uint8_t { internal_write, internal_read, file_write, file_read };

// Runs one item of `kind` (a text of `length` bytes), its value taken
// from the plan; `values` gets its value after the transfer took it (what
// a read stored).
void run_item(Plan& plan, Descriptor kind, std::size_t length, std::string& values) {
    switch (kind) {
        case Descriptor::i: {
            auto value = static_cast<std::int32_t>(plan.word());
            record_io::item_int(value);
            values += "i" + std::to_string(value);
            break;
        }
        case Descriptor::f: {
            std::uint32_t bits = plan.word();
            float value = 0;
            std::memcpy(&value, &bits, sizeof value);
            record_io::item_real(value);
            std::memcpy(&bits, &value, sizeof bits);
            values += "f" + std::to_string(bits);
            break;
        }
        default: {
            std::vector<char> text(length, 'x');
            for (char& c : text) c = static_cast<char>(plan.byte() | 0x20);
            record_io::item_text(text.data(), text.size());
            values += "a" + std::string(text.begin(), text.end());
            break;
        }
    }
}

// Runs the items of the plan, of any kind and length.
void run_items(Plan& plan, std::string& values) {
    const int count = plan.byte() % 48;
    for (int n = 0; n < count && !plan.done(); ++n) {
        const std::uint8_t kind = plan.byte();
        switch (kind % 3) {
            case 0: run_item(plan, Descriptor::i, 0, values); break;
            case 1: run_item(plan, Descriptor::f, 0, values); break;
            default: run_item(plan, Descriptor::a, static_cast<std::size_t>(plan.byte() % 120) + 1, values); break;
        }
    }
}

// The items the format's plan asks for, in its order, each of the kind
// and (for a text) the length of its field; now and then one of them of
// another kind or length, and more items after them.
void run_planned_items(Plan& plan, const record_io::Format& format, std::string& values) {
    const std::size_t changed = plan.byte() % 24;  // the item changed, when in the plan
    const int more = plan.byte() % 4 == 0 ? plan.byte() % 3 : 0;
    for (std::size_t i = 0; i < format.plan.count; ++i) {
        const record_io::PlannedField& field = format.plan.fields[i];
        Descriptor kind = field.kind;
        std::size_t length = field.width > 0 ? static_cast<std::size_t>(field.width) : 1 + plan.byte() % 40;
        if (i == changed) {
            const std::uint8_t change = plan.byte();
            if (change % 2 == 0) {
                kind = static_cast<Descriptor>(change / 2 % 3);  // a, i or f
            } else {
                length = 1 + change % 90;
            }
        }
        run_item(plan, kind, std::min<std::size_t>(length, 1100), values);
    }
    for (int n = 0; n < more; ++n) run_item(plan, Descriptor::i, 0, values);
}

bool whole_records_within_limit(const std::string& bytes) {
    std::size_t start = 0;
    while (start < bytes.size()) {
        const auto end = bytes.find("\r\n", start);
        if (end == std::string::npos || end - start > record_io::record_limit) return false;
        start = end + 2;
    }
    return true;
}

// What one transfer left: the console, the files, the record and the values.
struct Outcome {
    std::string standard_output;
    std::string output_file;
    std::string record;
    std::string values;
    bool operator==(const Outcome&) const = default;
};

Outcome run_transfer(std::string_view text, const Format& format, std::string_view plan_bytes,
                     bool plans_off) {
    Plan plan(plan_bytes);
    const auto target = static_cast<Target>(plan.byte() % 4);
    const bool runtime_text = plan.byte() % 2 == 0;
    const std::size_t length = std::size_t{1} + plan.byte() * std::size_t{4};  // up to 1021
    const int transfers = 1 + plan.byte() % 3;
    const bool items_by_plan = format.plan.count != 0 && plan.byte() % 2 == 0;
    const std::uint8_t read_limit = plan.byte();
    std::vector<char> record(length, ' ');
    for (char& c : record) c = static_cast<char>(plan.byte() | 0x20);

    study_fuzz::Session session;
    record_io::detail::layer().plans_off = plans_off;
    study_fuzz::MemorySystem& system = session.system();
    // A read gives 1 to 63 bytes, in a fourth of the inputs.
    if (read_limit % 4 == 0) system.read_limit = std::size_t{1} + read_limit / 4;
    Outcome outcome;
    const std::string input_file(plan.rest());
    system.files["in"] = input_file;
    const record_io::FormatArg how = runtime_text
                                         ? record_io::FormatArg(record_io::FormatText{text})
                                         : record_io::FormatArg(format);
    try {
        if (target == Target::file_write) record_io::open_unit(8, "out");
        if (target == Target::file_read) record_io::open_unit(7, "in");
        for (int n = 0; n < transfers; ++n) {
            const bool want_end = plan.byte() % 2 == 0;
            switch (target) {
                case Target::internal_write:
                    record_io::start_write(record_io::Target(record.data(), record.size()), how);
                    break;
                case Target::internal_read:
                    record_io::start_read(record_io::Target(record.data(), record.size()), how,
                                          want_end);
                    break;
                case Target::file_write: record_io::start_write(8, how); break;
                case Target::file_read: record_io::start_read(7, how, want_end); break;
            }
            if (items_by_plan) {
                run_planned_items(plan, format, outcome.values);
            } else {
                run_items(plan, outcome.values);
            }
            outcome.values += record_io::finish_transfer() == record_io::TransferEnd::end_of_file
                                  ? "|end|"
                                  : "|";
        }
        record_io::close_all_units();
    } catch (const study_fuzz::ProgramExit& exit) {
        check(exit.status == 0, "exit status");
    }
    check_transfer_report(system.report(), text);
    check(system.files["in"] == input_file, "a read changed its file");
    if (target == Target::file_write) {
        check(whole_records_within_limit(system.files["out"]),
              "a written file is not whole records",
              [&] { return study_fuzz::shown(system.files["out"]); });
    }
    check(system.standard_output.find("*ERR*") == system.standard_output.rfind("*ERR*"),
          "more than one report");
    outcome.standard_output = system.standard_output;
    outcome.output_file = system.files["out"];
    outcome.record.assign(record.begin(), record.end());
    return outcome;
}

void check_executor(std::string_view text, std::string_view plan_bytes) {
    Format format;
    if (record_io::compile_format_text(text, format) != Report::none) return;
    const Outcome planned = run_transfer(text, format, plan_bytes, false);
    const Outcome general = run_transfer(text, format, plan_bytes, true);
    check(planned == general, "the execution plan and the general executor differ",
          [&] { return study_fuzz::shown(text); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto line_end = input.find('\n');
    const std::string_view text = input.substr(0, line_end);
    check_compiler(text);
    if (line_end != std::string_view::npos) check_executor(text, input.substr(line_end + 1));
    return 0;
}
