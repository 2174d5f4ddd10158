// The long table's fields: quoted only where a comma or a quote needs it.
#include <gtest/gtest.h>

#include "study/report/long_table.h"

namespace study_testing {
namespace {

TEST(CsvField, QuotesOnlyWhatNeedsIt) {
    EXPECT_EQ(study::csv_field("-0.0056"), "-0.0056");
    EXPECT_EQ(study::csv_field("1,5"), "\"1,5\"");
    EXPECT_EQ(study::csv_field("say \"x\""), "\"say \"\"x\"\"\"");
}

}  // namespace
}  // namespace study_testing
