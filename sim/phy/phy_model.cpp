// The model's core: construction, the public calls, time moving the state
// on, and the state the registers and the line derive from.  The register
// file, the link's resolution, the BIST and the cable diagnostics each have
// a file of their own (phy_registers, phy_link, phy_prbs, phy_cable_tests).
#include "sim/phy/phy_model.h"

#include "sim/phy/phy_register_map.h"

#include <algorithm>

namespace phylab::sim {

using namespace phy_registers;

// rng_ starts from a default PhyScenario's seed; set_scenario reseeds it from each scenario
// plugged in. now_ is taken from the clock before reset, so anything reset schedules is timed from
// the present, and running reset inside change() lets the latches and a link restart see it as a
// transition.
PhyModel::PhyModel(const SimClock& clock) : clock_(clock), rng_(PhyScenario{}.seed) {
  std::lock_guard lock(mutex_);
  now_ = clock_.now_ms();
  change([&] { reset(true); });
}

// ---------------------------------------------------------------------------
// Public access

uint16_t PhyModel::stored_bits(unsigned reg) { return reg < kRegs.size() ? kRegs[reg].writable : uint16_t{0}; }

uint16_t PhyModel::read(unsigned reg) {
  std::lock_guard lock(mutex_);
  // Events due up to the clock's present (a link coming up, a TDR ending) fire before the register
  // is read, so a poll sees them on time.
  advance();
  if (reg >= 32) return 0xFFFF;
  return read_direct(reg);
}

void PhyModel::write(unsigned reg, uint16_t value) {
  std::lock_guard lock(mutex_);
  advance();
  if (reg >= 32) return;
  // Wrapping the write in change() compares the link's set-up before and after, so a write that
  // alters it (for example BMCR speed or power-down) restarts bring-up.
  change([&] { write_direct(reg, value); });
}

PhyModel::LineState PhyModel::line_state() {
  std::lock_guard lock(mutex_);
  advance();
  LineState s;
  s.link_up = reported_link();
  s.traffic_returns = traffic_returns();
  // Powered down, speed stays 0 even with the line up; otherwise the line's mode wins and a
  // returning loop supplies its own.
  if (!powered_down()) {
    if (line_up_) {
      s.speed_mbps = line_.speed;
      s.full_duplex = line_.full;
    } else if (loop_returns()) {
      s.speed_mbps = loop_speed();
      s.full_duplex = loop_full();
    }
  }
  s.in_loopback = innermost_loop() != Loop::none;
  s.isolated = (regs_[kBmcr] & kBmcrIsolate) != 0;
  s.rmii = (regs_[kRcsr] & 0x0020) != 0;
  // The partner's drop and corrupt shares apply only when frames reach the partner's echo, never
  // when a near-end loop turns them round.
  if (s.traffic_returns && innermost_loop() == Loop::none) {
    s.echo_drop_share = scenario_.partner.echo_drop_share;
    s.echo_corrupt_share = scenario_.partner.echo_corrupt_share;
  }
  return s;
}

bool PhyModel::set_scenario(const PhyScenario& scenario, std::string* error) {
  // The check runs before the lock and before any state is touched, so a refused scenario leaves
  // the model exactly as it was.
  const std::string why = check_scenario(scenario);
  if (!why.empty()) {
    if (error) *error = why;
    return false;
  }
  std::lock_guard lock(mutex_);
  advance();
  change([&] {
    scenario_ = scenario;
    // Bumping scenario_gen_ changes LinkKey, so change() restarts bring-up against the new
    // scenario even when its link settings look the same.
    ++scenario_gen_;
    rng_.seed(scenario_.seed);
  });
  return true;
}

PhyScenario PhyModel::scenario() {
  std::lock_guard lock(mutex_);
  return scenario_;
}

void PhyModel::flap_link_now() {
  std::lock_guard lock(mutex_);
  advance();
  change([&] {
    // A link that is down is left alone; a drop from an up link sets the link-low latch and
    // MISR1's link-changed bit through change().
    if (line_up_) flap_link();
  });
}

void PhyModel::set_phy_address(unsigned address) {
  std::lock_guard lock(mutex_);
  // Only five bits are kept: 33 becomes 1.
  phy_address_ = address & 0x1F;
}

unsigned PhyModel::phy_address() {
  std::lock_guard lock(mutex_);
  return phy_address_;
}

// ---------------------------------------------------------------------------
// Time

void PhyModel::advance() {
  // max() keeps now_ from moving back if the clock reads earlier than the last step.
  const uint64_t now = std::max(now_, clock_.now_ms());
  for (;;) {
    uint64_t next = kNever;
    if (bringup_pending_) next = std::min(next, bringup_at_);
    if (prbs_lock_pending_) next = std::min(next, prbs_lock_at_);
    if (tdr_running_) next = std::min(next, tdr_done_at_);
    if (alcd_running_) next = std::min(next, alcd_done_at_);
    if (single_packet_) next = std::min(next, single_packet_end_);
    if (line_up_ && scenario_.link_flap_ms > 0) next = std::min(next, flap_at_);
    if (prbs_burst_pending_) next = std::min(next, prbs_burst_at_);
    // Events due exactly at the present fire; only strictly later ones wait.
    if (next > now) break;
    // Errors are counted up to the event under the state before it, then the event fires. With
    // bring-up due at 1000 and the clock at 1200, errors accrue to 1000, the link comes up,
    // flap_at_ is set from 1000, and the loop checks again.
    accumulate_errors(next);
    now_ = next;
    change([&] { fire_due_events(); });
  }
  accumulate_errors(now);
  now_ = now;
}

// Every change of state goes through here, so latches and interrupts see
// the before and after of it and the link restarts when its set-up changed.
template <class F>
void PhyModel::change(F&& mutate) {
  // Latches set by this very change are cleared as well when it asked for clearing, because the
  // clear follows note_transitions.
  const Observed before = observe();
  mutate();
  if (restart_requested_ || link_key() != key_) restart_bringup();
  restart_requested_ = false;
  note_transitions(before, observe());
  if (clear_latches_) {
    clear_latches_ = false;
    bmsr_link_low_ = false;
    page_received_ = false;
    misr1_status_ = misr2_status_ = 0;
    prbs_sync_loss_ = false;
  }
}

void PhyModel::fire_due_events() {
  if (bringup_pending_ && bringup_at_ <= now_) {
    bringup_pending_ = false;
    const Resolution& r = target_;
    // target_ was resolved when the bring-up started. Pages set ANLPAR and the page-received
    // latch; parallel detection sets ANLPAR without either.
    if (r.pages) {
      anlpar_ = r.anlpar;
      lp_an_able_ = r.lp_an_able;
      page_received_ = true;
      misr2_status_ |= kMisr2PageReceived;
      if (r.an_error) misr2_status_ |= kMisr2AnError;
    }
    if (r.parallel) anlpar_ = r.anlpar;
    an_complete_ = r.an_complete;
    if (r.link) {
      line_up_ = true;
      line_ = r;
      flap_at_ = now_ + scenario_.link_flap_ms;
    }
  }
  // flap_link resets line_up_, so a flap due at the same moment as the link coming up drops it at
  // once.
  if (line_up_ && scenario_.link_flap_ms > 0 && flap_at_ <= now_) flap_link();
  if (prbs_lock_pending_ && prbs_lock_at_ <= now_) {
    prbs_lock_pending_ = false;
    // Lock succeeds only if the stream still returns when the lock time comes.
    prbs_locked_ = prbs_path();
    prbs_burst_pending_ = prbs_locked_ && scenario_.prbs_burst_every_ms > 0;
    prbs_burst_at_ = now_ + scenario_.prbs_burst_every_ms;
  }
  if (prbs_burst_pending_ && prbs_burst_at_ <= now_) prbs_burst();
  if (tdr_running_ && tdr_done_at_ <= now_) {
    tdr_running_ = false;
    tdr_done_ = true;
    // Noise draws come from rng_, so a given scenario seed repeats the same TDR figures.
    tdr_results_ = tdr_registers_for(scenario_, tdr_pulses_, [this] { return normal(); });
  }
  if (alcd_running_ && alcd_done_at_ <= now_) {
    alcd_running_ = false;
    // The figures come from the receiver locked to a 100 Mb/s signal; with
    // that gone the measurement never finishes.
    if (line_up_ && line_.speed == 100) {
      // The noise is noise_m scaled by one standard normal draw: noise_m 2 with a draw of 0.5
      // measures the cable 1 m longer.
      const double noise = scenario_.noise_m > 0.0 ? scenario_.noise_m * normal() : 0.0;
      alcd_figures_ = alcd_figures_for_length(scenario_.cable_length_m + noise);
      alcd_done_ = true;
    }
  }
  if (single_packet_ && single_packet_end_ <= now_) single_packet_ = false;
}

// ---------------------------------------------------------------------------
// Derived state

bool PhyModel::powered_down() const {
  const uint16_t physcr = regs_[kPhyscr];
  // With power saving enabled, PHYSCR bits 13:12 equal to 1 mean power down; 2 and 3 select sleep
  // (see sleep_selected).
  const bool ps_power_down = (physcr & kPhyscrPsEnable) && ((physcr >> 12) & 0x3) == 0x1;
  return (regs_[kBmcr] & kBmcrPowerDown) || (physcr & kPhyscrPllOff) || ps_power_down;
}

bool PhyModel::sleep_selected() const {
  const uint16_t physcr = regs_[kPhyscr];
  return (physcr & kPhyscrPsEnable) && ((physcr >> 12) & 0x3) >= 0x2;
}

// The part sleeps only while nothing needs it: no signal on the line and no
// loopback running.
bool PhyModel::sleeping() const {
  return sleep_selected() && !powered_down() && !energy() && innermost_loop() == Loop::none;
}

bool PhyModel::energy() const {
  return scenario_.cable_present && !cable_faulty(scenario_) && scenario_.partner.present;
}

// Frames from the MAC meet the loops in this order; the first one set turns
// them round.
PhyModel::Loop PhyModel::innermost_loop() const {
  const uint16_t biscr = regs_[kBiscr];
  // The checks run in the order frames meet the loops, so with several bits set only the first
  // counts.
  if (regs_[kBmcr] & kBmcrLoopback) return Loop::mii;
  if (biscr & kBiscrPcsInput) return Loop::pcs_input;
  if (biscr & kBiscrPcsOutput) return Loop::pcs_output;
  if (biscr & kBiscrDigital) return Loop::digital;
  if (biscr & kBiscrAnalog) return Loop::analog;
  return Loop::none;
}

// A near-end loop keeps the transmitter off the line, except MII loopback
// with "Transmit in MII Loopback" set.
bool PhyModel::loop_blocks_line() const {
  const Loop loop = innermost_loop();
  if (loop == Loop::none) return false;
  const uint16_t biscr = regs_[kBiscr];
  const bool other_loops = biscr & (kBiscrPcsInput | kBiscrPcsOutput | kBiscrDigital | kBiscrAnalog);
  // Any other loop bit set alongside MII loopback still blocks the line, even with
  // transmit-in-MII-loopback on.
  return !(loop == Loop::mii && (biscr & kBiscrTxInMiiLoopback) && !other_loops);
}

bool PhyModel::loop_works(Loop loop, int speed) const {
  switch (loop) {
    case Loop::mii:
    case Loop::pcs_input:
      return true;
    case Loop::pcs_output:
    case Loop::digital:
      return speed == 100;  // these loops sit in the 100BASE-TX path only
    case Loop::analog: {
      // The analog loop closes only with its two companion fields set.
      const auto b8 = ext_.find(kExtAnalogB8);
      const auto b4 = ext_.find(kExtAnalogB4);
      // Both fields must read 3: bits 4:3 of one register and bits 11:10 of the other; a register
      // never written is absent from ext_ and keeps the loop open.
      return b8 != ext_.end() && b4 != ext_.end() && ((b8->second >> 3) & 0x3) == 0x3 &&
             ((b4->second >> 10) & 0x3) == 0x3;
    }
    case Loop::none:
      break;
  }
  return false;
}

int PhyModel::loop_speed() const {
  if (line_up_) return line_.speed;
  const uint16_t bmcr = regs_[kBmcr];
  if (!(bmcr & kBmcrAnEnable)) return (bmcr & kBmcrSpeed100) ? 100 : 10;
  // Negotiating without a line, the loop runs at 100 when ANAR advertises any 100 Mb/s mode, else
  // 10.
  return (regs_[kAnar] & (kAd100Full | kAd100Half)) ? 100 : 10;
}

bool PhyModel::loop_full() const {
  if (line_up_) return line_.full;
  const uint16_t bmcr = regs_[kBmcr];
  if (!(bmcr & kBmcrAnEnable)) return (bmcr & kBmcrFullDuplex) != 0;
  return true;
}

bool PhyModel::loop_returns() const {
  if (powered_down()) return false;
  const Loop loop = innermost_loop();
  return loop != Loop::none && loop_works(loop, loop_speed());
}

// Loops below the MII feed the receiver from the transmitter, so the part
// reports link; MII loopback leaves the line's own link status.
bool PhyModel::loop_reports_link() const { return innermost_loop() != Loop::mii && loop_returns(); }

bool PhyModel::reported_link() const { return !powered_down() && (line_up_ || loop_reports_link()); }

bool PhyModel::traffic_returns() const {
  if (powered_down() || (regs_[kBmcr] & kBmcrIsolate)) return false;
  if (innermost_loop() != Loop::none) return loop_returns();
  // The reverse bit stops the echoed stream from counting as returned traffic.
  return line_up_ && scenario_.partner.echo && !(regs_[kBiscr] & kBiscrReverse);
}

int PhyModel::data_speed() const {
  if (innermost_loop() != Loop::none) return loop_speed();
  return line_up_ ? line_.speed : 0;
}

bool PhyModel::interrupt_pending() const {
  if (!(regs_[kPhyscr] & kPhyscrIntEnable)) return false;
  // Status bits sit in the high byte and enables in the low byte of each MISR, so status is
  // shifted down to meet them: a status of 0x2000 gives 0x20, pending if enable 0x20 is set.
  return ((misr1_status_ >> 8) & regs_[kMisr1] & 0x3F) || ((misr2_status_ >> 8) & regs_[kMisr2] & 0x7F);
}

PhyModel::Observed PhyModel::observe() const {
  Observed o;
  o.link = reported_link();
  if (line_up_) {
    o.speed = line_.speed;
    o.full = line_.full;
    o.mdix = line_.mdix;
  } else if (o.link) {
    o.speed = loop_speed();
    o.full = loop_full();
    // A link from a loop reports the last MDI-X setting, so entering a loop raises no MDI-X
    // change.
    o.mdix = last_mdix_;
  }
  o.an_complete = an_complete_;
  o.sleeping = sleeping();
  o.prbs_path = prbs_path();
  return o;
}

void PhyModel::note_transitions(const Observed& before, const Observed& after) {
  if (before.link && !after.link) {
    bmsr_link_low_ = true;
    misr1_status_ |= kMisr1LinkChanged;
  }
  if (!before.link && after.link) {
    misr1_status_ |= kMisr1LinkChanged;
    // Speed and duplex changes compare with the last link that came up, not with the snapshot
    // before, which has no link; last_speed_ starts at 100.
    if (after.speed != last_speed_) misr1_status_ |= kMisr1SpeedChanged;
    if (after.full != last_full_) misr1_status_ |= kMisr1DuplexChanged;
    last_speed_ = after.speed;
    last_full_ = after.full;
  }
  if (after.link && after.mdix != last_mdix_) {
    misr2_status_ |= kMisr2MdixChanged;
    last_mdix_ = after.mdix;
  }
  if (!before.an_complete && after.an_complete) misr1_status_ |= kMisr1AnDone;
  if (before.sleeping != after.sleeping) misr2_status_ |= kMisr2Sleep;
  // A stream that starts returning is locked kPrbsLockMs later; losing it cancels the lock and
  // bursts, and latches sync loss only if lock had been held.
  if (!before.prbs_path && after.prbs_path) {
    prbs_lock_pending_ = true;
    prbs_lock_at_ = now_ + phy_timing::kPrbsLockMs;
  }
  if (before.prbs_path && !after.prbs_path) {
    prbs_lock_pending_ = false;
    prbs_burst_pending_ = false;
    if (prbs_locked_) {
      prbs_locked_ = false;
      prbs_sync_loss_ = true;
    }
  }
}

}  // namespace phylab::sim
