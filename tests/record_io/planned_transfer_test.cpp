// Planned transfers held against the general executor: reads of a line
// where it lies in the read-ahead, writes of a record built in place, and
// the items that take their fields inline (the item lane) or go the long
// way in the middle of a transfer. Every case runs twice in a fresh layer,
// with plans and with the general executor alone, and both runs must leave
// the same values, console and file; a few cases also say what that is.
#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "record_io/layer.h"
#include "tests/record_io/layer_fixture.h"

namespace record_io::testing {
namespace {

const Format row_in = compile_fixed_format("(I5,2A10)");
const Format row_out = compile_fixed_format("(I5,A1,A10,A1,A10)");
const Format count_after_skip = compile_fixed_format("(5X,I5)");
// I fields wider and narrower than a word, the last ones past the end of
// the word's reach.
const Format wide_and_narrow_numbers = compile_fixed_format("(I12,I8,I1,I9,I3)");

constexpr int in_unit = 11;
constexpr int out_unit = 12;

// A row line of the tables: the number in five columns, two ten-column
// values, CR LF.
std::string row_line(int number) {
    std::string line = std::to_string(number);
    line = std::string(5 - line.size(), ' ') + line;
    return line + "    0.1250   -3.7500\r\n";
}

// What a run left.
struct Outcome {
    std::string log;  // the values read and what each finish returned
    std::string console;
    std::string out;  // out.txt
    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& outcome, std::ostream* out) {
    *out << "log \"" << outcome.log.substr(0, 300) << "\" console \"" << outcome.console
         << "\" out of " << outcome.out.size() << " bytes";
}

using Body = std::function<void(std::string& log)>;

class PlannedTransfer : public LayerTest {
protected:
    // Runs `body` in a fresh layer on an in.txt of `input`, until it ends
    // or the run ends with a report.
    Outcome run(const Body& body, const std::string& input, bool plans_off) {
        write_file("in.txt", input);
        std::filesystem::remove("out.txt");
        system_.standard_output.clear();
        start_program();
        detail::layer().plans_off = plans_off;
        Outcome outcome;
        try {
            body(outcome.log);
            close_all_units();
        } catch (const ProgramExit& exit) {
            EXPECT_EQ(exit.status, 0);
        }
        outcome.console = system_.standard_output;
        outcome.out = read_file("out.txt");
        return outcome;
    }

