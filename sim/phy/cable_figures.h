// The raw figures the PHY's cable diagnostics leave in their registers.
//
// ALCD (cable length): three receive-channel figures x (0x155 bits 11:4),
// g (0x215 bits 3:0) and y (0x21D bits 11:0).  The program turns them into a
// length with
//     A = 256 - x,  c = g (g <= 6) or 6 - g,  P = A * e^((c + 9) / 20) * y,
//     d = 100 * log10(P) - 200,  length = 0.0024 d^2 - 0.0142 d - 74.7
// so the figures here are that formula run backwards: the gain code grows
// with the cable as the receiver's gain would, and x and y share the rest.
//
// TDR: up to five reflections per channel in 0x180-0x18A.  The program takes
// the first peak whose amplitude beats 0.0039 d^2 - 1.397 d + 115 (d the raw
// distance) and shows the distance as t = 0.99 (0.8621 d - 8) + 0.7 metres,
// so a peak is placed at the raw distance that gives back the fault's metres
// and is never weaker than that threshold.  Connectors and splices
// (PhyScenario::reflections) give weaker echoes before the fault; nothing
// beyond an open, a short or a cross comes back.  The engine's distance
// field ends at raw 255 (about 210 m): a reflection further away is not
// recorded, so an open far end beyond that reads as a terminated pair.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "sim/phy/phy_scenario.h"

namespace phylab::sim {

struct AlcdFigures {
  uint8_t x = 0;          // 0x155 bits 11:4
  uint8_t gain_code = 0;  // 0x215 bits 3:0
  uint16_t y = 0;         // 0x21D bits 11:0
};

// Figures for a cable of `metres` (0 to about 370 m; longer reads as the
// longest the figures can carry).
AlcdFigures alcd_figures_for_length(double metres);

// One reflection as the TDR engine records it.
struct TdrPeak {
  uint8_t distance = 0;   // raw, 1..255 (0 means no peak)
  uint8_t amplitude = 0;  // raw, 0..127
  bool positive = false;  // true: an open (positive reflection); false: a short
};

// The reflection of a discontinuity `metres` down the cable; none beyond
// the engine's reach (about 210 m).
std::optional<TdrPeak> tdr_peak_at(double metres, bool open);

// The raw amplitude the CD page needs a reflection at raw distance `raw` to
// beat before it calls it a fault (negative from raw 129 to 229).
double tdr_page_threshold(int raw_distance);

// A source of standard normal numbers (mean 0, deviation 1) for the noise of
// a measurement; an empty one means no noise.
using NormalSource = std::function<double()>;

// What each channel sees for a scenario, in 0x180..0x18A order, with
// `pulses` averaged: the scenario's noise_m scatters the distances and the
// amplitudes by noise_m / sqrt(pulses).
using TdrRegisters = std::array<uint16_t, 11>;
TdrRegisters tdr_registers_for(const PhyScenario& scenario, unsigned pulses = 1, const NormalSource& normal = {});

}  // namespace phylab::sim
