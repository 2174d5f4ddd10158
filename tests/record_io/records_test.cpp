// Records on files, the console and internal records: how lines are cut
// into records, how records are written, and what a file holds afterwards.
#include <string>
#include <vector>

#include "tests/record_io/layer_fixture.h"
#include "tests/support/study_names.h"

namespace record_io::testing {
namespace {

// The field is as wide as the Text<1024> it is read into, so one item takes one whole record and
// columns after 1024 are never stored.
const Format a1024 = compile_fixed_format("(A1024)");
const Format a80 = compile_fixed_format("(A80)");

// Every record of `name` read as a 1024-column text, with the blank padding
// cut off again, until the end branch.
std::vector<std::string> records_of(const std::string& name) {
    open_unit(10, name);
    std::vector<std::string> records;
    Text<1024> record;
    for (;;) {
        // The last argument says that the read has an end branch: finish_transfer then returns
        // end_of_file, where it would otherwise report the error and end the run.
        start_read(10, a1024, true);
        item_text(record);
        // This test must come before the record is used. At the end of the file the variable keeps
        // its previous text, so the last line would be added a second time.
        if (finish_transfer() == TransferEnd::end_of_file) break;
        const std::string_view bytes = record.view();
        // For "ab" and 1022 blanks the last non-blank is at index 1, so 2 bytes are kept. A record
        // of blanks gives npos, and npos + 1 wraps to 0, which yields an empty string. Blanks that
        // end a line in the file are lost too, so a case cannot tell them from padding.
        records.emplace_back(bytes.substr(0, bytes.find_last_not_of(' ') + 1));
    }
    close_unit(10);
    return records;
}

struct ReadCase {
    const char* what;
    std::string bytes;
    std::vector<std::string> records;
    // GoogleTest finds this function by argument lookup and prints the case's short name in its
    // messages instead of a dump of the members.
    friend void PrintTo(const ReadCase& read_case, std::ostream* out) { *out << read_case.what; }
};

class RecordReading : public LayerTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(RecordReading, CutsLinesIntoRecords) {
    write_file("in.txt", GetParam().bytes);
    EXPECT_EQ(records_of("in.txt"), GetParam().records);
}

// LF ends a line and a CR just before it is dropped; any other CR is data unless it is the file's
// last byte. Ctrl+Z (0x1a) ends the file, but text before it on its line still counts as a record.
// Beyond column 1024 the line is skipped up to its LF, and a Ctrl+Z met there still ends the file,
// so "next" is not read in the last case. "\x1a" "ab" is split because a and b are hex digits and
// would extend the escape. The names become test names: letters, digits and underscores, each
// different.
INSTANTIATE_TEST_SUITE_P(
    LineEnds, RecordReading,
    ::testing::Values(
        ReadCase{"crlf", "ab\r\ncd\r\n", {"ab", "cd"}},
        ReadCase{"lf_only_and_last_line_open", "ab\ncd", {"ab", "cd"}},
        ReadCase{"lone_cr_kept", "a\rb\r\n", {"a\rb"}},
        ReadCase{"cr_as_last_byte_dropped", "ab\r", {"ab"}},
        ReadCase{"ctrl_z_inside_third_line", "l1\r\nl2\r\nl3\x1axx\r\nl4\r\n", {"l1", "l2", "l3"}},
        ReadCase{"ctrl_z_first", "\x1a" "ab\r\n", {}},
        ReadCase{"empty_file", "", {}},
        ReadCase{"empty_lines", "\r\n\n", {"", ""}},
        ReadCase{"line_of_exactly_1024", std::string(1024, 'x') + "\r\nn", {std::string(1024, 'x'), "n"}},
        ReadCase{"long_line_rest_skipped", std::string(3000, 'y') + "z\r\nnext\r\n",
                 {std::string(1024, 'y'), "next"}},
        ReadCase{"long_line_with_cr_at_1025", std::string(1024, 'y') + "\rq\nnext",
                 {std::string(1024, 'y'), "next"}},
        ReadCase{"ctrl_z_in_skipped_rest", std::string(1030, 'y') + "\x1a\r\nnext",
                 {std::string(1024, 'y')}}),
    [](const ::testing::TestParamInfo<ReadCase>& read_case) { return std::string(read_case.param.what); });

TEST_F(LayerTest, ShortRecordReadsAsBlanksPastItsEnd) {
    write_file("in.txt", std::string(20, 'q') + "\r\n");
    open_unit(10, "in.txt");
    // The variable starts with other text, so that columns the read failed to fill would show up
    // in the comparison.
    Text<80> line("not blank");
    start_read(10, a80);
    item_text(line);
    finish_transfer();
    EXPECT_EQ(line.view(), std::string(20, 'q') + std::string(60, ' '));
}

TEST_F(LayerTest, EachReadTakesOneLine) {
    // The line is far longer than the 80 columns asked for: 4920 bytes remain after the first
    // read. They belong to the same record, so the second read must start at "second" and not
    // among the k's.
    write_file("in.txt", std::string(5000, 'k') + "\r\nsecond\r\n");
    open_unit(10, "in.txt");
    Text<80> line;
    start_read(10, a80);
    item_text(line);
    finish_transfer();
    EXPECT_EQ(line.view(), std::string(80, 'k'));
    start_read(10, a80);
    item_text(line);
    finish_transfer();
    // Six letters and one blank are compared, which also shows that CR did not get into the text.
    EXPECT_EQ(line.view().substr(0, 7), "second ");
}

TEST_F(LayerTest, OpenTrimsTheNameAndCreatesMissingFile) {
    // Blanks on both sides of the name are dropped. The open alone creates the file, which stays
    // empty because no record is written.
    open_unit(7, "  ff.d                ");
    close_unit(7);
    EXPECT_TRUE(std::filesystem::exists("ff.d"));
    EXPECT_EQ(read_file("ff.d"), "");
}

TEST_F(LayerTest, BackslashSeparatesFolders) {
    std::filesystem::create_directory("25");
    // The backslash is taken as a folder separator on every platform. The folder is made
    // beforehand, since an open creates a missing file but not a missing folder.
    open_unit(11, "25\\ff25.d");
    start_write(11, a80);
    item_text("x");
    finish_transfer();
    close_unit(11);
    // An item shorter than its field is set to the right: 80 columns less 1 letter gives 79 blanks
    // in front.
    EXPECT_EQ(read_file("25/ff25.d"), std::string(79, ' ') + "x\r\n");
}

TEST_F(LayerTest, ShiftJisNameBytesPassUnchanged) {
    const std::string name(study_support::copy_batch_name);
    open_unit(15, name);
    close_unit(15);
    // The file is looked up by the same bytes that were passed to open_unit, so any conversion of
    // the name on the way would make this fail.
    EXPECT_TRUE(file_exists(name));
}

// --- writing ---------------------------------------------------------------

TEST_F(LayerTest, RecordEndsAtHighWaterMarkWithCrLf) {
    open_unit(12, "out.txt");
    // 5x only moves the position. Nothing is written after it, so the record ends at column 3 and
    // has no trailing blanks.
    start_write(12, FormatText{"(a3,5x)"});
    item_text("abc");
    finish_transfer();
    // Here a letter follows the move, so the five columns passed over become blanks and z stands
    // in column 6.
    start_write(12, FormatText{"(5x,a1)"});
    item_text("z");
    finish_transfer();
    // A transfer without items still makes a record, an empty one.
    start_write(12, FormatText{"(a1)"});
    finish_transfer();
    // These 70 trailing blanks are part of the item itself, unlike columns skipped with x, so they
    // are written to the file.
    Text<80> tail("0123456789");
    start_write(12, a80);
    item_text(tail);
    finish_transfer();
    close_unit(12);
    EXPECT_EQ(read_file("out.txt"),
              "abc\r\n     z\r\n\r\n0123456789" + std::string(70, ' ') + "\r\n");
}

TEST_F(LayerTest, FirstRecordReplacesOldContentAndUnwrittenFileKeepsIt) {
    std::string ten_lines;
    for (int i = 0; i < 10; ++i) ten_lines += "old line " + std::to_string(i) + "\r\n";
    write_file("written.txt", ten_lines);
    write_file("kept.txt", ten_lines);

    open_unit(12, "written.txt");
    open_unit(13, "kept.txt");
    start_write(12, FormatText{"(a3)"});
    item_text("new");
    finish_transfer();
    // The file is examined while the unit is still connected: the old lines must go with the first
    // record, not at the close.
    EXPECT_EQ(read_file("written.txt").find("old"), std::string::npos);
    // Only the first record after the open replaces the content; these two are added behind it.
    for (int i = 0; i < 2; ++i) {
        start_write(12, FormatText{"(a3)"});
        item_text("new");
        finish_transfer();
    }
    close_unit(12);
    close_unit(13);
    EXPECT_EQ(read_file("written.txt"), "new\r\nnew\r\nnew\r\n");
    EXPECT_EQ(read_file("kept.txt"), ten_lines);
}

TEST_F(LayerTest, FileOnlyEverHoldsWholeRecords) {
    open_unit(12, "big.txt");
    const std::string line(80, 'r');
    for (int i = 0; i < 2000; ++i) {
        start_write(12, a80);
        item_text(line);
        finish_transfer();
        // A record is 80 columns and CR LF, 82 bytes. The size is checked after each record, so a
        // buffer emptied in the middle of a record would be noticed at once. A size of 0, with
        // everything still in the buffer, passes as well.
        ASSERT_EQ(std::filesystem::file_size("big.txt") % 82, 0u) << "after record " << i;
    }
    close_unit(12);
    EXPECT_EQ(std::filesystem::file_size("big.txt"), 2000u * 82u);
}

TEST_F(LayerTest, ReportLeavesEveryRecordWrittenSoFar) {
    open_unit(12, "out.txt");
    const std::string out = run_until_end([] {
        for (const char* line : {"one", "two", "three"}) {
            start_write(12, FormatText{"(a5)"});
            item_text(line);
            finish_transfer();
        }
        // The zero width is refused when the transfer starts, which ends the run. The three
        // records before it are finished and must reach the file; the failed one must leave no
        // bytes there.
        start_write(12, FormatText{"(a0)"});
    });
    EXPECT_EQ(out, "*ERR* FM-15 invalid field width specification\r\n");
    EXPECT_EQ(read_file("out.txt"), "  one\r\n  two\r\nthree\r\n");
}

TEST_F(LayerTest, DiskFullLeavesWholeRecordsAndReportsIt) {
    open_unit(12, "out.txt");
    // The first write to the disk fails after 286 bytes, that is 3 * 82 + 40. The 40 bytes of the
    // fourth record have to be cut off again, which leaves 246.
    system_.fail_write_at = 1;
    system_.partial_bytes = 82 * 3 + 40;  // three records and part of a fourth reach the disk
    const std::string out = run_until_end([] {
        // More records than the buffer holds, so that a write is made.
        for (std::size_t i = 0; i <= file_buffer_size / 82; ++i) {
            start_write(12, a80);
            item_text("x");
            finish_transfer();
        }
    });
    EXPECT_EQ(out, "*ERR* IO-09 system file error - disk full\r\n");
    EXPECT_EQ(std::filesystem::file_size("out.txt"), 82u * 3u);
}

// Program end writes out every unit still connected, whatever its number:
// a record waits in the unit's buffer until then.
TEST_F(LayerTest, ProgramEndWritesOutTheLowestAndTheHighestUnit) {
    for (const int unit : {highest_unit, 0, 7}) {
        open_unit(unit, "unit" + std::to_string(unit) + ".txt");
        start_write(unit, FormatText{"(a2)"});
        item_text("ok");
        finish_transfer();
    }
    EXPECT_EQ(run_until_end([] { program_end(); }), "");
    for (const int unit : {0, 7, highest_unit}) {
        EXPECT_EQ(read_file("unit" + std::to_string(unit) + ".txt"), "ok\r\n") << unit;
    }
}

TEST_F(LayerTest, CloseFailureAtProgramEndIsOneMoreReportLine) {
    open_unit(12, "a.txt");
    open_unit(13, "b.txt");
    for (int unit : {12, 13}) {
        start_write(unit, FormatText{"(a2)"});
        item_text("ok");
        finish_transfer();
    }
    // This is set only after both transfers have finished. Their records are still in the buffers,
    // so the failure strikes when the units are closed.
    system_.fail_write_at = 1;
    const std::string out = run_until_end([] { run_time_error(Report::bad_character); });
    // The error that ended the run comes first, then one line for each unit that could not be
    // written. A failure on unit 12 does not keep unit 13 from being closed.
    EXPECT_EQ(out,
              "*ERR* IO-07 bad character in input field\r\n"
              "*ERR* IO-09 system file error - disk full\r\n"
              "*ERR* IO-09 system file error - disk full\r\n");
}

TEST_F(LayerTest, WriteToReadOnlyFileFails) {
    write_file("ro.txt", "keep\r\n");
    // This must be set before the open. Opening a read-only file succeeds, and the report comes
    // only from the transfer that tries to write.
    system_.open_read_only = true;
    open_unit(12, "ro.txt");
    const std::string out = run_until_end([] {
        start_write(12, a80);
        item_text("x");
        finish_transfer();
    });
    EXPECT_EQ(out, "*ERR* IO-30 i/o operation not consistent with file attributes\r\n");
    EXPECT_EQ(read_file("ro.txt"), "keep\r\n");
}

// --- end of file -------------------------------------------------------------

TEST_F(LayerTest, EndBranchThenReadPastEndFails) {
    write_file("in.txt", "only\r\n");
    open_unit(9, "in.txt");
    Text<10> value("untouched");
    start_read(9, FormatText{"(a10)"}, true);
    item_text(value);
    EXPECT_EQ(finish_transfer(), TransferEnd::ok);
    start_read(9, FormatText{"(a10)"}, true);
    item_text(value);
    EXPECT_EQ(finish_transfer(), TransferEnd::end_of_file);
    // The read that met the end stored nothing: the variable still holds the first record, padded
    // to 10 columns.
    EXPECT_EQ(value.view(), "only      ");
    const std::string out = run_until_end([&] {
        // The end branch covers the end of the file once. A further read is refused as it starts,
        // even though it has an end branch too.
        start_read(9, FormatText{"(a10)"}, true);
    });
    EXPECT_EQ(out, "*ERR* IO-16 attempt to perform data transfer past end of file\r\n");
}

TEST_F(LayerTest, EndOfFileWithoutEndBranchEndsTheRun) {
    // The open creates the missing file, so the first read finds an empty file and meets its end
    // at once.
    open_unit(9, "missing.d");
    const std::string out = run_until_end([] {
        Text<80> line;
        start_read(9, a80);
        item_text(line);
        finish_transfer();
    });
    EXPECT_EQ(out, "*ERR* IO-09 system file error - end of file\r\n");
    EXPECT_TRUE(std::filesystem::exists("missing.d"));
}

TEST_F(LayerTest, EndOfFileInsideATransferKeepsItemsStoredBeforeIt) {
    write_file("in.txt", "ab\r\n");
    open_unit(9, "in.txt");
    Text<2> first("..");
    Text<2> second("..");
    start_read(9, FormatText{"(a2)"}, true);
    // The format has one field for two items. After the first it starts over, and each new pass
    // through a format takes a new record.
    item_text(first);
    item_text(second);  // needs a second record: the end of the file
    EXPECT_EQ(finish_transfer(), TransferEnd::end_of_file);
    EXPECT_EQ(first.view(), "ab");
    EXPECT_EQ(second.view(), "..");
}

// --- internal records and the console -------------------------------------------

TEST_F(LayerTest, InternalWriteFillsTheWholeVariable) {
    Text<20> format_text("previous content....");
    start_write(format_text, FormatText{"(a5)"});
    item_text("(a12)");
    finish_transfer();
    // The record is the whole variable: 5 columns come from the item, and the other 15 of the old
    // text become blanks.
    EXPECT_EQ(format_text.view(), "(a12)" + std::string(15, ' '));
}

TEST_F(LayerTest, InternalRecordFailures) {
    Text<4> small;
    EXPECT_EQ(run_until_end([&] {
                  // The second item makes the format start over and needs a second record, but an
                  // internal variable has only one.
                  start_write(small, FormatText{"(a1)"});
                  item_text("a");
                  item_text("b");
                  finish_transfer();
              }),
              "*ERR* IO-12 internal file is full\r\n");
    // run_until_end returns all that standard output has received during the test, so the first
    // report must be cleared before the next comparison.
    system_.standard_output.clear();
    EXPECT_EQ(run_until_end([&] {
                  // This fails for another reason: a single field of 5 columns does not fit into a
                  // record of 4.
                  start_write(small, FormatText{"(a5)"});
                  item_text("abcde");
              }),
              "*ERR* IO-27 formatted record or format edit descriptor is too large for record size\r\n");
}

TEST_F(LayerTest, InternalReadHasOneRecord) {
    Text<6> record("ab  cd");
    Text<2> first;
    Text<2> second;
    start_read(record, FormatText{"(a2,2x,a2)"});
    item_text(first);
    item_text(second);
    finish_transfer();
    EXPECT_EQ(first.view(), "ab");
    EXPECT_EQ(second.view(), "cd");
    EXPECT_EQ(run_until_end([&] {
                  // One field for two items again. When reading, the missing second record counts
                  // as the end of the file, not as a full one.
                  start_read(record, FormatText{"(a6)"});
                  item_text(first);
                  item_text(second);
              }),
              "*ERR* IO-09 system file error - end of file\r\n");
}

TEST_F(LayerTest, ReportFollowsPendingConsoleOutput) {
    const std::string out = run_until_end([] {
        start_list_write(console);
        item_text("first message");
        finish_transfer();
        // The finished message may still wait in the console buffer. The report has to empty that
        // buffer first, or the lines would come out in the wrong order.
        run_time_error(Report::system_file_error, "Permission denied");
    });
    EXPECT_EQ(out, "first message\r\n*ERR* IO-09 system file error - Permission denied\r\n");
}

TEST_F(LayerTest, RedirectedConsoleWritesThroughSmallBuffer) {
    start_list_write(console);
    item_text(std::string(300, 'm'));
    finish_transfer();
    // The record is 302 bytes with CR LF. Two full buffers of 128 go out during the transfer, and
    // the remaining 46 bytes wait for program_end.
    EXPECT_EQ(system_.console_write_sizes, (std::vector<std::size_t>{128, 128}));
    EXPECT_EQ(run_until_end([] { program_end(); }), std::string(300, 'm') + "\r\n");
}

TEST_F(LayerTest, ConsoleDeviceGetsEachRecordAtOnce) {
    // The kind of output is set before start_program is called, so that the program starts with a
    // character device.
    system_.output_kind = os::StandardOutput::character_device;
    start_program();
    for (const char* message : {"ff.d", "ff.bat"}) {
        start_list_write(console);
        item_text(message);
        finish_transfer();
    }
    // Each record is one write of its own, CR LF included: 4 + 2 and 6 + 2 bytes.
    EXPECT_EQ(system_.console_write_sizes, (std::vector<std::size_t>{6, 8}));
    EXPECT_EQ(system_.standard_output, "ff.d\r\nff.bat\r\n");
}

TEST_F(LayerTest, ReportGoesToTheDisplayWhenStandardOutputIsInvalid) {
    system_.output_kind = os::StandardOutput::invalid;
    start_program();
    run_until_end([this] {
        start_list_write(console);
        item_text("lost");
        finish_transfer();
        // A handle that is not valid is no character device: the record
        // waits in the buffer until the program end empties it.
        EXPECT_TRUE(system_.displayed.empty());
        program_end();
    });
    // The displayed text has no CR LF, unlike a report written to standard output. The message
    // "lost" does not appear anywhere.
    EXPECT_EQ(system_.displayed, std::vector<std::string>{"*ERR* IO-09 system file error - I/O error"});
}

// The line is built in place: the cause goes where "%s1" stands, and a
// cause longer than the line has room for is cut.
TEST(ReportLine, PutsTheCauseInPlaceAndCutsWhatHasNoRoom) {
    EXPECT_EQ(ReportLine(Report::system_file_error, "end of file").with_line_end(),
              "*ERR* IO-09 system file error - end of file\r\n");
    EXPECT_EQ(ReportLine(Report::interrupted).text(), "*ERR* KO-05 program interrupted from keyboard");
    const std::string long_cause(400, 'x');
    const ReportLine cut(Report::system_file_error, long_cause);
    const std::string head = "*ERR* IO-09 system file error - ";
    // The text is limited to 254 bytes. The head takes 32 of them, so 222 of the 400 x's remain;
    // CR LF comes after the limit and is never cut, which makes 256 in all.
    EXPECT_EQ(cut.text(), head + std::string(254 - head.size(), 'x'));
    EXPECT_EQ(cut.with_line_end().substr(254), "\r\n");
    EXPECT_EQ(report_line(Report::too_many_lines, "ff.d needs more than 20000"),
              "*ERR* IO-41 too many lines for the line store - ff.d needs more than 20000");
}

TEST(CompareText, ComparesUnsignedBytesPaddedWithBlanks) {
    EXPECT_EQ(compare_text("  5 =", "  5 = "), 0);
    EXPECT_EQ(compare_text("set EX", "set EX  "), 0);
    EXPECT_EQ(compare_text("a", "b"), -1);
    EXPECT_EQ(compare_text("b", "a"), 1);
    // As a signed char 0x81 would be negative and sort before "a"; compared as unsigned it is the
    // greater.
    EXPECT_EQ(compare_text("\x81", "a"), 1);
    EXPECT_EQ(compare_text("", "   "), 0);
    EXPECT_EQ(compare_text("", "\x1f"), 1);  // a blank sorts after control bytes
    // The shorter text is compared as "ab ", and a blank sorts before "c".
    EXPECT_EQ(compare_text("ab", "abc"), -1);
}

TEST(TextValue, PadsAndCuts) {
    Text<6> six("abc");
    EXPECT_EQ(six.view(), "abc   ");
    six = "abcdefgh";
    EXPECT_EQ(six.view(), "abcdef");
}

// Entries of a table are texts of their own: each written, padded or cut
// as a text is, and read back, its neighbours untouched; an entry is an
// item of a transfer as any text is.
TextTable<6, 20000> table;

TEST_F(LayerTest, TextTableEntriesAreTextsOfTheirOwn) {
    table[0] = "abc";
    table[19999] = "abcdefgh";
    // The assignment copies the characters. Changing entry 1 on the next line must therefore leave
    // entry 19999 as it was.
    table[1] = table[19999];
    // Columns count from 1, so column 6 is the last one: "abcdef" becomes "abcdez".
    table[1].column(6) = 'z';
    EXPECT_EQ(table[0].view(), "abc   ");
    EXPECT_EQ(table[1].view(), "abcdez");
    EXPECT_EQ(table[19999].view(), "abcdef");
    // An entry starts as zero bytes, not blanks. This has to be checked before the internal write
    // below fills entry 2.
    EXPECT_EQ(std::string_view(table[2]), std::string(6, '\0'));  // never written
    // The a3 field takes the first three characters of the six in entry 0, and the record is
    // padded from 5 columns to 6, giving "xyabc ".
    start_write(table[2], FormatText{"(a2,a3)"});
    item_text("xy");
    item_text(table[0]);
    finish_transfer();
    Text<6> copy;
    start_read(table[2], FormatText{"(a6)"});
    item_text(copy);
    finish_transfer();
    EXPECT_EQ(copy.view(), "xyabc ");
    EXPECT_EQ(table[0].view(), "abc   ");
}

}  // namespace
}  // namespace record_io::testing

namespace record_io::testing {
namespace {

TEST_F(LayerTest, UnitNumbersOutsideTheRange) {
    // A negative number and one above the highest unit get different reports. Both are refused
    // before the name is used, so no file is created.
    EXPECT_EQ(run_until_end([] { open_unit(-1, "x.txt"); }), "*ERR* IO-26 UNIT specifier is invalid\r\n");
    system_.standard_output.clear();
    EXPECT_EQ(run_until_end([] { open_unit(1000, "x.txt"); }),
              "*ERR* IO-24 unit specified does not exist\r\n");
    EXPECT_FALSE(std::filesystem::exists("x.txt"));
    system_.standard_output.clear();
    open_unit(999, "x.txt");  // the highest unit is a unit like any other
    close_unit(999);
    close_unit(500);  // not connected: left alone
    EXPECT_TRUE(std::filesystem::exists("x.txt"));
}

}  // namespace
}  // namespace record_io::testing
