// A Session pointed at a freshly started in-process bench: the board on its
// pseudo-terminal, the simulated USB device, the chassis on a free loopback
// port, a data folder of its own, messages recorded.  The chassis set-up of
// the set-up window (slot 4, where the bench cables the DUT) runs unless
// asked not to.
//
// The bench and the program run on real time, or on one virtual time that
// only the program's waits move (BenchTime::virtual_time): a report's seconds
// of negotiation, PRBS and traffic then cost no real time, and both sides
// see the same milliseconds.  Serial and chassis exchanges still happen in
// real time; they take no virtual time, as if the bench answered at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "fakes.h"
#include "session/sim_session.h"
#include "temp_folder.h"
#include "wait_until.h"

namespace phylab::testing {

enum class BenchTime { real, virtual_time };

// The virtual time shared by the program's tick clock and the bench's clock.
class SharedVirtualTime {
 public:
  SharedVirtualTime();
  SharedVirtualTime(const SharedVirtualTime&) = delete;
  SharedVirtualTime& operator=(const SharedVirtualTime&) = delete;

  // The program's clock: each wait moves the time by its length (1 ms when
  // the waits are cancelled), running `on_events` first when events would
  // be processed.
  TickClock& program_clock();
  // A clock for the bench that reads the same time.
  std::unique_ptr<sim::SimClock> bench_clock() const;
  uint64_t now_ms() const { return ms_.load(); }
  void advance(uint64_t ms) { ms_ += ms; }

  std::function<void()> on_events;

 private:
  class ProgramClock;
  std::atomic<uint64_t> ms_{0};
  std::unique_ptr<ProgramClock> program_clock_;
};

class BenchSession {
 public:
  explicit BenchSession(sim::BenchOptions options = {}, bool set_up_chassis = true, BenchTime time = BenchTime::real);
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

  bool on_virtual_time() const { return virtual_time_ != nullptr; }

  // Waits up to `limit_ms` for the DUT to report link (BMSR and PHYSTS link
  // status; auto-negotiation takes about 1.5 s of bench time): real time, or
  // on virtual time the bench's time moved in short steps.
  // Reads the model, so the session's chassis calls and traces are untouched.
  bool wait_for_link(int limit_ms = 5000);
  // The window's event pump: the session's waits sleep as the program's
  // would (on virtual time, they move the time), and each round of pending
  // events runs `on_events` when given.
  void pump_events_by_sleeping(std::function<void()> on_events = {});

  RecordingMessages messages;

 private:
  TempFolder folder_;  // made first, removed last
  std::unique_ptr<SharedVirtualTime> virtual_time_;  // null on real time; outlives the bench and the session
  std::unique_ptr<SimBench> sim_;
  std::unique_ptr<Session> session_;
  std::string error_;
};

}  // namespace phylab::testing
