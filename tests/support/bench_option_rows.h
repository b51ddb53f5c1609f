// Bench options as tests give them to parse_bench_options: options it must
// take (the parsed options, or a failure naming the refusal) and rows of
// options it must refuse, whose message names the option to change.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "sim/bench/bench_options.h"

namespace phylab::testing {

// The options `args` set; a refusal fails the test, and so do arguments left
// over unless `rest` is given to take them.
inline std::optional<sim::BenchOptions> accepted_bench_options(const std::vector<std::string>& args,
                                                               std::vector<std::string>* rest = nullptr) {
  const sim::BenchOptionsResult r = sim::parse_bench_options(args);
  if (!r.ok || (!rest && !r.rest.empty())) {
    ADD_FAILURE() << "bench options refused: " << r.error << (r.rest.empty() ? "" : " (arguments left over)");
    return std::nullopt;
  }
  if (rest) *rest = r.rest;
  return r.options;
}

struct RefusedBenchOptions {
  const char* name;
  std::vector<std::string> args;
  std::string error_part;  // names the option to change
};

inline void PrintTo(const RefusedBenchOptions& row, std::ostream* os) { *os << row.name; }

inline void expect_refused(const RefusedBenchOptions& row) {
  const sim::BenchOptionsResult r = sim::parse_bench_options(row.args);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find(row.error_part), std::string::npos) << r.error;
}

}  // namespace phylab::testing
