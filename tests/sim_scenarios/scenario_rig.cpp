/*
 * Starts a bench session from command-line style options. It pumps its events, then builds the
 * cable diagnostics over the session's chassis, board and selections. read() goes through the
 * chassis MII access at the selected address, and channel_reading() pulls one channel's result out
 * of a CD page view.
 */
#include "scenario_rig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "bench_option_rows.h"

namespace phylab::testing {

ScenarioRig::ScenarioRig(const std::vector<std::string>& args) {
  const std::optional<sim::BenchOptions> options = accepted_bench_options(args);
  // When the options are rejected, bench_ stays null, so ok() reports false and no diagnostics are
  // built.
  if (!options) return;
  bench_ = std::make_unique<BenchSession>(*options);
  if (!bench_->ok()) {
    ADD_FAILURE() << bench_->error();
    return;
  }
  bench_->pump_events_by_sleeping();
  cable_ = std::make_unique<CableDiagnostics>(session().chassis(), session().board(), session().selections());
}

// Releases the diagnostics before the session they were built on.
ScenarioRig::~ScenarioRig() { cable_.reset(); }

uint16_t ScenarioRig::read(int reg) {
  return static_cast<uint16_t>(session().chassis().smb_read_mii(session().selections().smartbits_mii_address, reg));
}

bool ScenarioRig::wait_for_link(int limit_ms) { return bench_->wait_for_link(limit_ms); }

void ScenarioRig::wait_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

ChannelReading channel_reading(const CdState& view, int channel) {
  ChannelReading reading;
  if (!view.tdr) return reading;
  // Rows come five to a channel, so channel 1 starts at row 5.
  const TdrRow& first = view.tdr->rows[static_cast<size_t>(channel) * 5];
  reading.distance = first.terminated ? "terminated" : std::to_string(tdr_distance_m(first.raw_distance));
  // A raw distance of zero on a row that is not terminated is shown as "0" rather than converted.
  if (!first.terminated && first.raw_distance == 0) reading.distance = "0";
  const std::string name = channel == 0 ? "channel A" : "channel B";
  for (const std::string& line : view.tdr->messages) {
    // Keeps the lines that start with the channel's name or that name it after "--> ".
    if (line.rfind(name, 0) == 0 || line.find("--> " + name) != std::string::npos) reading.messages.push_back(line);
  }
  return reading;
}

}  // namespace phylab::testing
