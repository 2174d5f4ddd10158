// Formats driving transfers: fields, skips, the end of the items,
// reversion, list-directed output, and the failures of a format at run time.
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "record_io/layer.h"
#include "tests/record_io/layer_fixture.h"

namespace record_io::testing {
namespace {

using Transfer = LayerTest;

// Writes one transfer of text items to a fresh file and returns its bytes.
std::string written_by(FormatArg format, const std::vector<std::string>& items) {
    open_unit(12, "out.txt");
    start_write(12, format);
    for (const std::string& item : items) item_text(item);
    finish_transfer();
    close_unit(12);
    std::ifstream in("out.txt", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(Transfer, TextFieldsOnOutput) {
    const std::string label = "0.25      ";
    const std::string name = "ff25.d" + std::string(14, ' ');
    EXPECT_EQ(written_by(FormatText{"(5A12)"}, {label, name, name, name, name}),
              "  " + label + "ff25.d      ff25.d      ff25.d      ff25.d      \r\n");
    EXPECT_EQ(written_by(FormatText{"(5a1,a14)"}, {"1", "2", "3", "4", "5", "\\ff_filelist.d"}),
              "12345\\ff_filelist.d\r\n");
    EXPECT_EQ(written_by(FormatText{"(A40)"}, {std::string(40, 'h') + std::string(40, 't')}),
              std::string(40, 'h') + "\r\n");
}

TEST_F(Transfer, FixedFormatBehavesAsTheSameRunTimeText) {
    const Format fixed = compile_fixed_format("(I5,2A10)");
    for (const FormatArg format : {FormatArg(fixed), FormatArg(FormatText{"(i 5, 2a10)"})}) {
        open_unit(12, "out.txt");
        start_write(12, format);
        item_int(-42);
        item_text("first");
        item_text("second value");
        finish_transfer();
        close_unit(12);
        EXPECT_EQ(read_file("out.txt"), "  -42     firstsecond val\r\n");
    }
}

// Formats that run out before the items do: the record ends and the format
// goes on at its last top-level group, or at its beginning without one.
TEST_F(Transfer, FormatRunsOutAndRevertsWithANewRecord) {
    open_unit(12, "out.txt");
    start_write(12, FormatText{"(a2,(a1))"});
    for (const char* item : {"xx", "a", "b", "c"}) item_text(item);
    finish_transfer();
    start_write(12, FormatText{"(a1,2(i1))"});
    item_text("a");
    for (std::int32_t i = 1; i <= 5; ++i) item_int(i);
    finish_transfer();
    start_write(12, FormatText{"(a1,i2)"});
    item_text("a");
    item_int(1);
    item_text("b");
    item_int(2);
    finish_transfer();
    close_unit(12);
    EXPECT_EQ(read_file("out.txt"), "xxa\r\nb\r\nc\r\na12\r\n34\r\n5\r\na 1\r\nb 2\r\n");
}

TEST_F(Transfer, ReadRevertsToTheNextRecord) {
    write_file("in.txt", "  1  2\r\n  3\r\n");
    open_unit(9, "in.txt");
    std::vector<std::int32_t> got(3, 0);
    start_read(9, FormatText{"(2i3)"});
    for (std::int32_t& value : got) item_int(value);
    finish_transfer();
    EXPECT_EQ(got, (std::vector<std::int32_t>{1, 2, 3}));
}

TEST_F(Transfer, SkipsOnInput) {
    const Text<50> record("ab   Z    12345                              -7");
    Text<1> byte;
    std::int32_t first = 0;
    std::int32_t last = 0;
    Text<50> copy = record;
    start_read(copy, FormatText{"( 5x,a1)"});
    item_text(byte);
    finish_transfer();
    start_read(copy, FormatText{"(10x,i5,30x,i5)"});
    item_int(first);
    item_int(last);
    finish_transfer();
    EXPECT_EQ(byte.view(), "Z");
    EXPECT_EQ(first, 12345);
    EXPECT_EQ(last, -7);
}

TEST_F(Transfer, TextFieldsOnInput) {
    Text<12> record("abcdefghijkl");
    Text<6> wide("......");
    Text<4> narrow("....");
    start_read(record, FormatText{"(a5,a7)"});
    item_text(wide);    // A5 into 6 bytes: the 5 bytes and a blank
    item_text(narrow);  // A7 into 4 bytes: the field's last 4 bytes
    finish_transfer();
    EXPECT_EQ(wide.view(), "abcde ");
    EXPECT_EQ(narrow.view(), "ijkl");
}

TEST_F(Transfer, ValuesRoundTripThroughFileConsoleAndInternalRecord) {
    const Format format = compile_fixed_format("(I5,F10.5,A4)");
    auto write_items = [] {
        item_int(42);
        float value = 0.125f;
        item_real(value);
        item_text("abcd");
        finish_transfer();
    };
    open_unit(12, "values.txt");
    start_write(12, format);
    write_items();
    close_unit(12);
    start_write(console, format);
    write_items();
    Text<19> internal;
    start_write(internal, format);
    write_items();

    const std::string record = "   42   0.12500abcd";
    EXPECT_EQ(read_file("values.txt"), record + "\r\n");
    EXPECT_EQ(internal.view(), record);
    open_unit(12, "values.txt");
    std::int32_t number = 0;
    float value = 0.0f;
    Text<4> text;
    start_read(12, format);
    item_int(number);
    item_real(value);
    item_text(text);
    finish_transfer();
    EXPECT_EQ(number, 42);
    EXPECT_EQ(value, 0.125f);
    EXPECT_EQ(text.view(), "abcd");
    EXPECT_EQ(run_until_end([] { program_end(); }), record + "\r\n");
}

TEST_F(Transfer, ListDirectedOutput) {
    start_list_write(console);
    item_int(-7);
    finish_transfer();
    start_list_write(console);
    item_text("*******");
    item_int(5);
    finish_transfer();
    start_list_write(console);
    item_text(std::string(1020, 'x'));  // 4 columns left: the integer starts a new record
    item_int(3);
    finish_transfer();
    start_list_write(console);
    item_text(std::string(1000, 'y'));
    item_text(std::string(30, 'z'));  // passes column 1024: the rest continues
    finish_transfer();
    EXPECT_EQ(run_until_end([] { program_end(); }),
              std::string(10, ' ') + "-7\r\n" + "*******" + std::string(11, ' ') + "5\r\n" +
                  std::string(1020, 'x') + "\r\n" + std::string(11, ' ') + "3\r\n" +
                  std::string(1000, 'y') + std::string(24, 'z') + "\r\n" + std::string(6, 'z') +
                  "\r\n");
}

struct FailureCase {
    const char* what;
    std::function<void()> transfer;
    std::string report;
    std::string file_after = "old\r\n";  // records that ended before the failure replace it
    friend void PrintTo(const FailureCase& failure, std::ostream* out) { *out << failure.what; }
};

class TransferFailure : public LayerTest, public ::testing::WithParamInterface<FailureCase> {};

// The failing record is never written.
TEST_P(TransferFailure, ReportsAndKeepsOnlyEndedRecords) {
    write_file("out.txt", "old\r\n");
    open_unit(12, "out.txt");
    EXPECT_EQ(run_until_end(GetParam().transfer), "*ERR* " + GetParam().report + "\r\n");
    EXPECT_EQ(read_file("out.txt"), GetParam().file_after);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, TransferFailure,
    ::testing::Values(
        FailureCase{"bad_text_compiles_before_anything",
                    [] { start_write(12, FormatText{"(a12,a 0)"}); },
                    "FM-15 invalid field width specification"},
        FailureCase{"no_field_to_revert_to",
                    [] {
                        start_write(12, FormatText{"(5x)"});
                        item_text("a");
                    },
                    "FM-11 FORMAT missing repeatable edit descriptor"},
        FailureCase{"reverted_group_without_field",
                    [] {
                        start_write(12, FormatText{"(a1,(2x))"});
                        item_text("a");
                        item_text("b");
                    },
                    "FM-11 FORMAT missing repeatable edit descriptor",
                    "a\r\n"},
        FailureCase{"text_into_integer_field",
                    [] {
                        start_write(12, FormatText{"(i5)"});
                        item_text("a");
                    },
                    "FM-12 format specification does not match data type"},
        FailureCase{"integer_into_real_field",
                    [] {
                        start_write(12, FormatText{"(f10.5)"});
                        item_int(1);
                    },
                    "FM-12 format specification does not match data type"},
        FailureCase{"integer_into_text_field",
                    [] {
                        start_write(12, FormatText{"(a5)"});
                        item_int(1);
                    },
                    "FM-12 format specification does not match data type"},
        FailureCase{"field_past_column_1024",
                    [] {
                        start_write(12, FormatText{"(a1020,a5)"});
                        item_text("a");
                        item_text("b");
                    },
                    "IO-27 formatted record or format edit descriptor is too large for record size"},
        FailureCase{"read_of_a_letter_in_an_integer_field",
                    [] {
                        Text<5> record("  12a");
                        std::int32_t value = 0;
                        start_read(record, FormatText{"(i5)"});
                        item_int(value);
                    },
                    "IO-07 bad character in input field"}),
    [](const ::testing::TestParamInfo<FailureCase>& failure) { return std::string(failure.param.what); });

TEST_F(Transfer, GroupsOfSkipsRepeated) {
    EXPECT_EQ(written_by(FormatText{"(a1,3(2x),a1)"}, {"a", "b"}), "a      b\r\n");
    EXPECT_EQ(written_by(FormatText{"(a1,2(2(1x),a1))"}, {"a", "b", "c"}), "a  b  c\r\n");
    // Passes without a field are skipped at once, however many there are.
    open_unit(12, "far.txt");
    EXPECT_EQ(run_until_end([] {
                  start_write(12, FormatText{"(2147483647(2147483647(1x)),a1)"});
                  item_text("a");
              }),
              "*ERR* IO-27 formatted record or format edit descriptor is too large for record size\r\n");
}

TEST_F(Transfer, FieldlessGroupsRepeatedEndAtOnce) {
    Text<20> record;
    EXPECT_EQ(run_until_end([&] {
                  start_write(record, FormatText{"(2147483647(2147483647()))"});
                  item_text("a");
              }),
              "*ERR* FM-11 FORMAT missing repeatable edit descriptor\r\n");
}

// A new run in the same process starts from a fresh layer: no unit left
// connected, no report state of the run before.
TEST_F(Transfer, StartProgramBeginsAFreshLayer) {
    open_unit(12, "old.txt");
    start_program();
    EXPECT_EQ(run_until_end([] {
                  start_write(12, FormatText{"(a1)"});
                  item_text("x");
                  finish_transfer();
              }),
              "*ERR* IO-24 unit specified does not exist\r\n");
}

// The interrupt handler's calls, as the platform makes them: a key press
// counts only while a transfer runs, a request to stop whenever it comes;
// either is reported once, when the transfer ends.
struct InterruptCase {
    const char* name;
    os::Interrupt interrupt;
    bool during_transfer;
    const char* console;

    friend std::ostream& operator<<(std::ostream& out, const InterruptCase& row) {
        return out << row.name;
    }
};

class InterruptMark : public LayerTest, public ::testing::WithParamInterface<InterruptCase> {};

TEST_P(InterruptMark, IsReportedWhenTheTransferEnds) {
    const InterruptCase& row = GetParam();
    EXPECT_EQ(run_until_end([&row] {
                  open_unit(12, "out.txt");
                  if (!row.during_transfer) detail::on_interrupt(row.interrupt);
                  start_write(12, FormatText{"(a1)"});
                  item_text("x");
                  if (row.during_transfer) detail::on_interrupt(row.interrupt);
                  finish_transfer();
                  // Taken once: the next transfer ends as usual.
                  start_list_write(console);
                  item_text("done");
                  finish_transfer();
                  program_end();
              }),
              row.console);
    EXPECT_EQ(read_file("out.txt"), "x\r\n");
}

const char* const ko05 = "*ERR* KO-05 program interrupted from keyboard\r\n";

INSTANTIATE_TEST_SUITE_P(
    Interrupts, InterruptMark,
    ::testing::Values(InterruptCase{"KeyDuringATransfer", os::Interrupt::keyboard, true, ko05},
                      InterruptCase{"KeyBetweenTransfers", os::Interrupt::keyboard, false, "done\r\n"},
                      InterruptCase{"StopDuringATransfer", os::Interrupt::stop, true, ko05},
                      InterruptCase{"StopBetweenTransfers", os::Interrupt::stop, false, ko05}),
    [](const ::testing::TestParamInfo<InterruptCase>& row) { return std::string(row.param.name); });

// --- programming errors, refused where they are made -----------------------------

// A transfer keeps the address of its format: a temporary one is refused.
static_assert(std::is_constructible_v<FormatArg, const Format&>);
static_assert(!std::is_constructible_v<FormatArg, Format&&>);
static_assert(!std::is_constructible_v<FormatArg, Format>);

using TransferDeathTest = LayerTest;

TEST_F(TransferDeathTest, OpeningOrClosingAUnitDuringATransferIsRefused) {
    open_unit(12, "out.txt");
    EXPECT_DEATH(
        {
            start_write(12, FormatText{"(a1)"});
            open_unit(13, "other.txt");
        },
        "a unit opened during a transfer");
    EXPECT_DEATH(
        {
            start_write(12, FormatText{"(a1)"});
            close_unit(12);
        },
        "a unit closed during a transfer");
}

TEST_F(TransferDeathTest, ASecondProgramEndIsRefused) {
    EXPECT_DEATH(
        {
            try {
                program_end();
            } catch (const ProgramExit&) {
            }
            program_end();
        },
        "program_end entered twice");
}

TEST_F(Transfer, RecordOfExactly1024Columns) {
    EXPECT_EQ(written_by(FormatText{"(a1020,a4)"}, {"a", "bcde"}),
              std::string(1019, ' ') + "abcde\r\n");
}

TEST_F(Transfer, InternalReadPastTheVariable) {
    Text<6> record("abcdef");
    Text<7> into;
    EXPECT_EQ(run_until_end([&] {
                  start_read(record, FormatText{"(a7)"});
                  item_text(into);
              }),
              "*ERR* IO-27 formatted record or format edit descriptor is too large for record size\r\n");
}

}  // namespace
}  // namespace record_io::testing
