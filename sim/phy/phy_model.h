// The simulated PHY: one instance per core, shared by the board's MDIO master
// and the chassis port card.  All members are safe to call from any thread.
//
// The model keeps no thread of its own: every call first brings the state up
// to the clock's present time (link coming up, PRBS lock, cable tests ending)
// and then serves the access.  What is attached to the PHY is a PhyScenario;
// docs/phy-model.md lists its knobs and the timings below.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <random>
#include <string>

#include "sim/common/sim_clock.h"
#include "sim/phy/cable_figures.h"
#include "sim/phy/phy_scenario.h"

namespace phylab::sim {

// How long things take on the simulated part, in clock milliseconds.
namespace phy_timing {
inline constexpr uint64_t kAutoNegMs = 1500;         // (re)start to auto-negotiation complete (default)
inline constexpr uint64_t kParallelDetectMs = 1000;  // one side forced, the other negotiating
inline constexpr uint64_t kForcedLinkMs = 150;       // both sides forced
inline constexpr uint64_t kPrbsLockMs = 5;           // stream returning to checker locked
inline constexpr uint64_t kAlcdMs = 400;             // cable-length start to done
inline constexpr uint64_t kTdrBaseMs = 100;          // TDR start to done, plus
inline constexpr uint64_t kTdrPerPulseMs = 40;       //   this per averaged pulse
inline constexpr uint64_t kFlapDeadMs = 300;         // a flapping link stays dead this long before it negotiates again
}  // namespace phy_timing

// Longest cable a link comes up on, by speed.
inline constexpr double kMax100BaseTxMetres = 150.0;
inline constexpr double kMax10BaseTMetres = 250.0;
// From this error rate up the PRBS checker cannot hold lock.
inline constexpr double kPrbsMaxLockablePerMillion = 100000.0;

// Identifier of the QX411 in PHYIDR1/PHYIDR2.
inline constexpr uint16_t kPhyId1 = 0x2000;
inline constexpr uint16_t kPhyId2 = 0x5D11;  // OUI bits, model 0x11, revision 1

class PhyModel {
 public:
  explicit PhyModel(const SimClock& clock);

  // MDIO access to a direct register (0..31); REGCR/ADDAR reach the
  // extended registers as on the real part.  Other addresses read 0xFFFF.
  uint16_t read(unsigned reg);
  void write(unsigned reg, uint16_t value);
  // The bits of direct register `reg` a write stores and a read gives back
  // as written (0 for the self-clearing and window registers), so a test can
  // tell whether the part was left as found without the program's own rule.
  static uint16_t stored_bits(unsigned reg);

  // What the chassis' packet generator follows.
  struct LineState {
    bool link_up = false;          // the link status the PHY reports (BMSR bit 2, live)
    int speed_mbps = 0;            // speed of the data path; 0 when there is none
    bool full_duplex = false;
    bool traffic_returns = false;  // frames the MAC sends come back to it: a loopback
                                   // mode that returns them, or a partner that echoes
    bool in_loopback = false;      // a near-end loopback keeps frames off the line
    bool isolated = false;         // BMCR isolate: nothing crosses the MII
    bool rmii = false;             // the MAC interface is set to RMII
    // When the frames come back through the partner's echo: the share it
    // loses and the share it damages.
    double echo_drop_share = 0.0;
    double echo_corrupt_share = 0.0;
  };
  LineState line_state();

  // Plugs in another cable or partner.  A scenario that check_scenario()
  // refuses changes nothing; the reason goes to `error`.
  bool set_scenario(const PhyScenario& scenario, std::string* error = nullptr);
  PhyScenario scenario();

  // The line goes dead for a moment now, as --link-flap makes it do
  // periodically: a link that is up drops and negotiates again.
  void flap_link_now();

  // The strapped PHY address, shown in PHYCR bits 4:0.
  void set_phy_address(unsigned address);
  unsigned phy_address();

