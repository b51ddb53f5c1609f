// The line's records as one self-contained HTML page: first-pass and final
// yield day by day, the sections that failed most boards, and each measured
// value's distribution against its limits.  Inline SVG and style only; no
// script, nothing fetched.  Numbers never depend on the locale and every
// text from the records is escaped.
#pragma once

#include <string>
#include <vector>

#include "results/store.h"

namespace phylab::results {

struct ResultsPage {
  std::string where;          // the database, as the store names it
  std::string generated_utc;  // when the page was made
  YieldRow overall;           // over every record
  std::vector<YieldRow> days; // by day, oldest first
  ParetoResult pareto;
  MeasuredValues measured;
};

// Reads what the page shows from `store`; the first error, if any.
struct [[nodiscard]] ResultsPageRead {
  ResultsPage page;
  Outcome outcome;
  bool ok() const { return outcome.ok(); }
};
ResultsPageRead read_results_page(Store& store);

std::string results_page_html(const ResultsPage& page);

// The limits a measurement is judged against, by the limits' names: none,
// either or both of a lower and an upper limit.
struct MeasurementLimits {
  std::string low;
  std::string high;
};
MeasurementLimits measurement_limits(std::string_view section, std::string_view name);

// Colours the page draws with; a test looks for them in a screenshot.
inline constexpr const char* kFirstPassColour = "#2f6db5";
inline constexpr const char* kParetoColour = "#cf5a2e";
inline constexpr const char* kDistributionColour = "#5a9e6f";
inline constexpr const char* kLimitColour = "#cf222e";

}  // namespace phylab::results
