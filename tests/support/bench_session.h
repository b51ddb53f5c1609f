// A Session pointed at a freshly started in-process bench: the board on its
// pseudo-terminal, the simulated USB device, the chassis on a free loopback
// port, a data folder of its own, messages recorded.  The chassis set-up of
// the set-up window (slot 4, where the bench cables the DUT) runs unless
// asked not to.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "fakes.h"
#include "session/sim_session.h"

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
  const std::filesystem::path& folder() const { return folder_; }

  RecordingMessages messages;

 private:
  std::unique_ptr<SimBench> sim_;
  std::unique_ptr<Session> session_;
  std::filesystem::path folder_;
  std::string error_;
};

}  // namespace phylab::testing
