// The report's three forms: the summary a person reads on the terminal, the
// JSON document a program parses, and one self-contained HTML page with
// tables and drawn pictures (inline SVG, no scripts, nothing fetched).
#pragma once

#include <string>

#include "report/report_model.h"

namespace phylab::report {

// One line per section with its verdict and reason, then how the registers
// were left and the overall verdict.
std::string report_summary_text(const Report& report);

std::string report_json(const Report& report);

std::string report_html(const Report& report);

// Fill colours the pictures use for their main shapes; a test looks for
// them in a screenshot of the page.
inline constexpr const char* kCablePictureColour = "#2f6db5";
inline constexpr const char* kPrbsPictureColour = "#e3ecf7";
inline constexpr const char* kCounterPictureColour = "#7a4fb3";

}  // namespace phylab::report
