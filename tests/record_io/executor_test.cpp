// The format executor alone: the steps a cursor hands out for a compiled
// format, with no record or unit behind it.
#include <gtest/gtest.h>

#include <string>

#include "record_io/executor.h"

namespace record_io {
namespace {

// The steps as a text, one letter each: "A3" a field of width 3, "I4" an
// integer field, "F8" a real field, "+5" a skip, "/" a record end, "." done,
// "!FM-11" a failure. Items are offered while `items` lasts, then once
// without one.
std::string walked(std::string_view text, int items) {
    Format format;
    EXPECT_EQ(compile_format_text(text, format), Report::none) << text;
    FormatCursor cursor;
    cursor.start(format);
    std::string steps;
    for (int taken = 0; taken <= items;) {
        const bool waiting = taken < items;
        const FormatStep step = cursor.next(waiting);
        switch (step.kind) {
            case FormatStep::Kind::field:
                steps += std::string(1, "AIF"[static_cast<int>(step.field->kind)]) +
                         std::to_string(step.field->width) + " ";
                ++taken;
                break;
            case FormatStep::Kind::skip: steps += "+" + std::to_string(step.columns) + " "; break;
            case FormatStep::Kind::record_end: steps += "/ "; break;
            case FormatStep::Kind::failed:
                return steps + "!" + std::string(report_code(step.failure));
            case FormatStep::Kind::done:
                if (waiting) return steps + "done with an item waiting";
                return steps + ".";
        }
    }
    return steps + "?";
}

struct Walk {
    const char* text;
    int items;
    const char* steps;
};

class Executor : public ::testing::TestWithParam<Walk> {};

TEST_P(Executor, HandsOutTheStepsInOrder) {
    EXPECT_EQ(walked(GetParam().text, GetParam().items), GetParam().steps) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, Executor,
    ::testing::Values(
        Walk{"(a12)", 1, "A12 ."},
        Walk{"(a12,a35)", 2, "A12 A35 ."},
        Walk{"(i5,a1,a10,a1,a10)", 5, "I5 A1 A10 A1 A10 ."},
        Walk{"(a20,f10.5)", 2, "A20 F10 ."},
        // Skips before and after the fields; the trailing ones at the end.
        Walk{"(5x,i5,3x)", 1, "+5 I5 +3 ."},
        // Fewer items than fields: the walk stops at the next field.
        Walk{"(a1,2x,a2)", 1, "A1 +2 ."},
        // Repeated fields and groups.
        Walk{"(3a1)", 3, "A1 A1 A1 ."},
        Walk{"(2(a1,1x))", 2, "A1 +1 A1 +1 ."},
        // Reversion: to the last top-level group, or to the start.
        Walk{"(a2,(a1))", 4, "A2 A1 / A1 / A1 ."},
        Walk{"(a1,i2)", 4, "A1 I2 / A1 I2 ."},
        // A format without a field cannot take an item.
        Walk{"(2x)", 1, "+2 !FM-11"},
        // Passes of a group without fields are skipped at once, and stop
        // at the far column.
        Walk{"(a1,3(2x),a1)", 2, "A1 +2 +4 A1 ."},
        Walk{"(2147483647(2147483647(1x)),a1)", 1, "+1 +1073741824 +1073741824 A1 ."},
        Walk{"(2147483647(2147483647()))", 1, "!FM-11"}));

}  // namespace
}  // namespace record_io

namespace record_io {
namespace {

// The plan of a format as a text: "+5 I5" a skip of 5 then an I5 field;
// "none" when the format gets no plan.
std::string planned(std::string_view text) {
    Format format;
    EXPECT_EQ(compile_format_text(text, format), Report::none) << text;
    if (format.plan.count == 0) return "none";
    std::string fields;
    for (std::size_t i = 0; i < format.plan.count; ++i) {
        const PlannedField& field = format.plan.fields[i];
        if (!fields.empty()) fields += " ";
        if (field.skip_before != 0) fields += "+" + std::to_string(field.skip_before) + " ";
        fields += std::string(1, "AIF"[static_cast<int>(field.kind)]) + std::to_string(field.width);
    }
    return fields;
}

TEST(ExecutionPlan, StraightFieldsArePlannedGroupsAreNot) {
    EXPECT_EQ(planned("(a 7)"), "A7");
    EXPECT_EQ(planned("(a12,a35)"), "A12 A35");
    EXPECT_EQ(planned("(A,I2,A)"), "A0 I2 A0");
    EXPECT_EQ(planned("(5X,I5)"), "+5 I5");
    EXPECT_EQ(planned("(I5,2A10)"), "I5 A10 A10");
    EXPECT_EQ(planned("(a1,2x,3x,a1,4x)"), "A1 +5 A1");
    EXPECT_EQ(planned("(16a1)"), "A1 A1 A1 A1 A1 A1 A1 A1 A1 A1 A1 A1 A1 A1 A1 A1");
    EXPECT_EQ(planned("(17a1)"), "none");
    EXPECT_EQ(planned("(a2,(a1))"), "none");
    EXPECT_EQ(planned("(2x)"), "none");
}

}  // namespace
}  // namespace record_io
