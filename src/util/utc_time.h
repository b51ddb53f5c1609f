#pragma once

#include <string>

namespace phylab {

// The current time in UTC as ISO 8601 to the second ("2026-12-13T18:05:00Z"),
// as every file and JSON document the programs write names it.
std::string utc_now_text();

}  // namespace phylab
