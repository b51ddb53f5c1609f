#include "sim/phy/phy_model.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace phylab::sim {

namespace {

enum : unsigned {
  kBmcr = 0x00,
  kBmsr = 0x01,
  kPhyIdr1 = 0x02,
  kPhyIdr2 = 0x03,
  kAnar = 0x04,
  kAnlpar = 0x05,
  kAner = 0x06,
  kAnnptr = 0x07,
  kSwscr1 = 0x09,
  kSwscr2 = 0x0A,
  kSwscr3 = 0x0B,
  kRegcr = 0x0D,
  kAddar = 0x0E,
  kPhysts = 0x10,
  kPhyscr = 0x11,
  kMisr1 = 0x12,
  kMisr2 = 0x13,
  kBiscr = 0x16,
  kRcsr = 0x17,
  kLedcr = 0x18,
  kPhycr = 0x19,
  k10btscr = 0x1A,
  kBicsr1 = 0x1B,
  kBicsr2 = 0x1C,
  kCdcr = 0x1E,
  kPhyrcr = 0x1F,
};

// BMCR
constexpr uint16_t kBmcrReset = 0x8000;
constexpr uint16_t kBmcrLoopback = 0x4000;
constexpr uint16_t kBmcrSpeed100 = 0x2000;
constexpr uint16_t kBmcrAnEnable = 0x1000;
constexpr uint16_t kBmcrPowerDown = 0x0800;
constexpr uint16_t kBmcrIsolate = 0x0400;
constexpr uint16_t kBmcrRestartAn = 0x0200;
constexpr uint16_t kBmcrFullDuplex = 0x0100;

// ANAR / ANLPAR technology bits
constexpr uint16_t kAd100Full = 0x0100;
constexpr uint16_t kAd100Half = 0x0080;
constexpr uint16_t kAd10Full = 0x0040;
constexpr uint16_t kAd10Half = 0x0020;
constexpr uint16_t kAdPause = 0x0400;
constexpr uint16_t kAdAsymPause = 0x0800;
constexpr uint16_t kAdAck = 0x4000;
constexpr uint16_t kSelector8023 = 0x0001;

// BISCR
constexpr uint16_t kBiscrCountMode = 0x4000;
constexpr uint16_t kBiscrPrbsPackets = 0x2000;
constexpr uint16_t kBiscrGenerate = 0x1000;
constexpr uint16_t kBiscrTxInMiiLoopback = 0x0040;
constexpr uint16_t kBiscrReverse = 0x0010;
constexpr uint16_t kBiscrAnalog = 0x0008;
constexpr uint16_t kBiscrDigital = 0x0004;
constexpr uint16_t kBiscrPcsOutput = 0x0002;
constexpr uint16_t kBiscrPcsInput = 0x0001;

// PHYSCR
constexpr uint16_t kPhyscrPllOff = 0x8000;
constexpr uint16_t kPhyscrPsEnable = 0x4000;
constexpr uint16_t kPhyscrIntEnable = 0x0002;

// MISR1 / MISR2 status bits
constexpr uint16_t kMisr1LinkChanged = 0x2000;
constexpr uint16_t kMisr1SpeedChanged = 0x1000;
constexpr uint16_t kMisr1DuplexChanged = 0x0800;
constexpr uint16_t kMisr1AnDone = 0x0400;
constexpr uint16_t kMisr2AnError = 0x4000;
constexpr uint16_t kMisr2PageReceived = 0x2000;
constexpr uint16_t kMisr2MdixChanged = 0x0800;
constexpr uint16_t kMisr2Sleep = 0x0400;

// Extended registers with a meaning of their own.
constexpr uint16_t kExtPacketLength = 0x007B;
constexpr uint16_t kExtAnalogB4 = 0x00B4;
constexpr uint16_t kExtAnalogB8 = 0x00B8;
constexpr uint16_t kExtAlcd = 0x0155;
constexpr uint16_t kExtTdrAveraging = 0x0170;
constexpr uint16_t kExtTdrFirst = 0x0180;
constexpr uint16_t kExtTdrLast = 0x018A;
constexpr uint16_t kExtAlcdGain = 0x0215;
constexpr uint16_t kExtAlcdFigure = 0x021D;
constexpr uint16_t kExtAlcdKept = 0xE00F;  // 0x155 bits kept as written
constexpr unsigned kVendorDevad = 0x1F;

// Per register: the value after reset, the bits a write changes, and
// read-only bits that always read the same.
struct RegLayout {
  uint16_t reset;
  uint16_t writable;
  uint16_t fixed;
};

constexpr std::array<RegLayout, 32> kRegs = {{
    {0x3100, 0x7D80, 0x0000},  // 00 BMCR (reset and restart handled apart)
    {0x0000, 0x0000, 0x7949},  // 01 BMSR
    {0x0000, 0x0000, kPhyId1},  // 02 PHYIDR1
    {0x0000, 0x0000, kPhyId2},  // 03 PHYIDR2
    {0x01E1, 0xBFFF, 0x0000},  // 04 ANAR
    {0x0000, 0x0000, 0x0000},  // 05 ANLPAR
    {0x0000, 0x0000, 0x0004},  // 06 ANER: local device next-page able
    {0x2001, 0xB7FF, 0x0000},  // 07 ANNPTR
    {0x0000, 0x0000, 0x0000},  // 08 ANLNPTR
    {0x7800, 0xFFFF, 0x0000},  // 09 SWSCR1: auto MDI-X, auto-negotiation, all abilities
    {0x0000, 0xFFFF, 0x0000},  // 0A SWSCR2
    {0x0000, 0x03FF, 0x0000},  // 0B SWSCR3
    {0x0000, 0x0000, 0x0000},  // 0C reserved
    {0x0000, 0xC01F, 0x0000},  // 0D REGCR
    {0x0000, 0x0000, 0x0000},  // 0E ADDAR (handled apart)
    {0x0000, 0x0000, 0x0000},  // 0F reserved
    {0x0000, 0x0000, 0x0000},  // 10 PHYSTS
    {0x0108, 0xFFFF, 0x0000},  // 11 PHYSCR
    {0x0000, 0x003F, 0x0000},  // 12 MISR1
    {0x0000, 0x00FF, 0x0000},  // 13 MISR2
    {0x0000, 0x0000, 0x0000},  // 14 FCSCR
    {0x0000, 0x0000, 0x0000},  // 15 RECR
    {0x0000, 0x705F, 0x0000},  // 16 BISCR
    {0x0000, 0x0030, 0x0001},  // 17 RCSR: elasticity buffer 01
    {0x0400, 0x07DF, 0x0000},  // 18 LEDCR
    {0x8000, 0xC0C0, 0x0000},  // 19 PHYCR
    {0x0000, 0x3E01, 0x0000},  // 1A 10BTSCR
    {0x007D, 0x00FF, 0x0000},  // 1B BICSR1
    {0x05EE, 0x07FF, 0x0000},  // 1C BICSR2
    {0x0000, 0x0000, 0x0000},  // 1D reserved
    {0x0000, 0x0000, 0x0000},  // 1E CDCR (handled apart)
    {0x0000, 0x0000, 0x0000},  // 1F PHYRCR (self-clearing)
}};

constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

uint16_t bit_if(bool on, uint16_t mask) { return on ? mask : 0; }

// Data bytes a second's worth of line carries, per millisecond.
double bytes_per_ms(int speed_mbps) { return speed_mbps == 100 ? 12500.0 : 1250.0; }

}  // namespace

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
  advance();
  if (reg >= 32) return 0xFFFF;
  return read_direct(reg);
}

