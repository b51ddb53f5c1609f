// Runs the bring-up report: saves the PHY's writable registers, runs each
// chosen section through the pages' own operations in an order that keeps
// the link-disturbing tests last, judges each, and puts the registers back,
// also when it is stopped.
//
// Waits go through the tick clock with window events let through, so the
// window stays live and a stop request (Cancel, Ctrl-C) is seen within a
// tenth of a second.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <string>

#include "report/report_limits.h"
#include "report/report_model.h"

namespace phylab {
class RegisterAccess;
class RegisterImage;
class SmbChassis;
class BoardPrimitives;
class TickClock;
class SmbControlLog;
struct PhySelections;
}  // namespace phylab

namespace phylab::report {

// What the report works through; all outlive the run.
struct ReportDevices {
  RegisterAccess& phy;  // the chassis MII path at the PHY's MII address
  RegisterImage& image;
  SmbChassis& chassis;
  BoardPrimitives& board;
  const PhySelections& selections;
  TickClock& clock;
  // The chassis call log, to name a chassis call that failed; may be null.
  SmbControlLog* call_log = nullptr;
};

inline constexpr int kDefaultPrbsSeconds = 2;
inline constexpr int kDefaultFrames = 1000;

// Which way the traffic burst's frames come back: auto takes the partner's
// echo when the link is up as the section starts, else the PHY's PCS input
// loopback.  The path is chosen before the burst and stated; a path that
// returns nothing fails.
enum class TrafficPath { automatic, echo, loopback };
const char* traffic_path_name(TrafficPath path);  // "auto", "echo", "loopback"
std::optional<TrafficPath> traffic_path_by_name(std::string_view name);

struct ReportOptions {
  SectionSelection sections = SectionSelection::all();
  Limits limits;
  int prbs_seconds = kDefaultPrbsSeconds;
  int frames = kDefaultFrames;
  TrafficPath traffic_path = TrafficPath::automatic;
  std::string connection;  // how the PHY was reached, for the report's head
  ReportHead head;         // the rest of the head; head.connection defaults to `connection`
};

struct ReportProgress {
  int step = 0;   // steps done
  int steps = 1;  // steps in all
  std::string doing;  // what runs now ("PRBS in Analog loopback")
};

class ReportRunner {
 public:
  ReportRunner(ReportDevices devices, ReportOptions options);

  // Called before each step and once at the end (step == steps).
  std::function<void(const ReportProgress&)> on_progress;
  // A stop comes through the devices' clock's stop token, looked at during
  // waits and between steps: a request since the token was last cleared
  // stops the report, which then puts the registers back and returns what it
  // has; a second one skips the waits that are left (the link's return after
  // the restore), and the registers still go back.  The caller clears the
  // token before the run.
  //
  // A caller with a stop of its own besides the token (a pending
  // KeyboardInterrupt) answers these too, polled at the same places.
  std::function<bool()> stop_requested;
  std::function<bool()> skip_waits_requested;

  Report run();

 private:
  struct Impl;
  ReportDevices devices_;
  ReportOptions options_;
};

}  // namespace phylab::report
