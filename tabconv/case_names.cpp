/*
 * Derives a case's names from its label, the last one through a formatted write into a name
 * instead of a unit.
 */
#include "tabconv/case_names.h"

#include "cases/case_names.h"
#include "record_io/record_io.h"

namespace tabconv {

namespace {
const record_io::Format numbered_layout = record_io::compile_fixed_format("(I1,A18)");
}  // namespace

CaseNames derive_case_names(const cases::Label& label, std::int32_t index) {
    CaseNames names;
    names.input_name = cases::name_around_stem(label, "ff", ".d");
    names.folder_prefix = cases::name_around_stem(label, "", "\\");
    names.result_name = cases::name_around_stem(label, "ff", ".32");
    names.batch_name = cases::name_around_stem(label, "ff", ".bat");
    // The items go to the transfer opened here, in the order of the layout, and batch_name must
    // already be set.
    record_io::start_write(names.numbered_batch_name, numbered_layout);
    record_io::item_int(index);
    record_io::item_text(names.batch_name);
    record_io::finish_transfer();
    return names;
}

}  // namespace tabconv
