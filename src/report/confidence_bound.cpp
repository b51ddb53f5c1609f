#include "report/confidence_bound.h"

#include <cmath>

namespace phylab::report {

double poisson_cdf(uint64_t k, double mean) {
  if (mean <= 0.0) return 1.0;
  // Sum of exp(-m) m^i / i! in log space, so large counts neither overflow
  // nor underflow term by term.
  const double log_mean = std::log(mean);
  double sum = 0.0;
  for (uint64_t i = 0; i <= k; ++i) {
    const double d = static_cast<double>(i);
    sum += std::exp(-mean + d * log_mean - std::lgamma(d + 1.0));
  }
  return std::min(sum, 1.0);
}

double poisson_upper_mean(uint64_t errors, double confidence) {
  const double tail = 1.0 - confidence;
  // The cdf falls as the mean grows: bisect between a mean where it is above
  // the tail and one where it is below.
  double low = 0.0;
  double high = static_cast<double>(errors) + 10.0 * std::sqrt(static_cast<double>(errors) + 1.0) + 10.0;
  while (poisson_cdf(errors, high) > tail) high *= 2.0;
  for (int i = 0; i < 200 && high - low > 1e-12 * high; ++i) {
    const double mid = 0.5 * (low + high);
    if (poisson_cdf(errors, mid) > tail) {
      low = mid;
    } else {
      high = mid;
    }
  }
  return 0.5 * (low + high);
}

std::optional<BitErrorRatio> bit_error_ratio(uint64_t errors, double bits_checked) {
  if (!(bits_checked > 0.0)) return std::nullopt;
  return BitErrorRatio{static_cast<double>(errors) / bits_checked, poisson_upper_mean(errors) / bits_checked};
}

}  // namespace phylab::report
