// Records made up for the store's tests: a board, its verdict, when and
// where, and which sections failed for which reason.
#pragma once

#include <string>
#include <vector>

#include "results/record.h"

namespace phylab::testing {

// A whole record with a fresh id, limits, two measurements and its JSON.
// Sections: section, verdict, reason; none: one "link" section with the
// record's verdict.
results::Record make_record(const std::string& serial,
                            results::RecordVerdict verdict = results::RecordVerdict::pass,
                            const std::string& started_utc = "2026-12-01T08:00:00Z",
                            const std::string& station = "st1",
                            const std::vector<results::SectionOutcome>& sections = {},
                            const std::string& limits_sha256 = std::string(64, 'a'));

}  // namespace phylab::testing
