// The link watch of the report: BMSR's latched-low link bit looked at
// between the sections.  The report runner's own.
#pragma once

#include <algorithm>
#include <optional>
#include <vector>

#include "pages/link_status.h"
#include "registers/register_access.h"

namespace phylab::report {

// Watches BMSR's latched-low link bit: a drop between two looks is never
// missed, and each outage counts once.
class LinkWatch {
 public:
  void start(RegisterAccess& phy, double now_s) {
    active_ = true;
    up_ = link_held_since_last_look(phy).value_or(false);
    started_s_ = now_s;
  }
  void stop() { active_ = false; }
  bool active() const { return active_; }
  void look(RegisterAccess& phy, double now_s) {
    if (!active_) return;
    const std::optional<bool> held = link_held_since_last_look(phy);
    if (!held) return;
    if (!*held && up_) drops_.push_back(now_s);
    up_ = *held;
    last_s_ = now_s;
  }
  const std::vector<double>& drops() const { return drops_; }
  double watched_s() const { return std::max(0.0, last_s_ - started_s_); }
  double started_s() const { return started_s_; }

 private:
  bool active_ = false;
  bool up_ = false;
  double started_s_ = 0.0;
  double last_s_ = 0.0;
  std::vector<double> drops_;
};

}  // namespace phylab::report
