// The simulated bench's options, for the front ends: they reach the
// simulator through the session layer only, as sim_session starts the bench.
// The options, their parse and their help stay the bench's own (phylab-sim
// reads them the same way); this names them for the layers above.
#pragma once

#include "sim/bench/bench_options.h"

namespace phylab {

using SimBenchOptions = sim::BenchOptions;
using SimBenchOptionsResult = sim::BenchOptionsResult;
using sim::bench_option_specs;
using sim::bench_option_values;
using sim::bench_options_help;
using sim::parse_bench_options;

}  // namespace phylab
