#include "cases/case_names.h"

#include "cases/format_text.h"
#include "record_io/record_io.h"

namespace cases {

using namespace record_io;

namespace {

// The stem as one-byte items: label columns 3 to `length`.
void stem_items(const Label& label, std::int32_t length) {
    for (std::int32_t column = 3; column <= length; ++column) {
        item_text(label.view().substr(static_cast<std::size_t>(column - 1), 1));
    }
}

// Every byte of `piece` as an item of its own.
void byte_items(std::string_view piece) {
    for (std::size_t i = 0; i < piece.size(); ++i) item_text(piece.substr(i, 1));
}

}  // namespace

std::int32_t label_length(const Label& label) { return last_nonblank(label.view()); }

namespace casegen {

// Each name: the stem as s one-byte fields around fixed pieces, in a
// 20-character record.
CaseNames derive_case_names(const Label& label) {
    const std::int32_t length = label_length(label);
    const std::int32_t stem = length - 2;
    CaseNames names;

    start_write(names.case_folder, FormatText{build_format_text("(", stem, "a1)")});
    stem_items(label, length);
    finish_transfer();

    start_write(names.case_folder_rel, FormatText{build_format_text("(a3,", stem, "a1)")});
    item_text("..\\");
    stem_items(label, length);
    finish_transfer();

    start_write(names.input_name, FormatText{build_format_text("(a2,", stem, "a1,a2)")});
    item_text("ff");
    stem_items(label, length);
    item_text(".d");
    finish_transfer();

    start_write(names.batch_path, FormatText{build_format_text("(", stem, "a1,a7)")});
    stem_items(label, length);
    item_text("\\ff.bat");
    finish_transfer();

    start_write(names.input_path, FormatText{build_format_text("(", stem, "a1,a3,", stem, "a1,a2)")});
    stem_items(label, length);
    item_text("\\ff");
    stem_items(label, length);
    item_text(".d");
    finish_transfer();

    start_write(names.filelist_path, FormatText{build_format_text("(", stem, "a1,a14)")});
    stem_items(label, length);
    item_text("\\ff_filelist.d");
    finish_transfer();
    return names;
}

}  // namespace casegen

// With a label of fewer than two columns the count of one-byte fields falls
// short of the items, and the write runs into a second record of its
// 20-character field.
Name name_around_stem(const Label& label, std::string_view before, std::string_view after) {
    const std::int32_t length = label_length(label);
    const auto pieces = static_cast<std::int32_t>(before.size() + after.size());
    Name name;
    start_write(name, FormatText{build_format_text("(", length - 2 + pieces, "a1)")});
    byte_items(before);
    stem_items(label, length);
    byte_items(after);
    finish_transfer();
    return name;
}

namespace dirgen {

CaseNames derive_case_names(const Label& label) {
    CaseNames names;
    names.input_name = name_around_stem(label, "ff", ".d");
    names.folder_prefix = name_around_stem(label, "", "\\");
    names.result_name = name_around_stem(label, "ff", ".32");
    return names;
}

}  // namespace dirgen

namespace tabconv {

namespace {
const Format numbered_layout = compile_fixed_format("(I1,A18)");
}  // namespace

CaseNames derive_case_names(const Label& label, std::int32_t index) {
    CaseNames names;
    names.input_name = name_around_stem(label, "ff", ".d");
    names.folder_prefix = name_around_stem(label, "", "\\");
    names.result_name = name_around_stem(label, "ff", ".32");
    names.batch_name = name_around_stem(label, "ff", ".bat");
    start_write(names.numbered_batch_name, numbered_layout);
    item_int(index);
    item_text(names.batch_name);
    finish_transfer();
    return names;
}

}  // namespace tabconv

}  // namespace cases