void PhyModel::write(unsigned reg, uint16_t value) {
  std::lock_guard lock(mutex_);
  advance();
  if (reg >= 32) return;
  change([&] { write_direct(reg, value); });
}

PhyModel::LineState PhyModel::line_state() {
  std::lock_guard lock(mutex_);
  advance();
  LineState s;
  s.link_up = reported_link();
  s.traffic_returns = traffic_returns();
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
  if (s.traffic_returns && innermost_loop() == Loop::none) {
    s.echo_drop_share = scenario_.partner.echo_drop_share;
    s.echo_corrupt_share = scenario_.partner.echo_corrupt_share;
  }
  return s;
}

bool PhyModel::set_scenario(const PhyScenario& scenario, std::string* error) {
  const std::string why = check_scenario(scenario);
  if (!why.empty()) {
    if (error) *error = why;
    return false;
  }
  std::lock_guard lock(mutex_);
  advance();
  change([&] {
    scenario_ = scenario;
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
    if (line_up_) flap_link();
  });
}

void PhyModel::set_phy_address(unsigned address) {
  std::lock_guard lock(mutex_);
  phy_address_ = address & 0x1F;
}

unsigned PhyModel::phy_address() {
  std::lock_guard lock(mutex_);
  return phy_address_;
}

// ---------------------------------------------------------------------------
// Time

