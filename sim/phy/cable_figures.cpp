#include "phy/cable_figures.h"

#include <algorithm>
#include <cmath>

namespace phylab::sim {

namespace {

// The length curve the program applies: length = a d^2 + b d + c0.
constexpr double kLenA = 0.0024;
constexpr double kLenB = -0.0142;
constexpr double kLenC = -74.7;

// y is aimed at the middle of its 12-bit range, which keeps the rounding of
// x and y far below a tenth of a metre.
constexpr double kAimY = 2048.0;

// TDR distance scale: raw step in metres and offsets, as the program reads it.
constexpr double kTdrStep = 0.8621;
constexpr double kTdrOffset = 8.0;
constexpr double kTdrPull = 0.01;  // t + (70 - t) * 0.01
constexpr double kTdrPullTo = 70.0;

// A reflection's amplitude falls off along the cable.
constexpr double kTdrNearAmplitude = 127.0;
constexpr double kTdrFalloffMetres = 70.0;

double tdr_threshold(double raw_distance) {
  return 0.0039 * raw_distance * raw_distance - 1.397 * raw_distance + 115.0;
}

}  // namespace

AlcdFigures alcd_figures_for_length(double metres) {
  const double length = std::max(0.0, metres);
  // The larger root of a d^2 + b d + (c0 - length) = 0.
  const double disc = kLenB * kLenB - 4.0 * kLenA * (kLenC - length);
  const double d = (-kLenB + std::sqrt(disc)) / (2.0 * kLenA);
  const double p = std::pow(10.0, (d + 200.0) / 100.0);

  // The receiver adds gain as the cable grows: one code step per 10 m.
  const int c = std::clamp(-9 + static_cast<int>(std::floor(length / 10.0)), -9, 6);
  const double gain = std::exp((c + 9) / 20.0);
  const int a = std::clamp(static_cast<int>(std::lround(p / (gain * kAimY))), 1, 256);
  const int y = std::clamp(static_cast<int>(std::lround(p / (a * gain))), 1, 4095);

  AlcdFigures f;
  f.x = static_cast<uint8_t>((256 - a) & 0xFF);  // A = 256 - x; A = 256 is x = 0
  f.gain_code = static_cast<uint8_t>(c >= 0 ? c : 6 - c);
  f.y = static_cast<uint16_t>(y);
  return f;
}

std::optional<TdrPeak> tdr_peak_at(double metres, bool open) {
  // Shown metres t = t0 + (70 - t0) * 0.01 with t0 = raw * 0.8621 - 8.
  const double t0 = (std::max(0.0, metres) - kTdrPull * kTdrPullTo) / (1.0 - kTdrPull);
  const long raw = std::lround((t0 + kTdrOffset) / kTdrStep);
  if (raw > 255) return std::nullopt;
  TdrPeak peak;
  peak.distance = static_cast<uint8_t>(std::max(1L, raw));
  const double falloff = kTdrNearAmplitude * std::exp(-std::max(0.0, metres) / kTdrFalloffMetres);
  const double floor_above_threshold = std::floor(tdr_threshold(peak.distance)) + 2.0;
  peak.amplitude = static_cast<uint8_t>(std::clamp(std::max(std::round(falloff), floor_above_threshold), 0.0, 127.0));
  peak.positive = open;
  return peak;
}

namespace {

struct ChannelEcho {
  std::optional<TdrPeak> peak;
  bool crossed = false;
};

ChannelEcho channel_echo(const PhyScenario& s, bool channel_a) {
  if (!s.cable_present) return {tdr_peak_at(0.0, true), false};  // the open jack
  const bool on_this_pair = s.fault_pairs == FaultPairs::both ||
                            (channel_a ? s.fault_pairs == FaultPairs::a : s.fault_pairs == FaultPairs::b);
  switch (s.fault) {
    case CableFault::open:
      if (on_this_pair) return {tdr_peak_at(s.fault_distance_m, true), false};
      break;
    case CableFault::short_circuit:
      if (on_this_pair) return {tdr_peak_at(s.fault_distance_m, false), false};
      break;
    case CableFault::crossed_pairs:
      return {tdr_peak_at(s.fault_distance_m, false), true};
    case CableFault::none:
      break;
  }
  // A powered partner terminates the pair; without one the far end is open.
  if (s.partner.present) return {};
  return {tdr_peak_at(s.cable_length_m, true), false};
}

void place(TdrRegisters& regs, int entry, const TdrPeak& peak) {
  const int word = entry / 2;
  const int shift = (entry % 2) * 8;
  regs[word] = static_cast<uint16_t>(regs[word] | (peak.distance << shift));
  regs[5 + word] = static_cast<uint16_t>(regs[5 + word] | ((peak.amplitude & 0x7F) << shift));
  if (peak.positive) {
    // Entries 0-4 keep their polarity in bits 15:11, entries 5-9 in bits 10:6.
    const int bit = entry < 5 ? 11 + entry : 6 + (entry - 5);
    regs[10] = static_cast<uint16_t>(regs[10] | (1u << bit));
  }
}

}  // namespace

TdrRegisters tdr_registers_for(const PhyScenario& scenario) {
  TdrRegisters regs{};
  const ChannelEcho a = channel_echo(scenario, true);
  const ChannelEcho b = channel_echo(scenario, false);
  if (a.peak) place(regs, 0, *a.peak);
  if (b.peak) place(regs, 5, *b.peak);
  if (a.crossed) regs[10] = static_cast<uint16_t>(regs[10] | 0x0020);
  if (b.crossed) regs[10] = static_cast<uint16_t>(regs[10] | 0x0010);
  return regs;
}

}  // namespace phylab::sim
