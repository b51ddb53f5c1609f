// A Session pointed at a freshly started in-process bench: the board on its
// pseudo-terminal, the simulated USB device, the chassis on a free loopback
// port, a data folder of its own, messages recorded.  The chassis set-up of
// the set-up window (slot 4, where the bench cables the DUT) runs unless
// asked not to.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "fakes.h"
#include "session/sim_session.h"
#include "temp_folder.h"
#include "wait_until.h"

namespace phylab::testing {

class BenchSession {
 public:
  explicit BenchSession(sim::BenchOptions options = {}, bool set_up_chassis = true);
  ~BenchSession();
  BenchSession(const BenchSession&) = delete;
  BenchSession& operator=(const BenchSession&) = delete;

  // False, with a reason, when the bench or the chassis set-up failed.
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  Session& session() { return *session_; }
  sim::Bench& bench() { return *sim_->bench; }
  SimBench& sim() { return *sim_; }
  const std::filesystem::path& folder() const { return folder_.path(); }

  // Waits up to `limit_ms` of real time for the DUT to report link (BMSR and
  // PHYSTS link status; auto-negotiation takes about 1.5 s of bench time).
  // Reads the model, so the session's chassis calls and traces are untouched.
  bool wait_for_link(int limit_ms = 5000);
  // The window's event pump: the session's waits sleep as the program's
  // would, and each round of pending events runs `on_events` when given.
  void pump_events_by_sleeping(std::function<void()> on_events = {});

  RecordingMessages messages;

 private:
  TempFolder folder_;  // made first, removed last
  std::unique_ptr<SimBench> sim_;
  std::unique_ptr<Session> session_;
  std::string error_;
};

}  // namespace phylab::testing
