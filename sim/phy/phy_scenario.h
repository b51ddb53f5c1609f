// What is plugged into the simulated PHY: the cable, its faults and the link
// partner at its far end.  The bench sets one at start and tests change it at
// will; the model reacts as the real part would when a cable is swapped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace phylab::sim {

enum class CableFault {
  none,
  open,           // a broken pair: open circuit at fault_distance_m
  short_circuit,  // the two wires of a pair shorted together at fault_distance_m
  crossed_pairs,  // channel A's wire shorted to channel B's at fault_distance_m
};

// The pairs a fault sits on; channel A is pins 1-2, channel B pins 3-6.
enum class FaultPairs { both, a, b };

// How a port's transmit and receive pairs meet the connector.
enum class MdiWiring { auto_mdix, mdi, mdix };

struct LinkPartner {
  bool present = true;  // a powered device at the far end of the cable
  bool autoneg = true;  // false: a forced partner (no link code words)
  // Abilities an auto-negotiating partner advertises.
  bool adv_100_full = true;
  bool adv_100_half = true;
  bool adv_10_full = true;
  bool adv_10_half = true;
  bool pause = false;
  bool asym_pause = false;
  // The one mode a forced partner runs.
  int forced_speed_mbps = 100;  // 10 or 100
  bool forced_full_duplex = true;
  MdiWiring mdi = MdiWiring::auto_mdix;
  // The partner sends every frame it receives straight back (a port in
  // reverse loopback, or a loopback plug at the far end).
  bool echo = false;
  // Of the frames it echoes, the share (0 to 1) it loses, and the share it
  // sends back damaged (bad CRC, dribble bits, cut short or run on).
  double echo_drop_share = 0.0;
  double echo_corrupt_share = 0.0;
  // A negotiating partner that runs its own best mode whatever this end
  // advertises: no link when the speeds differ, a duplex mismatch when only
  // the duplex does.
  bool ignores_advertisement = false;
};

// A discontinuity that is not a fault: a connector or a splice part-way
// along the cable.  It reflects part of the pulse and lets the rest through.
struct Reflection {
  double distance_m = 0.0;
  // Raw TDR amplitude, -127 to 127; the sign is the polarity (positive: the
  // impedance rises, as at an open).  0: a weak echo, half of what the CD
  // page takes for a fault at that distance.
  int amplitude = 0;
  FaultPairs pairs = FaultPairs::both;
};

struct PhyScenario {
  bool cable_present = true;
  double cable_length_m = 30.0;
  bool crossover_cable = false;  // the pairs swap between the two connectors
  CableFault fault = CableFault::none;
  double fault_distance_m = 0.0;
  FaultPairs fault_pairs = FaultPairs::both;
  bool polarity_reversed = false;  // a pair's wires swapped: seen at 10 Mb/s
  // A second, different fault on the pair that `fault_pairs` leaves free
  // (fault_pairs a or b only).
  CableFault second_fault = CableFault::none;
  double second_fault_distance_m = 0.0;
  // Connectors and splices along the cable.
  std::vector<Reflection> reflections;
  // The 100 Mb/s receiver cannot hold this cable: the link comes up at
  // 10 Mb/s or not at all.
  bool marginal_cable = false;
  LinkPartner partner;
  // Byte errors the PRBS checker sees, per million bytes it checks.
  double prbs_errors_per_million_bytes = 0.0;
  // Besides the steady rate: a burst of `prbs_burst_errors` byte errors
  // every `prbs_burst_every_ms` of checking.  A burst of kPrbsSyncLossBurst
  // or more makes the checker lose lock and lock again.
  unsigned prbs_burst_errors = 0;
  uint64_t prbs_burst_every_ms = 0;

  // Link timing: a negotiation from (re)start to link, and, when not 0, the
  // link dropping every `link_flap_ms` and negotiating again.
  uint64_t autoneg_ms = 1500;
  uint64_t link_flap_ms = 0;

  // Measurement noise: the standard deviation, in metres, of one cable
  // length measurement and of one TDR pulse (averaging n pulses divides it
  // by the square root of n).  0 keeps every measurement exact.
  double noise_m = 0.0;
  uint64_t seed = 1;  // where the noise starts, so runs repeat
};

// Longest cable the model takes.
inline constexpr double kMaxCableMetres = 300.0;
// Limits of the timing and noise knobs.
inline constexpr uint64_t kMaxAutoNegMs = 60000;
inline constexpr double kMaxNoiseMetres = 10.0;
// A PRBS error burst this long or longer knocks the checker out of lock.
inline constexpr unsigned kPrbsSyncLossBurst = 32;

// The pairs a fault takes, and the one its second fault takes.
bool fault_on_pair(const PhyScenario& scenario, bool channel_a);
struct PairFault {
  CableFault kind = CableFault::none;
  double distance_m = 0.0;
};
// The fault on channel A (true) or B, none when that pair is sound.
PairFault pair_fault(const PhyScenario& scenario, bool channel_a);
// True when any pair has a fault.
bool cable_faulty(const PhyScenario& scenario);

// Empty when the scenario is usable, else what is wrong with it in words a
// bench engineer understands.
std::string check_scenario(const PhyScenario& scenario);

}  // namespace phylab::sim
