// The report's limits file: any text over the defaults.  A file that is
// refused says which line and leaves nothing half set; one that is taken
// gives limits whose own description reads back to the same description.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "report/report_limits.h"

using namespace phylab::report;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

std::string as_file(const Limits& limits) {
  std::string text;
  for (const auto& [name, value] : describe_limits(limits)) text += name + " = " + value + "\n";
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const LimitsParse parsed = parse_limits(text);
  if (!parsed.ok) {
    check(!parsed.error.empty());
    return 0;
  }
  const Limits& l = parsed.limits;
  for (double v : {l.link_time_max_s, l.prbs_ber_bound_max, l.cable_length_min_m, l.cable_length_max_m})
    check(std::isfinite(v) && v >= 0.0);
  for (int v : {l.link_speed_min_mbps, l.prbs_errors_max, l.traffic_lost_frames_max, l.traffic_error_frames_max})
    check(v >= 0);
  check(l.cable_length_min_m <= l.cable_length_max_m);

  const std::string described = as_file(l);
  const LimitsParse again = parse_limits(described);
  check(again.ok && as_file(again.limits) == described);
  return 0;
}
