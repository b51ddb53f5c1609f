/*
 * Truncates the system clock to a time_t, splits it in UTC with gmtime_r, then formats it with
 * strftime.
 */
#include "util/utc_time.h"

#include <chrono>
#include <ctime>

namespace phylab {

std::string utc_now_text() {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

}  // namespace phylab