    // The outcome with plans, after checking that the general executor
    // alone gives the same.
    Outcome planned_as_general(const Body& body, const std::string& input) {
        const Outcome planned = run(body, input, false);
        const Outcome general = run(body, input, true);
        EXPECT_EQ(planned, general);
        return planned;
    }
};

void log_finish(std::string& log) {
    log += finish_transfer() == TransferEnd::end_of_file ? "|end\n" : "|\n";
}

// Reads rows as tabconv does, through the end branch, and logs them. (The
// first line of a file is read the whole way, which fills the read-ahead:
// the lines after it are the ones read in place.)
void read_rows(std::string& log) {
    open_unit(in_unit, "in.txt");
    for (;;) {
        std::int32_t number = -1;
        Text<10> first("?");
        Text<10> second("?");
        start_read(in_unit, row_in, true);
        item_int(number);
        item_text(first);
        item_text(second);
        log += std::to_string(number) + "," + std::string(first.view()) + "," +
               std::string(second.view());
        if (finish_transfer() == TransferEnd::end_of_file) break;
        log += "\n";
    }
    close_unit(in_unit);
}

// Reads lines of wide_and_narrow_numbers and logs their values, or the
// report of a field that does not read.
void read_numbers(std::string& log) {
    open_unit(in_unit, "in.txt");
    for (;;) {
        std::array<std::int32_t, 5> numbers{};
        start_read(in_unit, wide_and_narrow_numbers, true);
        for (std::int32_t& number : numbers) item_int(number);
        for (const std::int32_t number : numbers) log += std::to_string(number) + ",";
        if (finish_transfer() == TransferEnd::end_of_file) break;
        log += "\n";
    }
    close_unit(in_unit);
}

TEST_F(PlannedTransfer, IFieldsWiderThanAWordAreReadAsTheGeneralExecutorReadsThem) {
    const std::string lines = "  2147483647  -12345671  123456789 -1\r\n"
                              "          -0       0 0        0 +0\r\n"
                              "1 2 3 4 5 6 7 6 5 4 3 2 1 2 3 4 5 6 7 8 9\r\n"
                              "                                 \r\n"
                              "     1234567 9999999 987654321999\r\n";
    planned_as_general(read_numbers, row_line(0) + lines);
}

// A line longer than its fields is taken whole, its end wherever it lies:
// lines of 5 to 80 columns read through a format of one five-column field,
// whose next line must start with the next number.
TEST_F(PlannedTransfer, AReadOfAFewFieldsTakesItsWholeLine) {
    const Format number_only = compile_fixed_format("(I5)");
    std::string lines;
    for (int columns = 5; columns <= 80; ++columns) {
        lines += "  " + std::to_string(100 + columns) + std::string(static_cast<std::size_t>(columns) - 5, '9');
        lines += columns % 2 == 0 ? "\r\n" : "\n";
    }
    const Body read_numbers_only = [&](std::string& log) {
        open_unit(in_unit, "in.txt");
        // (The first line fills the read-ahead, and is not logged.)
        start_read(in_unit, number_only);
        finish_transfer();
        for (int line = 5; line <= 80; ++line) {
            std::int32_t number = 0;
            start_read(in_unit, number_only);
            item_int(number);
            finish_transfer();
            log += std::to_string(number) + ",";
        }
        close_unit(in_unit);
    };
    const Outcome outcome = planned_as_general(read_numbers_only, row_line(0) + lines);
    std::string expected;
    for (int columns = 5; columns <= 80; ++columns) expected += std::to_string(100 + columns) + ",";
    EXPECT_EQ(outcome.log, expected);
}

struct LinesCase {
    const char* name;
    std::string input;
    friend void PrintTo(const LinesCase& lines, std::ostream* out) { *out << lines.name; }
};

class PlannedRead : public PlannedTransfer, public ::testing::WithParamInterface<LinesCase> {};

// Each case once as it is and once after a first line, so that its own
// first line is read in place too.
TEST_P(PlannedRead, GivesWhatTheGeneralExecutorGives) {
    planned_as_general(read_rows, GetParam().input);
    planned_as_general(read_rows, row_line(0) + GetParam().input);
}

const std::string row = "    1    0.1250   12.5000";  // 25 columns, the plan's extent

// Rows of 25 to 80 columns, each ended by LF alone and then by CR LF: the
// line ends fall on every byte of the first blocks of sixteen and past
// them, and a CR on the last byte of a block.
std::string rows_of_every_length() {
    std::string lines;
    for (std::size_t columns = 25; columns <= 80; ++columns) {
        const std::string line = row + std::string(columns - 25, '.');
        lines += line + "\n" + line + "\r\n";
    }
    return lines;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, PlannedRead,
    ::testing::Values(
        LinesCase{"crlf_and_lf", row + "\r\n" + row + "\n" + row + "\r\n"},
        LinesCase{"longer_and_shorter_than_the_fields", row + " and more\r\n" + row.substr(0, 12) +
                                                            "\r\n" + row.substr(0, 5) + "\r\n\r\n" + row},
        // Short lines are padded in the transfer's record: each shorter than
        // the one before, so that what the longer left there must go.
        LinesCase{"short_lines_each_shorter_than_the_last",
                  row.substr(0, 24) + "\r\n" + row.substr(0, 20) + "\r\n" + row.substr(0, 14) + "\n" +
                      row.substr(0, 7) + "\r\n\r\n" + row.substr(0, 3) + "\r\n" + row + "\r\n" + row.substr(0, 9)},
        LinesCase{"one_column_short_of_the_fields", row + "\r\n" + row.substr(0, 24) + "\r\n" +
                                                        row.substr(0, 24) + "\n" + row.substr(0, 24) + "\r"},
        LinesCase{"cr_inside_the_fields_and_before_the_line_end",
                  "    2    0.1\r50   12.5000\r\n" + row + "\r\r\n" + row + "\r"},
        LinesCase{"tab_and_shift_jis_in_the_fields", "    3\t\x83\x74.1250   12.5000\r\n" + row + "\r\n"},
        LinesCase{"ctrl_z_inside_a_line", row + "\r\n" + row.substr(0, 10) + "\x1a" + row + "\r\n" + row},
        LinesCase{"ctrl_z_after_a_line", row + "\r\n\x1a" + row + "\r\n"},
        LinesCase{"ctrl_z_right_after_the_fields", row + "\x1a\r\n" + row + "\r\n"},
        LinesCase{"last_line_without_line_end", row + "\r\n" + row},
        LinesCase{"lines_of_1024_and_1025_columns",
                  row + std::string(1024 - 25, 'x') + "\r\n" + row + std::string(1025 - 25, 'y') +
                      "\r\n" + row + "\r\n"},
        LinesCase{"line_ends_on_every_column_up_to_80", rows_of_every_length()},
        LinesCase{"a_bad_row_number", row + "\r\n  1.5    0.1250   12.5000\r\n" + row + "\r\n"},
        LinesCase{"a_row_number_with_blanks_and_sign", "  - 7    0.1250   12.5000\r\n 1 2 " +
                                                           row.substr(5) + "\r\n+  12" + row.substr(5)},
        LinesCase{"no_lines", ""}),
    [](const ::testing::TestParamInfo<LinesCase>& lines) { return std::string(lines.param.name); });

TEST_F(PlannedTransfer, RowsReadInPlaceHoldTheirFields) {
    const Outcome outcome =
        planned_as_general(read_rows, row + "\r\n" + "   20   -0.5000    1.0000\n" + row.substr(0, 14));
    // (The end branch leaves the items as they were.)
    EXPECT_EQ(outcome.log,
              "1,    0.1250,   12.5000\n"
              "20,   -0.5000,    1.0000\n"
              "1,    0.125 ,          \n"
              "-1,?         ,?         ");
    EXPECT_EQ(outcome.console, "");
}

// Every place of the read-ahead's end in a row line: in the row's fields,
// between its CR and LF, right after its LF.
TEST_F(PlannedTransfer, RowsAcrossTheEndOfTheReadAheadAreReadWhole) {
    const std::size_t row_bytes = row_line(1).size();
    for (std::size_t shift = 0; shift < row_bytes; ++shift) {
        SCOPED_TRACE("first line of " + std::to_string(25 + shift) + " columns");
        std::string table = row + std::string(shift, '#') + "\r\n";
        for (int number = 1; table.size() < file_buffer_size + 2 * row_bytes; ++number) {
            table += row_line(number);
        }
        const Outcome outcome = planned_as_general(read_rows, table);
        EXPECT_EQ(outcome.console, "");
    }
}

// Items that the plan's fields do not suit go the long way, in the middle
// of a read in place: a narrower text, a real for an I field, more items
// than fields (the next record), a field after a skip, fewer items.
TEST_F(PlannedTransfer, ItemsOfAReadInPlaceThatGoTheLongWay) {
    const std::string input =
        row + "\r\n" + row_line(2) + row_line(3) + row_line(4) + row_line(5) + row_line(6);
    const Outcome outcome = planned_as_general(
        [](std::string& log) {
            open_unit(in_unit, "in.txt");
            std::int32_t number = 0;
            Text<4> narrow;
            Text<12> wide;
            Text<10> first;
            start_read(in_unit, row_in);  // the first line fills the read-ahead
            finish_transfer();
            start_read(in_unit, row_in);
            item_int(number);
            item_text(narrow);
            item_text(wide);
            item_int(number);  // from the next record: the format reverts
            log += std::to_string(number) + "," + std::string(narrow.view()) + "," +
                   std::string(wide.view());
            log_finish(log);
            start_read(in_unit, row_in);
            item_int(number);
            log += std::to_string(number);
            log_finish(log);
            start_read(in_unit, count_after_skip);
            item_int(number);
            log += std::to_string(number);
            log_finish(log);
            start_read(in_unit, row_in);
            item_int(number);
            item_text(first);
            float real = 0;
            item_real(real);  // an A field: the types do not match
        },
        input);
    EXPECT_EQ(outcome.log, "3,1250,   -3.7500  |\n4|\n0|\n");
    EXPECT_EQ(outcome.console, "*ERR* FM-12 format specification does not match data type\r\n");
}

// Rows written as tabconv writes them, past the end of the file buffer, so
// that the records near it are built apart; items that go the long way in
// the middle of a record built in place.
TEST_F(PlannedTransfer, WritesBuiltInPlaceAndTheirItemsTheLongWay) {
    const Outcome outcome = planned_as_general(
        [](std::string& log) {
            open_unit(out_unit, "out.txt");
            Text<10> value("   12.5000");
            for (std::int32_t number = 1; number <= 30000; ++number) {
                start_write(out_unit, row_out);
                item_int(number);
                item_text(",");
                item_text(value);
                item_text(",");
                if (number % 1000 == 0) {
                    item_text("short");  // right-justified in its field
                    item_int(number);    // the next record: the format reverts
                } else {
                    item_text(value);
                }
                finish_transfer();
            }
            start_write(out_unit, row_out);
            item_int(7);
            float real = 1;
            item_real(real);  // an A field: the types do not match
            log += "not reached";
        },
        "");
    EXPECT_EQ(outcome.log, "");
    EXPECT_EQ(outcome.out.substr(0, 29), "    1,   12.5000,   12.5000\r\n");
    EXPECT_NE(outcome.out.find("  999,   12.5000,   12.5000\r\n 1000,   12.5000,     short\r\n"
                               " 1000\r\n 1001,"),
              std::string::npos);
    EXPECT_EQ(outcome.console, "*ERR* FM-12 format specification does not match data type\r\n");
}

// Internal records take the lane too, the written one built apart from
// its variable and copied into it at the end.
TEST_F(PlannedTransfer, InternalRecordsThroughTheLane) {
    const Outcome outcome = planned_as_general(
        [](std::string& log) {
            Text<30> record;
            start_write(record, row_out);
            item_int(12);
            item_text(",");
            item_text("abcdefghij");
            finish_transfer();
            log += std::string(record.view()) + "|";
            start_write(record, row_out);
            item_int(3);
            finish_transfer();
            log += std::string(record.view()) + "|";
            record = "   42    0.1250";
            std::int32_t number = 0;
            Text<10> first;
            Text<10> second("?");
            start_read(record, row_in);
            item_int(number);
            item_text(first);
            item_text(second);
            finish_transfer();
            log += std::to_string(number) + "," + std::string(first.view()) + "," +
                   std::string(second.view());
        },
        "");
    EXPECT_EQ(outcome.log, "   12,abcdefghij              |    3                         |"
                           "42,    0.1250,          ");
}

// A key pressed or a stop asked for while a transfer that started in its
// lane runs is reported when it ends, a read's or a write's.
TEST_F(PlannedTransfer, AnInterruptEndsATransferInItsLane) {
    for (const os::Interrupt interrupt : {os::Interrupt::keyboard, os::Interrupt::stop}) {
        for (const bool reading : {true, false}) {
            const Outcome outcome = planned_as_general(
                [interrupt, reading](std::string& log) {
                    open_unit(in_unit, "in.txt");
                    open_unit(out_unit, "out.txt");
                    std::int32_t number = 0;
                    Text<10> first;
                    // The first read and write fill the read-ahead and start
                    // the writing; the second of either starts in its lane.
                    for (int pass = 1; pass <= 2; ++pass) {
                        start_read(in_unit, row_in);
                        if (pass == 2 && reading) detail::on_interrupt(interrupt);
                        item_int(number);
                        item_text(first);
                        finish_transfer();
                        start_write(out_unit, row_out);
                        item_int(number);
                        item_text(",");
                        item_text(first);
                        if (pass == 2 && !reading) detail::on_interrupt(interrupt);
                        finish_transfer();
                        log += std::to_string(number);
                    }
                },
                row_line(1) + row_line(2) + row_line(3));
            EXPECT_EQ(outcome.console, "*ERR* KO-05 program interrupted from keyboard\r\n");
            // The transfer runs to its end: the write's record is in the file.
            EXPECT_EQ(outcome.log, "1");
            EXPECT_EQ(outcome.out, reading ? "    1,    0.1250\r\n"
                                           : "    1,    0.1250\r\n    2,    0.1250\r\n");
        }
    }
}

// --- programming errors, refused also in the lane ------------------------------------

using PlannedTransferDeathTest = PlannedTransfer;

TEST_F(PlannedTransferDeathTest, TransfersAndUnitsDuringATransferInItsLaneAreRefused) {
    write_file("in.txt", row_line(1) + row_line(2));
    open_unit(in_unit, "in.txt");
    open_unit(out_unit, "out.txt");
    start_read(in_unit, row_in);
    finish_transfer();
    std::int32_t number = 0;
    EXPECT_DEATH(
        {
            start_read(in_unit, row_in);  // in its lane
            start_write(out_unit, row_out);
        },
        "a transfer started inside another");
    EXPECT_DEATH(
        {
            start_read(in_unit, row_in);
            open_unit(13, "other.txt");
        },
        "a unit opened during a transfer");
    EXPECT_DEATH(
        {
            start_read(in_unit, row_in);
            close_unit(in_unit);
        },
        "a unit closed during a transfer");
    EXPECT_DEATH(
        {
            start_read(in_unit, row_in);
            item_int(number);
            finish_transfer();
            item_int(number);
        },
        "item outside a transfer");
    EXPECT_DEATH(
        {
            start_read(in_unit, row_in);
            item_text("constant");
        },
        "a read into a constant");
}

}  // namespace
}  // namespace record_io::testing
