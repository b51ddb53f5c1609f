// A bench started from its options as a command line gives them, a session
// linked to its chassis (slot 4, where the DUT is cabled), and the pages'
// logic on that session: what a bench engineer would see in the program.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench_session.h"
#include "pages/cable_tests.h"

namespace phylab::testing {

class ScenarioRig {
 public:
  // `args` are bench options (e.g. {"--fault", "open", "--fault-pair", "a"});
  // options that do not parse fail the test that made the rig.
  explicit ScenarioRig(const std::vector<std::string>& args);
  ~ScenarioRig();

  bool ok() const { return bench_ && bench_->ok(); }
  Session& session() { return bench_->session(); }
  sim::Bench& bench() { return bench_->bench(); }
  RegisterAccess& phy() { return session().register_access(); }
  CableDiagnostics& cable() { return *cable_; }

  // A register of the DUT through the chassis, as the pages read it.
  uint16_t read(int reg);
  // Waits up to `limit_ms` of real time for the DUT to report link.
  bool wait_for_link(int limit_ms = 5000);
  // Lets `ms` of real time pass.
  static void wait_ms(int ms);

 private:
  std::unique_ptr<BenchSession> bench_;
  std::unique_ptr<CableDiagnostics> cable_;
};

// The TDR result of one channel as the CD page shows it: the first row's
// distance text and the messages about that channel.
struct ChannelReading {
  std::string distance;  // "terminated", or whole metres
  std::vector<std::string> messages;
};
ChannelReading channel_reading(const CdState& view, int channel);

}  // namespace phylab::testing