void PhyModel::advance() {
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
    if (next > now) break;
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
  if (line_up_ && scenario_.link_flap_ms > 0 && flap_at_ <= now_) flap_link();
  if (prbs_lock_pending_ && prbs_lock_at_ <= now_) {
    prbs_lock_pending_ = false;
    prbs_locked_ = prbs_path();
    prbs_burst_pending_ = prbs_locked_ && scenario_.prbs_burst_every_ms > 0;
    prbs_burst_at_ = now_ + scenario_.prbs_burst_every_ms;
  }
  if (prbs_burst_pending_ && prbs_burst_at_ <= now_) prbs_burst();
  if (tdr_running_ && tdr_done_at_ <= now_) {
    tdr_running_ = false;
    tdr_done_ = true;
    tdr_results_ = tdr_registers_for(scenario_, tdr_pulses_, [this] { return normal(); });
  }
  if (alcd_running_ && alcd_done_at_ <= now_) {
    alcd_running_ = false;
    // The figures come from the receiver locked to a 100 Mb/s signal; with
    // that gone the measurement never finishes.
    if (line_up_ && line_.speed == 100) {
      const double noise = scenario_.noise_m > 0.0 ? scenario_.noise_m * normal() : 0.0;
      alcd_figures_ = alcd_figures_for_length(scenario_.cable_length_m + noise);
      alcd_done_ = true;
    }
  }
  if (single_packet_ && single_packet_end_ <= now_) single_packet_ = false;
}

void PhyModel::accumulate_errors(uint64_t until) {
  if (until <= now_ || !prbs_locked_) return;
  const unsigned len = packet_length();
  const unsigned gap = regs_[kBicsr1] & 0xFF;
  const double bytes = bytes_per_ms(data_speed()) * static_cast<double>(until - now_) * len / (len + gap);
  error_carry_ += bytes * scenario_.prbs_errors_per_million_bytes / 1e6;
  const double whole = std::floor(error_carry_);
  error_carry_ -= whole;
  count_errors(whole);
}

void PhyModel::count_errors(double whole) {
  if (whole <= 0.0) return;
  if (regs_[kBiscr] & kBiscrCountMode) {
    // Continuous count: the 8-bit counter wraps.
    bist_errors_ = static_cast<unsigned>((bist_errors_ + static_cast<uint64_t>(std::fmod(whole, 256.0))) & 0xFF);
  } else {
    // Single count: it stops at its top.
    bist_errors_ = static_cast<unsigned>(std::min(255.0, bist_errors_ + whole));
  }
}

// ---------------------------------------------------------------------------
// Derived state

bool PhyModel::powered_down() const {
  const uint16_t physcr = regs_[kPhyscr];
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
  return line_up_ && scenario_.partner.echo && !(regs_[kBiscr] & kBiscrReverse);
}

bool PhyModel::generating() const {
  if (powered_down()) return false;
  const uint16_t biscr = regs_[kBiscr];
  return ((biscr & kBiscrGenerate) && (biscr & kBiscrPrbsPackets)) || single_packet_;
}

bool PhyModel::prbs_path() const {
  const uint16_t biscr = regs_[kBiscr];
  if (!(biscr & kBiscrGenerate) || !(biscr & kBiscrPrbsPackets) || packet_length() == 0 || powered_down())
    return false;
  if (scenario_.prbs_errors_per_million_bytes >= kPrbsMaxLockablePerMillion) return false;
  if (innermost_loop() != Loop::none) return loop_returns();
  return line_up_ && scenario_.partner.echo && !(biscr & kBiscrReverse);
}

