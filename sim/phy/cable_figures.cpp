#include "sim/phy/cable_figures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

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

double tdr_page_threshold(int raw_distance) { return tdr_threshold(raw_distance); }

namespace {

// Raw amplitude scatter per metre of the scenario's noise.
constexpr double kAmplitudeNoisePerMetre = 4.0;
// A connector reflects a small part of the pulse.
constexpr double kConnectorShare = 0.15;

// One echo a channel's pulse meets, before it is turned into raw figures.
struct Echo {
  double metres = 0.0;
  bool positive = true;
  int amplitude = 0;   // raw; 0: a fault's strong echo
  bool fault = false;  // a fault's echo always beats the page's threshold
};

struct ChannelEchoes {
  std::vector<Echo> echoes;
  bool crossed = false;
};

ChannelEchoes channel_echoes(const PhyScenario& s, bool channel_a) {
  ChannelEchoes out;
  if (!s.cable_present) {
    out.echoes.push_back({0.0, true, 0, true});  // the open jack
    return out;
  }
  const PairFault fault = pair_fault(s, channel_a);
  // Nothing beyond an open, a short or a cross comes back.
  const double end = fault.kind == CableFault::none ? s.cable_length_m : fault.distance_m;
  for (const Reflection& r : s.reflections) {
    const bool on_pair = r.pairs == FaultPairs::both || (channel_a ? r.pairs == FaultPairs::a : r.pairs == FaultPairs::b);
    if (on_pair && r.distance_m < end) out.echoes.push_back({r.distance_m, r.amplitude >= 0, std::abs(r.amplitude), false});
  }
  switch (fault.kind) {
    case CableFault::open:
      out.echoes.push_back({fault.distance_m, true, 0, true});
      break;
    case CableFault::short_circuit:
      out.echoes.push_back({fault.distance_m, false, 0, true});
      break;
    case CableFault::crossed_pairs:
      out.echoes.push_back({fault.distance_m, false, 0, true});
      out.crossed = true;
      break;
    case CableFault::none:
      // A powered partner terminates the pair; without one the far end is open.
      if (!s.partner.present) out.echoes.push_back({s.cable_length_m, true, 0, true});
      break;
  }
  return out;
}

// The raw peak the engine records for an echo, or none when it lies beyond
// the engine's reach or drowns in the noise.
std::optional<TdrPeak> record(const Echo& echo, double sigma_m, const NormalSource& normal) {
  const double metres = std::max(0.0, echo.metres + (normal ? sigma_m * normal() : 0.0));
  std::optional<TdrPeak> peak = tdr_peak_at(metres, echo.positive);
  if (!peak) return peak;
  const double amplitude_noise = normal ? kAmplitudeNoisePerMetre * sigma_m * normal() : 0.0;
  const double threshold = tdr_threshold(peak->distance);
  double amplitude = 0.0;
  if (echo.fault) {
    const double falloff = kTdrNearAmplitude * std::exp(-std::max(0.0, echo.metres) / kTdrFalloffMetres);
    amplitude = std::max(std::round(falloff + amplitude_noise), std::floor(threshold) + 2.0);
  } else {
    double base = echo.amplitude;
    if (base == 0) {
      const double falloff = kTdrNearAmplitude * std::exp(-std::max(0.0, echo.metres) / kTdrFalloffMetres);
      base = std::max(1.0, std::round(std::min(threshold / 2.0, kConnectorShare * falloff)));
    }
    amplitude = std::round(base + amplitude_noise);
    if (amplitude < 1.0) return std::nullopt;  // lost in the noise
  }
  peak->amplitude = static_cast<uint8_t>(std::clamp(amplitude, 0.0, 127.0));
  return peak;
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

TdrRegisters tdr_registers_for(const PhyScenario& scenario, unsigned pulses, const NormalSource& normal) {
  TdrRegisters regs{};
  const double sigma = scenario.noise_m / std::sqrt(static_cast<double>(std::max(1u, pulses)));
  const NormalSource& noise = scenario.noise_m > 0.0 ? normal : NormalSource{};
  for (int channel = 0; channel < 2; ++channel) {
    const ChannelEchoes seen = channel_echoes(scenario, channel == 0);
    std::vector<TdrPeak> peaks;
    for (const Echo& echo : seen.echoes) {
      if (std::optional<TdrPeak> peak = record(echo, sigma, noise)) peaks.push_back(*peak);
    }
    // The engine keeps the five nearest, nearest first.
    std::stable_sort(peaks.begin(), peaks.end(),
                     [](const TdrPeak& x, const TdrPeak& y) { return x.distance < y.distance; });
    if (peaks.size() > 5) peaks.resize(5);
    for (size_t i = 0; i < peaks.size(); ++i) place(regs, channel * 5 + static_cast<int>(i), peaks[i]);
    if (seen.crossed) regs[10] = static_cast<uint16_t>(regs[10] | (channel == 0 ? 0x0020 : 0x0010));
  }
  return regs;
}

}  // namespace phylab::sim
