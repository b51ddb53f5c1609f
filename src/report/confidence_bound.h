// The bit error ratio of a PRBS run and its one-sided upper confidence bound.
//
// Errors in a run are taken as a Poisson count.  The upper bound on its mean
// at confidence c is the mean m for which seeing `errors` or fewer has
// probability 1 - c; it is half the chi-square quantile with 2(errors + 1)
// degrees of freedom.  With no errors at 95 % that is -ln(0.05) = 2.996, the
// "about 3 / bits" rule.
#pragma once

#include <cstdint>
#include <optional>

namespace phylab::report {

inline constexpr double kBerConfidence = 0.95;

// P(X <= k) for X Poisson with mean `mean`.
double poisson_cdf(uint64_t k, double mean);

// The upper bound on the mean count at `confidence` (0 < confidence < 1).
double poisson_upper_mean(uint64_t errors, double confidence = kBerConfidence);

struct BitErrorRatio {
  double ratio = 0.0;        // errors / bits
  double upper_bound = 0.0;  // at kBerConfidence
};

// Nothing when no bit was checked.
std::optional<BitErrorRatio> bit_error_ratio(uint64_t errors, double bits_checked);

}  // namespace phylab::report