 private:
  // The link a bring-up arrives at, worked out when it starts.
  struct Resolution {
    bool reachable = false;  // something happens at settle time
    bool pages = false;      // link code words were exchanged
    bool parallel = false;   // parallel detection
    bool link = false;
    bool an_complete = false;
    bool an_error = false;
    int speed = 0;
    bool full = false;
    bool mdix = false;
    bool pause_rx = false;
    bool pause_tx = false;
    uint16_t anlpar = 0;
    bool lp_an_able = false;
    uint64_t settle_ms = 0;
  };
  // Everything whose change restarts the link.
  struct LinkKey {
    bool blocked = false;
    bool an = false;
    bool speed100 = false;
    bool full = false;
    int mdix_cfg = 0;
    uint64_t scenario_gen = 0;
    bool operator==(const LinkKey&) const = default;
  };
  // What other state latches and interrupts follow.
  struct Observed {
    bool link = false;
    int speed = 0;
    bool full = false;
    bool mdix = false;
    bool an_complete = false;
    bool sleeping = false;
    bool prbs_path = false;
  };
  enum class Loop { none, mii, pcs_input, pcs_output, digital, analog };

  // All below run with mutex_ held.
  void advance();
  template <class F>
  void change(F&& mutate);
  void fire_due_events();
  void accumulate_errors(uint64_t until);
  void count_errors(double whole);
  Observed observe() const;
  void note_transitions(const Observed& before, const Observed& after);

  uint16_t read_direct(unsigned reg);
  void write_direct(unsigned reg, uint16_t value);
  uint16_t read_extended(uint16_t address);
  void write_extended(uint16_t address, uint16_t value);
  uint16_t read_data_port();
  void write_data_port(uint16_t value);

  void reset(bool restrap);
  void restart_bringup(uint64_t dead_ms = 0);
  Resolution resolve() const;
  LinkKey link_key() const;
  void start_tdr();
  void start_alcd();
  void flap_link();
  void prbs_burst();
  double normal();

  bool powered_down() const;
  bool sleep_selected() const;
  bool sleeping() const;
  bool energy() const;
  Loop innermost_loop() const;
  bool loop_blocks_line() const;
  bool loop_works(Loop loop, int speed) const;
  bool loop_returns() const;
  bool loop_reports_link() const;
  int loop_speed() const;
  bool loop_full() const;
  bool reported_link() const;
  bool traffic_returns() const;
  bool prbs_path() const;
  bool generating() const;
  int data_speed() const;
  bool interrupt_pending() const;
  unsigned packet_length() const;

  const SimClock& clock_;
  std::mutex mutex_;
  uint64_t now_ = 0;

  PhyScenario scenario_;
  uint64_t scenario_gen_ = 0;
  std::mt19937_64 rng_;  // measurement noise, seeded from the scenario
  unsigned phy_address_ = 0;

  std::array<uint16_t, 32> regs_{};  // the writable bits of each register
  std::map<uint16_t, uint16_t> ext_;  // extended registers with plain storage
  uint16_t ext_address_ = 0;

  // Link.
  LinkKey key_;
  bool restart_requested_ = false;
  bool bringup_pending_ = false;
  uint64_t bringup_at_ = 0;
  Resolution target_;
  uint16_t adv_in_use_ = 0;  // ANAR as it was when the current negotiation began
  bool line_up_ = false;
  Resolution line_;
  bool an_complete_ = false;
  uint16_t anlpar_ = 0;
  bool lp_an_able_ = false;
  int last_speed_ = 100;
  bool last_full_ = false;
  bool last_mdix_ = false;
  uint64_t flap_at_ = 0;  // next drop of a flapping link (scenario link_flap_ms)

  // Latched status.
  bool bmsr_link_low_ = false;
  bool page_received_ = false;
  uint16_t misr1_status_ = 0;
  uint16_t misr2_status_ = 0;
  bool clear_latches_ = false;

  // BIST / PRBS.
  bool prbs_lock_pending_ = false;
  uint64_t prbs_lock_at_ = 0;
  bool prbs_locked_ = false;
  bool prbs_sync_loss_ = false;
  unsigned bist_errors_ = 0;   // the live 8-bit counter
  uint8_t bist_latched_ = 0;   // what BICSR1 bits 15:8 show
  double error_carry_ = 0.0;   // fraction of an error not counted yet
  bool prbs_burst_pending_ = false;
  uint64_t prbs_burst_at_ = 0;
  bool single_packet_ = false;
  uint64_t single_packet_end_ = 0;

  // Cable diagnostics.
  bool tdr_running_ = false;
  uint64_t tdr_done_at_ = 0;
  bool tdr_done_ = false;
  bool tdr_fail_ = false;
  unsigned tdr_pulses_ = 1;
  TdrRegisters tdr_results_{};
  uint16_t alcd_control_ = 0;
  bool alcd_running_ = false;
  uint64_t alcd_done_at_ = 0;
  bool alcd_done_ = false;
  AlcdFigures alcd_figures_;
};

}  // namespace phylab::sim
