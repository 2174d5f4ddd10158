// compile_format_text: texts against the compiled meaning they must give, and
// faulty texts against the report they must give.
#include "record_io/format.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace record_io {
namespace {

std::string report_name(Report report) {
    switch (report) {
    case Report::none: return "none";
    case Report::missing_open_paren: return "missing_open_paren";
    case Report::missing_constant: return "missing_constant";
    case Report::unmatched_parens: return "unmatched_parens";
    case Report::missing_decimal_point: return "missing_decimal_point";
    case Report::invalid_modifier: return "invalid_modifier";
    case Report::unrecognizable_edit: return "unrecognizable_edit";
    case Report::invalid_repeat: return "invalid_repeat";
    case Report::missing_edit: return "missing_edit";
    case Report::repeat_not_allowed: return "repeat_not_allowed";
    case Report::field_count_too_large: return "field_count_too_large";
    case Report::format_too_large: return "format_too_large";
    case Report::invalid_width: return "invalid_width";
    default: return "report " + std::to_string(static_cast<int>(report));
    }
}

// Checks what the rendering does not show: open and close linked both ways,
// the fields a kind does not use left at their defaults, and the reversion
// point at the last top-level group. Returns "" when all is well.
std::string structure_fault(const Format& format) {
    if (format.count > max_format_nodes) {
        return "count too large";
    }
    std::size_t open[max_format_nodes] = {};
    std::size_t depth = 0;
    std::size_t reversion = 0;
    for (std::size_t i = 0; i < format.count; ++i) {
        const FormatNode& node = format.nodes[i];
        switch (node.kind) {
        case Descriptor::a:
        case Descriptor::i:
        case Descriptor::f:
            if (node.repeat < 1 || node.partner != 0) return "field " + std::to_string(i);
            if (node.kind == Descriptor::a && node.digits != 0) return "A digits";
            break;
        case Descriptor::x:
            if (node.repeat != 1 || node.width < 1 || node.digits != 0 || node.partner != 0) {
                return "X " + std::to_string(i);
            }
            break;
        case Descriptor::group_open:
            if (node.repeat < 1 || node.width != 0 || node.digits != 0) return "open fields";
            if (depth == 0) reversion = i;
            open[depth++] = i;
            break;
        case Descriptor::group_close: {
            if (depth == 0) return "close without open";
            const std::size_t partner = open[--depth];
            if (node.partner != partner || format.nodes[partner].partner != i) return "links";
            if (node.repeat != 1 || node.width != 0 || node.digits != 0) return "close fields";
            break;
        }
        }
    }
    if (depth != 0) return "open without close";
    if (format.reversion_point != reversion) return "reversion point";
    return "";
}

// A compiled format written back as canonical text, the reversion point
// after "@": "5A12,I5.1,F10.5,3X,2(A1,I2.1) @4".
std::string render(const Format& format) {
    std::string text;
    bool comma = false;
    for (std::size_t i = 0; i < format.count; ++i) {
        const FormatNode& node = format.nodes[i];
        if (node.kind == Descriptor::group_close) {
            text += ')';
            comma = true;
            continue;
        }
        if (comma) text += ',';
        comma = true;
        if (node.kind != Descriptor::x && node.repeat != 1) text += std::to_string(node.repeat);
        const std::string w = std::to_string(node.width);
        const std::string d = std::to_string(node.digits);
        switch (node.kind) {
        case Descriptor::a: text += node.width == 0 ? "A" : "A" + w; break;
        case Descriptor::i: text += "I" + w + "." + d; break;
        case Descriptor::f: text += "F" + w + "." + d; break;
        case Descriptor::x: text += w + "X"; break;
        case Descriptor::group_open: text += '('; comma = false; break;
        case Descriptor::group_close: break;
        }
    }
    return text + " @" + std::to_string(format.reversion_point);
}

// The text compiled from a buffer of exactly its size (so that a read past
// its end is caught), then rendered, or "error: <report>".
std::string compiled(std::string_view text) {
    const auto bytes = std::make_unique<char[]>(text.size());
    text.copy(bytes.get(), text.size());
    Format format;
    const Report report = compile_format_text({bytes.get(), text.size()}, format);
    if (report != Report::none) return "error: " + report_name(report);
    const std::string fault = structure_fault(format);
    return fault.empty() ? render(format) : "bad structure: " + fault;
}

std::string repeated(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

struct Case {
    std::string text;
    std::string expected;
};

TEST(FormatCompile, CompiledMeaning) {
    const std::string blanks15(15, ' ');
    const Case cases[] = {
        // The texts the programs build, in variables padded with blanks.
        {"(a12)" + blanks15, "A12 @0"},
        {"(A12)", "A12 @0"},
        {"(a 7)", "A7 @0"},
        {"(a7,a12)", "A7,A12 @0"},
        {"(a6,a12,a 5)", "A6,A12,A5 @0"},
        {"( 5x,a1)", "5X,A1 @0"},
        {"(12a1)", "12A1 @0"},
        {"(1 2a1)", "12A1 @0"},
        {"(5a1,a14)", "5A1,A14 @0"},
        {"(5a1a14)", "5A1,A14 @0"},
        // Fixed formats.
        {"(A80)", "A80 @0"},
        {"(I5,2A10)", "I5.1,2A10 @0"},
        {"(A20,F10.5)", "A20,F10.5 @0"},
        {"(5X,I5)", "5X,I5.1 @0"},
        // Each descriptor with and without its optional parts; case and blanks.
        {"(a)", "A @0"},
        {"(a,3a)", "A,3A @0"},
        {"(1a1,1i2,1f3.1,1x)", "A1,I2.1,F3.1,1X @0"},
        {"(x)", "1X @0"},
        {"(xx3x)", "1X,1X,3X @0"},
        {"(x5a1)", "1X,5A1 @0"},
        {"(i5.3,I5.0,i5.5)", "I5.3,I5.0,I5.5 @0"},
        {"(f10.0,F5.5,f1.1)", "F10.0,F5.5,F1.1 @0"},
        {"(a1i2f3.1x)", "A1,I2.1,F3.1,1X @0"},
        {"  ( a 1 2 , i 5 . 2 , f 1 0 . 3 , 1 0 x , 2 ( a ) )  ", "A12,I5.2,F10.3,10X,2(A) @4"},
        {"(a007,00001a1,i05.02)", "A7,A1,I5.2 @0"},
        // Empty formats and groups.
        {"()", " @0"},
        {"  (   )  ", " @0"},
        {"(a1())", "A1,() @1"},
        {"(3())", "3() @0"},
        // Groups and the reversion point: the last group directly inside.
        {"(2(a1,i2),3x)", "2(A1,I2.1),3X @0"},
        {"(a1,2(i5),3x)", "A1,2(I5.1),3X @1"},
        {"(a1,2(i5)3x)", "A1,2(I5.1),3X @1"},
        {"(2(a1)i5)", "2(A1),I5.1 @0"},
        {"(a1,(i2,(i3)),x,3(f5.1))", "A1,(I2.1,(I3.1)),1X,3(F5.1) @8"},
        {"(a1,(i2,(i3)))", "A1,(I2.1,(I3.1)) @1"},
        {"((a1))", "(A1) @0"},
        {"(2(3(4(a1))))", "2(3(4(A1))) @0"},
        {"(a1,(a2),a3,(a4),a5)", "A1,(A2),A3,(A4),A5 @5"},
        // Everything after the matching ")" is never examined.
        {"(a1))", "A1 @0"},
        {"(a1) *,,((garbage", "A1 @0"},
        {"(2(a1))a0(", "2(A1) @0"},
        // Limits: I and F numbers up to 256, other numbers up to INT32_MAX.
        {"(i256,i256.256,f256.256)", "I256.1,I256.256,F256.256 @0"},
        {"(2147483647a2147483647)", "2147483647A2147483647 @0"},
        {"(2147483647x,2147483647i1,2147483647(a))", "2147483647X,2147483647I1.1,2147483647(A) @2"},
        {"(a1000)", "A1000 @0"},
        {"(" + repeated("a", max_format_nodes) + ")", repeated("A,", max_format_nodes - 1) + "A @0"},
        {"(" + repeated("(", max_format_nodes / 2) + repeated(")", max_format_nodes / 2 + 1),
         repeated("(", max_format_nodes / 2) + repeated(")", max_format_nodes / 2) + " @0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compiled(c.text), c.expected) << "text: \"" << c.text << '"';
    }
}

TEST(FormatCompile, Reports) {
    const std::string nested_full = repeated("(", max_format_nodes / 2 + 1);  // 64 groups
    const Case cases[] = {
        // No "(" first.
        {"", "missing_open_paren"},
        {"          ", "missing_open_paren"},
        {"a12)", "missing_open_paren"},
        {")(a1)", "missing_open_paren"},
        {"\t(a1)", "missing_open_paren"},
        {"x(a1)", "missing_open_paren"},
        // The text ends before the matching ")".
        {"(", "unmatched_parens"},
        {"(a1", "unmatched_parens"},
        {"(a12" + std::string(16, ' '), "unmatched_parens"},
        {"(a1,", "unmatched_parens"},
        {"(5", "unmatched_parens"},
        {"(2(", "unmatched_parens"},
        {"(2(a1)", "unmatched_parens"},
        {"((a1)", "unmatched_parens"},
        {"(i5", "unmatched_parens"},
        {"(f5.2", "unmatched_parens"},
        {nested_full, "unmatched_parens"},  // 64 open groups fit, then the end
        // A with width 0.
        {"(a0)", "invalid_width"},
        {"(a12,a 0)", "invalid_width"},
        {"(a6,a12,a 0)", "invalid_width"},
        {"(a00,a1)", "invalid_width"},
        {"(2a0)", "invalid_width"},
        {"(a0", "invalid_width"},
        // Missing or invalid numbers.
        {"( 0x,a1)", "missing_constant"},
        {"(0x)", "missing_constant"},
        {"(00x)", "missing_constant"},
        {"(i)", "missing_constant"},
        {"(i,a1)", "missing_constant"},
        {"(i0)", "missing_constant"},
        {"(i.5)", "missing_constant"},
        {"(i", "missing_constant"},
        {"(f)", "missing_constant"},
        {"(f.5)", "missing_constant"},
        {"(f0.0)", "missing_constant"},
        {"(2147483648a1)", "missing_constant"},
        {"(99999999999999999999a1)", "missing_constant"},
        {"(a2147483648)", "missing_constant"},
        {"(2147483648x)", "missing_constant"},
        {"(i2147483648)", "missing_constant"},
        {"(i5.2147483648)", "missing_constant"},
        {"(f5.99999999999)", "missing_constant"},
        // F without ".".
        {"(f10)", "missing_decimal_point"},
        {"(f10,a1)", "missing_decimal_point"},
        {"(f10a1)", "missing_decimal_point"},
        {"(f5", "missing_decimal_point"},
        // m or d missing or larger than w.
        {"(i5.6)", "invalid_modifier"},
        {"(i5.)", "invalid_modifier"},
        {"(i5.,a1)", "invalid_modifier"},
        {"(i5.-1)", "invalid_modifier"},
        {"(i5.", "invalid_modifier"},
        {"(f5.)", "invalid_modifier"},
        {"(f5.6)", "invalid_modifier"},
        {"(f10.a1)", "invalid_modifier"},
        {"(f5.", "invalid_modifier"},
        // Repeat count 0, or written with a minus sign.
        {"( 0a1)", "invalid_repeat"},
        {"(00a1)", "invalid_repeat"},
        {"(0i5)", "invalid_repeat"},
        {"(0f5.1)", "invalid_repeat"},
        {"(0(a1))", "invalid_repeat"},
        {"(0a0)", "invalid_repeat"},
        {"(-1a1)", "invalid_repeat"},
        {"(- 1a1)", "invalid_repeat"},
        {"(a1,-2a1)", "invalid_repeat"},
        {"(-0x)", "invalid_repeat"},
        {"(-5,a1)", "invalid_repeat"},
        {"(-5", "invalid_repeat"},
        // Anything else where a descriptor is expected.
        {"(*a1,a14)", "unrecognizable_edit"},
        {"(*", "unrecognizable_edit"},
        {"(a1,*)", "unrecognizable_edit"},
        {"(5*)", "unrecognizable_edit"},
        {"(0*)", "unrecognizable_edit"},
        {"('ab')", "unrecognizable_edit"},
        {"(2hab)", "unrecognizable_edit"},
        {"(a1/a2)", "unrecognizable_edit"},
        {"(a1:)", "unrecognizable_edit"},
        {"(t5,a1)", "unrecognizable_edit"},
        {"(e10.3)", "unrecognizable_edit"},
        {"(l5)", "unrecognizable_edit"},
        {"(-a1)", "unrecognizable_edit"},
        {"(-)", "unrecognizable_edit"},
        {"(-", "unrecognizable_edit"},
        {"(5-1a1)", "unrecognizable_edit"},
        {"(+5a1)", "unrecognizable_edit"},
        {"(5.a1)", "unrecognizable_edit"},
        {"(i5-)", "unrecognizable_edit"},
        {"(a1;a2)", "unrecognizable_edit"},
        {"(a1\t)", "unrecognizable_edit"},
        {std::string("(a1\0)", 5), "unrecognizable_edit"},
        // A "," where no descriptor stands on one side of it.
        {"(,a1)", "missing_edit"},
        {"(,)", "missing_edit"},
        {"(a1,,a2)", "missing_edit"},
        {"(a1, ,a2)", "missing_edit"},
        {"(a1,)", "missing_edit"},
        {"(2(,a1))", "missing_edit"},
        {"(a1,2(i5,))", "missing_edit"},
        {"(a1,,", "missing_edit"},
        // A number followed by ")" has no descriptor either.
        {"(5)", "missing_edit"},
        {"(0)", "missing_edit"},
        {"(a1,5)", "missing_edit"},
        {"(2(a1)3)", "missing_edit"},
        // A number followed by ",".
        {"(5,a1)", "repeat_not_allowed"},
        {"(1,a1)", "repeat_not_allowed"},
        {"(0,a1)", "repeat_not_allowed"},
        {"(a1,5,a1)", "repeat_not_allowed"},
        // I and F widths and digit counts above 256.
        {"(i257)", "field_count_too_large"},
        {"(i2147483647)", "field_count_too_large"},
        {"(i300.2)", "field_count_too_large"},
        {"(i5.257)", "field_count_too_large"},
        {"(f257.1)", "field_count_too_large"},
        {"(f10.257)", "field_count_too_large"},
        // More nodes than a Format holds.
        {"(" + repeated("a", max_format_nodes + 1) + ")", "format_too_large"},
        {"(" + repeated("a1,", max_format_nodes + 1) + ")", "format_too_large"},
        {nested_full + "a1" + repeated(")", max_format_nodes / 2 + 1),
         "format_too_large"},  // 64 groups around an A1: 129 nodes
        {nested_full + "(", "format_too_large"},  // 65 open groups
        {repeated("(", 100000), "format_too_large"},
        {"(" + repeated("2(a1)", 100000), "format_too_large"},
        // The first fault met, reading left to right, is the one reported.
        {"(a0,i0)", "invalid_width"},
        {"(i0,a0)", "missing_constant"},
        {"(i0.9)", "missing_constant"},
        {"(f5a0)", "missing_decimal_point"},
        {"(*,,", "unrecognizable_edit"},
        {"(a1,,*", "missing_edit"},
        {"(-1,", "invalid_repeat"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compiled(c.text), "error: " + c.expected) << "text: \"" << c.text << '"';
    }
}

TEST(FormatCompile, NeverReadsPastTheText) {
    // The bytes after the view would complete the format if they were read.
    const std::string_view buffer = "(a1)";
    Format format;
    EXPECT_EQ(compile_format_text(buffer.substr(0, 3), format), Report::unmatched_parens);
    EXPECT_EQ(compile_format_text(buffer.substr(0, 0), format), Report::missing_open_paren);
}

// Every text of "(" and up to five bytes from a small alphabet: no crash, no
// read past the text, and every format that compiles is well linked and
// compiles again from its own rendering to the same meaning.
TEST(FormatCompile, ShortTextsCompileConsistently) {
    constexpr std::string_view alphabet = "(),aIfX.0-19 *";
    std::size_t compiled_count = 0;
    for (std::size_t length = 0; length <= 5; ++length) {
        std::size_t total = 1;
        for (std::size_t i = 0; i < length; ++i) total *= alphabet.size();
        for (std::size_t n = 0; n < total; ++n) {
            std::string text = "(";
            for (std::size_t i = 0, k = n; i < length; ++i, k /= alphabet.size()) {
                text += alphabet[k % alphabet.size()];
            }
            const std::string result = compiled(text);
            ASSERT_EQ(result.find("bad structure"), std::string::npos) << text;
            if (result.rfind("error: ", 0) == 0) continue;
            ++compiled_count;
            const std::string canonical = result.substr(0, result.find(" @"));
            ASSERT_EQ(compiled("(" + canonical + ")"), result) << text;
        }
    }
    EXPECT_GT(compiled_count, 1000u);
}

TEST(FormatCompile, FixedFormat) {
    const Format format = compile_fixed_format("(I5,2A10)");
    EXPECT_EQ(render(format), "I5.1,2A10 @0");
    EXPECT_DEATH(compile_fixed_format("(I5,2A10"), "\\(I5,2A10\" does not compile");
}

}  // namespace
}  // namespace record_io
