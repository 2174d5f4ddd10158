// The two charts of the report page as inline SVG, drawn in full on the
// page so that they show with scripts off; the page's script redraws them
// from the same data (data-rows, data-x, data-y) when the reader zooms,
// switches an axis or hides cases.
#pragma once

#include <string>
#include <vector>

#include "study/report/report_page.h"

namespace study {

// How one case is drawn, the same in both charts and in the table.
struct CaseLook {
    std::string colour;  // "#rrggbb"
    std::string dash;    // stroke-dasharray, empty for a solid line
    int marker = 0;      // 0 none, 1-4 as CurveStyle
};

// Whether the cases are coloured by their value: unless --colours table
// asks otherwise or every case with a curve has the same value.
bool coloured_by_value(const StudyReport& report);

// One look per case of the report, in its order: by value, the k-th of
// cases with equal values with the style table's k-th marker; by order
// (the style table) otherwise. A case whose last attempt did not succeed
// is dashed.
std::vector<CaseLook> case_looks(const StudyReport& report);

// Every case's curve, with the colour bar and, for a few cases, the
// labels; a paragraph saying so when no table has a row of numbers.
std::string curves_chart(const StudyReport& report, const std::vector<CaseLook>& looks);

// Each case's response against its value; partial cases hidden until the
// reader shows them.
std::string response_chart(const StudyReport& report, const std::vector<CaseLook>& looks);

// The legend's line for a case, for the table's label cells too.
std::string line_swatch(const CaseLook& look);

}  // namespace study