int PhyModel::data_speed() const {
  if (innermost_loop() != Loop::none) return loop_speed();
  return line_up_ ? line_.speed : 0;
}

unsigned PhyModel::packet_length() const { return regs_[kBicsr2] & 0x7FF; }

bool PhyModel::interrupt_pending() const {
  if (!(regs_[kPhyscr] & kPhyscrIntEnable)) return false;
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

// ---------------------------------------------------------------------------
// Link

PhyModel::LinkKey PhyModel::link_key() const {
  LinkKey k;
  const uint16_t bmcr = regs_[kBmcr];
  k.blocked = powered_down() || loop_blocks_line() || tdr_running_;
  k.an = (bmcr & kBmcrAnEnable) != 0;
  if (!k.an) {
    k.speed100 = (bmcr & kBmcrSpeed100) != 0;
    k.full = (bmcr & kBmcrFullDuplex) != 0;
  }
  const uint16_t phycr = regs_[kPhycr];
  k.mdix_cfg = (phycr & 0x8000) ? 2 : ((phycr & 0x4000) ? 1 : 0);
  k.scenario_gen = scenario_gen_;
  return k;
}

void PhyModel::restart_bringup(uint64_t dead_ms) {
  line_up_ = false;
  an_complete_ = false;
  anlpar_ = 0;
  lp_an_able_ = false;
  adv_in_use_ = regs_[kAnar];
  key_ = link_key();
  target_ = resolve();
  bringup_pending_ = target_.reachable;
  bringup_at_ = now_ + dead_ms + target_.settle_ms;
}

// The link drops as if the cable went dead for a moment, and negotiates
// again once it is back.
void PhyModel::flap_link() { restart_bringup(phy_timing::kFlapDeadMs); }

// A burst of byte errors hits the checked stream; a long one knocks the
// checker out of lock until it finds the sequence again.
void PhyModel::prbs_burst() {
  prbs_burst_pending_ = false;
  if (!prbs_locked_) return;
  count_errors(scenario_.prbs_burst_errors);
  if (scenario_.prbs_burst_errors >= kPrbsSyncLossBurst) {
    prbs_locked_ = false;
    prbs_sync_loss_ = true;
    prbs_lock_pending_ = true;
    prbs_lock_at_ = now_ + phy_timing::kPrbsLockMs;
    return;
  }
  prbs_burst_pending_ = true;
  prbs_burst_at_ = now_ + scenario_.prbs_burst_every_ms;
}

double PhyModel::normal() { return std::normal_distribution<double>(0.0, 1.0)(rng_); }

PhyModel::Resolution PhyModel::resolve() const {
  Resolution r;
  if (link_key().blocked || !energy()) return r;
  const PhyScenario& s = scenario_;
  const LinkPartner& p = s.partner;
  if (s.cable_length_m > kMax10BaseTMetres) return r;  // nothing gets through

  // Transmit must meet receive: our MDI-X, the cable's crossing and the
  // partner's MDI-X must add up to one crossing.
  const uint16_t phycr = regs_[kPhycr];
  const bool our_auto = phycr & 0x8000;
  const int cable = s.crossover_cable ? 1 : 0;
  bool mdix = false;
  if (p.mdi == MdiWiring::auto_mdix) {
    mdix = our_auto ? false : (phycr & 0x4000) != 0;
  } else {
    const int theirs = p.mdi == MdiWiring::mdix ? 1 : 0;
    if (our_auto) {
      mdix = (1 ^ cable ^ theirs) != 0;
    } else {
      mdix = (phycr & 0x4000) != 0;
      if (((mdix ? 1 : 0) ^ cable ^ theirs) != 1) return r;
    }
  }
  r.mdix = mdix;

  const uint16_t bmcr = regs_[kBmcr];
  const uint16_t adv = adv_in_use_;
  if (bmcr & kBmcrAnEnable) {
    if (p.autoneg) {
      const uint16_t lp = static_cast<uint16_t>(
          bit_if(p.adv_100_full, kAd100Full) | bit_if(p.adv_100_half, kAd100Half) |
          bit_if(p.adv_10_full, kAd10Full) | bit_if(p.adv_10_half, kAd10Half) | bit_if(p.pause, kAdPause) |
          bit_if(p.asym_pause, kAdAsymPause) | kAdAck | kSelector8023);
      r.reachable = r.pages = r.lp_an_able = true;
      r.anlpar = lp;
      r.settle_ms = s.autoneg_ms;
      const uint16_t common = adv & lp;
      if (common & kAd100Full) {
        r.speed = 100, r.full = true;
      } else if (common & kAd100Half) {
        r.speed = 100, r.full = false;
      } else if (common & kAd10Full) {
        r.speed = 10, r.full = true;
      } else if (common & kAd10Half) {
        r.speed = 10, r.full = false;
      } else {
        r.an_error = true;  // nothing in common: no link
        return r;
      }
      r.link = r.an_complete = true;
      if (s.marginal_cable && r.speed == 100) {
        // The 100 Mb/s link fails on this cable; after a second negotiation
        // the PHY settles for the best 10 Mb/s mode both advertise.
        r.settle_ms = 2 * s.autoneg_ms;
        if (common & kAd10Full) {
          r.speed = 10, r.full = true;
        } else if (common & kAd10Half) {
          r.speed = 10, r.full = false;
        } else {
          r.link = false;
          return r;
        }
      }
      if (p.ignores_advertisement) {
        // The partner runs its own best mode: at another speed nothing
        // links; at another duplex the link comes up mismatched.
        const int theirs = (p.adv_100_full || p.adv_100_half) && !s.marginal_cable ? 100 : 10;
        if (theirs != r.speed) {
          r.link = false;
          return r;
        }
      }
      if (r.full) {
        const bool lpause = adv & kAdPause, lasym = adv & kAdAsymPause;
        const bool ppause = lp & kAdPause, pasym = lp & kAdAsymPause;
        if (lpause && ppause) {
          r.pause_rx = r.pause_tx = true;
        } else if (!lpause && lasym && ppause && pasym) {
          r.pause_tx = true;
        } else if (lpause && lasym && !ppause && pasym) {
          r.pause_rx = true;
        }
      }
    } else {
      // Parallel detection of a forced partner: half duplex, whatever it runs.
      const int sp = p.forced_speed_mbps;
      const bool able = sp == 100 ? (adv & (kAd100Full | kAd100Half)) : (adv & (kAd10Full | kAd10Half));
      if (!able) return r;
      r.reachable = r.parallel = r.link = r.an_complete = true;
      r.speed = sp;
      r.full = false;
      r.anlpar = sp == 100 ? kAd100Half : kAd10Half;
      r.settle_ms = phy_timing::kParallelDetectMs;
    }
  } else {
    const int sp = (bmcr & kBmcrSpeed100) ? 100 : 10;
    if (p.autoneg) {
      // The partner parallel-detects us if it can run our speed at all.
      const bool able = sp == 100 ? (p.adv_100_full || p.adv_100_half) : (p.adv_10_full || p.adv_10_half);
      if (!able) return r;
      r.settle_ms = phy_timing::kParallelDetectMs;
    } else {
      if (p.forced_speed_mbps != sp) return r;
      r.settle_ms = phy_timing::kForcedLinkMs;
    }
    r.reachable = r.link = true;
    r.speed = sp;
    r.full = (bmcr & kBmcrFullDuplex) != 0;
  }
  if (r.link && r.speed == 100 && s.marginal_cable) {
    // A forced 100 Mb/s link on a marginal cable never comes up.
    r.link = r.an_complete = false;
    r.reachable = r.pages;
  }
  if (r.link && r.speed == 100 && s.cable_length_m > kMax100BaseTxMetres) {
    // The 100 Mb/s receiver cannot equalise so long a cable.
    r.link = r.an_complete = false;
    r.reachable = r.pages;
  }
  return r;
}

// ---------------------------------------------------------------------------
// Reset, cable tests

// A reset puts every register back.  `restrap` (power-on and PHYRCR reset)
// also reloads the strap registers SWSCR1-3; a BMCR reset keeps them, and
// BMCR, ANAR and PHYCR follow what they hold.
void PhyModel::reset(bool restrap) {
  const uint16_t s1 = regs_[kSwscr1], s2 = regs_[kSwscr2], s3 = regs_[kSwscr3];
  for (unsigned r = 0; r < 32; ++r) regs_[r] = kRegs[r].reset & kRegs[r].writable;
  if (!restrap) {
    regs_[kSwscr1] = s1;
    regs_[kSwscr2] = s2;
    regs_[kSwscr3] = s3;
  }
  const uint16_t strap = regs_[kSwscr1];
  const unsigned an_sel = (strap >> 11) & 0x3;
  if (strap & 0x2000) {
    static constexpr uint16_t kAdvertised[4] = {0x0061, 0x0181, 0x00A1, 0x01E1};
    regs_[kBmcr] = kBmcrSpeed100 | kBmcrAnEnable | kBmcrFullDuplex;
    regs_[kAnar] = kAdvertised[an_sel];
  } else {
    static constexpr uint16_t kForced[4] = {0x0000, kBmcrFullDuplex, kBmcrSpeed100,
                                            kBmcrSpeed100 | kBmcrFullDuplex};
    regs_[kBmcr] = kForced[an_sel];
  }
  regs_[kPhycr] = (strap & 0x4000) ? 0x8000 : 0x0000;

  ext_.clear();
  ext_address_ = 0;
  an_complete_ = false;
  anlpar_ = 0;
  lp_an_able_ = false;
  prbs_lock_pending_ = prbs_locked_ = false;
  prbs_burst_pending_ = false;
  bist_errors_ = 0;
  bist_latched_ = 0;
  error_carry_ = 0.0;
  single_packet_ = false;
  tdr_running_ = tdr_done_ = tdr_fail_ = false;
  tdr_results_ = {};
  alcd_control_ = 0;
  alcd_running_ = alcd_done_ = false;
  alcd_figures_ = {};
  restart_requested_ = true;
  clear_latches_ = true;
}

void PhyModel::start_tdr() {
  if (tdr_running_) return;
  tdr_done_ = tdr_fail_ = false;
  tdr_results_ = {};
  if (powered_down()) {
    // The pulse generator has no power: the test ends at once and fails.
    tdr_done_ = tdr_fail_ = true;
    return;
  }
  unsigned pulses = 1;
  if (const auto it = ext_.find(kExtTdrAveraging); it != ext_.end()) pulses = std::max(1u, (it->second >> 8) & 0xFu);
  tdr_pulses_ = pulses;
  tdr_running_ = true;
  tdr_done_at_ = now_ + phy_timing::kTdrBaseMs + pulses * phy_timing::kTdrPerPulseMs;
}

void PhyModel::start_alcd() {
  alcd_done_ = false;
  alcd_figures_ = {};
  // Without a 100 Mb/s signal to measure the engine never finishes.
  alcd_running_ = line_up_ && line_.speed == 100 && !powered_down();
  alcd_done_at_ = now_ + phy_timing::kAlcdMs;
}

// ---------------------------------------------------------------------------
// Registers

uint16_t PhyModel::read_direct(unsigned reg) {
  const RegLayout& layout = kRegs[reg];
  const uint16_t stored = static_cast<uint16_t>((regs_[reg] & layout.writable) | layout.fixed);
  const bool link = reported_link();
  switch (reg) {
    case kBmsr: {
      // Link status latches low until read.
      const bool shown = link && !bmsr_link_low_;
      bmsr_link_low_ = false;
      const bool an_done = an_complete_ && (regs_[kBmcr] & kBmcrAnEnable);
      return static_cast<uint16_t>(stored | bit_if(an_done, 0x0020) | bit_if(shown, 0x0004));
    }
    case kAnlpar:
      return anlpar_;
    case kAner: {
      const bool page = page_received_;
      page_received_ = false;
      return static_cast<uint16_t>(stored | bit_if(page, 0x0002) | bit_if(lp_an_able_, 0x0001));
    }
    case kAddar:
      return read_data_port();
    case kPhysts: {
      const uint16_t bmcr = regs_[kBmcr];
      int speed = last_speed_;
      bool full = last_full_;
      if (link) {
        speed = line_up_ ? line_.speed : loop_speed();
        full = line_up_ ? line_.full : loop_full();
      } else if (!(bmcr & kBmcrAnEnable)) {
        speed = (bmcr & kBmcrSpeed100) ? 100 : 10;
        full = (bmcr & kBmcrFullDuplex) != 0;
      }
      const uint16_t phycr = regs_[kPhycr];
      const bool mdix = line_up_ ? line_.mdix : ((phycr & 0x8000) ? last_mdix_ : (phycr & 0x4000) != 0);
      const bool signal = line_up_ || (energy() && !link_key().blocked);
      const bool reversed = line_up_ && line_.speed == 10 && scenario_.polarity_reversed;
      return static_cast<uint16_t>(bit_if(mdix, 0x4000) | bit_if(reversed, 0x1000) | bit_if(signal, 0x0400) |
                                   bit_if(link && speed == 100, 0x0200) | bit_if(page_received_, 0x0100) |
                                   bit_if(interrupt_pending(), 0x0080) | bit_if(an_complete_, 0x0010) |
                                   bit_if(innermost_loop() != Loop::none, 0x0008) | bit_if(full, 0x0004) |
                                   bit_if(speed == 10, 0x0002) | bit_if(link, 0x0001));
    }
    case kMisr1: {
      const uint16_t v = static_cast<uint16_t>(stored | misr1_status_);
      misr1_status_ = 0;
      return v;
    }
    case kMisr2: {
      const uint16_t v = static_cast<uint16_t>(stored | misr2_status_);
      misr2_status_ = 0;
      return v;
    }
    case kBiscr: {
      const bool loss = prbs_sync_loss_;
      prbs_sync_loss_ = false;
      const bool normal_power = !powered_down() && !sleeping();
      return static_cast<uint16_t>(stored | bit_if(prbs_locked_, 0x0800) | bit_if(loss, 0x0400) |
                                   bit_if(generating(), 0x0200) | bit_if(normal_power, 0x0100));
    }
    case kPhycr: {
      const bool pause_rx = line_up_ && line_.pause_rx, pause_tx = line_up_ && line_.pause_tx;
      return static_cast<uint16_t>(stored | bit_if(pause_rx, 0x2000) | bit_if(pause_tx, 0x1000) |
                                   bit_if(link, 0x0800) | (phy_address_ & 0x1F));
    }
    case k10btscr: {
      const bool reversed = line_up_ && line_.speed == 10 && scenario_.polarity_reversed;
      return static_cast<uint16_t>(stored | bit_if(reversed, 0x0010));
    }
    case kBicsr1:
      return static_cast<uint16_t>(stored | (bist_latched_ << 8));
    case kCdcr: {
      uint16_t quality = 0;
      if (line_up_) {
        const double m = scenario_.cable_length_m;
        quality = scenario_.marginal_cable ? 3 : (m <= 100.0 ? 1 : (m <= 130.0 ? 2 : 3));
      }
      return static_cast<uint16_t>(bit_if(tdr_running_, 0x8000) | (quality << 8) | bit_if(tdr_done_, 0x0002) |
                                   bit_if(tdr_fail_, 0x0001));
    }
    default:
      return stored;
  }
}

void PhyModel::write_direct(unsigned reg, uint16_t value) {
  const RegLayout& layout = kRegs[reg];
  switch (reg) {
    case kBmcr: {
      if (value & kBmcrReset) {
        reset(false);
        return;
      }
      regs_[kBmcr] = value & layout.writable;
      if ((value & kBmcrRestartAn) && (value & kBmcrAnEnable)) restart_requested_ = true;
      return;
    }
    case kAddar:
      write_data_port(value);
      return;
    case kBiscr: {
      const uint16_t old = regs_[kBiscr];
      regs_[kBiscr] = value & layout.writable;
      const bool started = !(old & kBiscrGenerate) && (value & kBiscrGenerate);
      if (started) {
        // A new test starts its count from nothing.
        bist_errors_ = 0;
        bist_latched_ = 0;
        error_carry_ = 0.0;
      }
      const bool single_before = (old & kBiscrGenerate) && !(old & kBiscrPrbsPackets);
      const bool single_now = (value & kBiscrGenerate) && !(value & kBiscrPrbsPackets);
      if (single_now && !single_before && !powered_down()) {
        // One packet of constant data, then the generator is idle.
        const double bytes = packet_length() + (regs_[kBicsr1] & 0xFF);
        single_packet_ = true;
        single_packet_end_ = now_ + std::max<uint64_t>(1, static_cast<uint64_t>(std::ceil(bytes / bytes_per_ms(loop_speed()))));
      }
      return;
    }
    case kBicsr1:
      regs_[kBicsr1] = value & layout.writable;
      if (value & 0x8000) bist_latched_ = static_cast<uint8_t>(bist_errors_);
      return;
    case kCdcr:
      if (value & 0x8000) start_tdr();
      return;
    case kPhyrcr:
      if (value & 0x8000) {
        reset(true);
      } else if (value & 0x4000) {
        // Restart: the PHY's machines start over, the registers stay.
        prbs_lock_pending_ = prbs_locked_ = false;
        prbs_burst_pending_ = false;
        tdr_running_ = false;
        alcd_running_ = false;
        restart_requested_ = true;
      }
      return;
    default:
      regs_[reg] = value & layout.writable;
      return;
  }
}

// ADDAR: the address of the extended register (function 00) or its data
// (01 no increment, 10 increment after reads and writes, 11 after writes).
uint16_t PhyModel::read_data_port() {
  const uint16_t regcr = regs_[kRegcr];
  const unsigned function = regcr >> 14;
  if (function == 0) return ext_address_;
  const uint16_t v = (regcr & 0x1F) == kVendorDevad ? read_extended(ext_address_) : 0;
  if (function == 2) ++ext_address_;
  return v;
}

void PhyModel::write_data_port(uint16_t value) {
  const uint16_t regcr = regs_[kRegcr];
  const unsigned function = regcr >> 14;
  if (function == 0) {
    ext_address_ = value;
    return;
  }
  if ((regcr & 0x1F) == kVendorDevad) write_extended(ext_address_, value);
  if (function >= 2) ++ext_address_;
}

uint16_t PhyModel::read_extended(uint16_t address) {
  if (address < 32) {
    // The direct registers answer at their own addresses; REGCR and ADDAR
    // show their raw contents there.
    if (address == kRegcr) return regs_[kRegcr];
    if (address == kAddar) return ext_address_;
    return read_direct(address);
  }
  switch (address) {
    case kExtPacketLength:
      return static_cast<uint16_t>(packet_length());
    case kExtAlcd:
      return static_cast<uint16_t>(alcd_control_ | bit_if(alcd_done_, 0x1000) | (alcd_figures_.x << 4));
    case kExtAlcdGain:
      return alcd_figures_.gain_code;
    case kExtAlcdFigure:
      return alcd_figures_.y;
    default:
      break;
  }
  if (address >= kExtTdrFirst && address <= kExtTdrLast) return tdr_results_[address - kExtTdrFirst];
  const auto it = ext_.find(address);
  return it == ext_.end() ? 0 : it->second;
}

void PhyModel::write_extended(uint16_t address, uint16_t value) {
  if (address < 32) {
    if (address == kRegcr) {
      regs_[kRegcr] = value & kRegs[kRegcr].writable;
    } else if (address == kAddar) {
      ext_address_ = value;
    } else {
      write_direct(address, value);
    }
    return;
  }
  switch (address) {
    case kExtPacketLength:
      // The generator's packet length; BICSR2 shows the same field.
      regs_[kBicsr2] = value & 0x07FF;
      return;
    case kExtAlcd:
      alcd_control_ = value & kExtAlcdKept;
      if (value & 0x8000) start_alcd();
      return;
    case kExtAlcdGain:
    case kExtAlcdFigure:
      return;  // read-only results
    default:
      break;
  }
  if (address >= kExtTdrFirst && address <= kExtTdrLast) return;  // read-only results
  ext_[address] = value;
}

}  // namespace phylab::sim
