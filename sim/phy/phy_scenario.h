// What is plugged into the simulated PHY: the cable, its faults and the link
// partner at its far end.  The bench sets one at start and tests change it at
// will; the model reacts as the real part would when a cable is swapped.
#pragma once

#include <string>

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
};

struct PhyScenario {
  bool cable_present = true;
  double cable_length_m = 30.0;
  bool crossover_cable = false;  // the pairs swap between the two connectors
  CableFault fault = CableFault::none;
  double fault_distance_m = 0.0;
  FaultPairs fault_pairs = FaultPairs::both;
  bool polarity_reversed = false;  // a pair's wires swapped: seen at 10 Mb/s
  LinkPartner partner;
  // Byte errors the PRBS checker sees, per million bytes it checks.
  double prbs_errors_per_million_bytes = 0.0;
};

// Longest cable the model takes.
inline constexpr double kMaxCableMetres = 300.0;

// Empty when the scenario is usable, else what is wrong with it in words a
// bench engineer understands.
std::string check_scenario(const PhyScenario& scenario);

}  // namespace phylab::sim
