/*
 * Turns the PHY's raw ALCD and TDR register values into metres, thresholds and per-channel
 * findings with free functions, and runs both measurements through CableDiagnostics over the
 * chassis MII path. A measurement writes its set-up registers, polls the done bit for up to 2 s,
 * reads the result registers and hands them to those functions; any failed access ends it with no
 * value. run_alcd and run_tdr wrap the measurements for the page: a busy flag keeps one run at a
 * time, the CdState view is updated in steps and on_view_changed fires after each. A TDR run
 * leaves a flag that run_alcd uses to explain a missing length.
 */
#include "pages/cable_tests.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "phy/board_primitives.h"
#include "phy/register_addresses.h"
#include "chassis/smb_chassis.h"
#include "phy/phy_selections.h"
#include "util/hex_text.h"

namespace phylab {

namespace {

// TDR engine set-up: register, field bits high..low, value; written in this
// order, each as a read-modify-write of the field alone.  0x170 (the pulse
// count) comes first and is written separately.
bool bit_set(uint16_t value, int bit) { return ((value >> bit) & 1U) != 0; }
bool any_set(uint16_t value, uint16_t mask) { return (value & mask) != 0; }

// Index 0 is channel A (peaks 0..4), index 1 channel B (peaks 5..9).
const char* const kChannelName[2] = {"A", "B"};

// Working copy of one peak while analyse_tdr edits the table; polarity is 1 for positive (an open)
// and 0 for negative.
struct Peak {
  bool terminated = false;
  int polarity = 0;
  double threshold = 0.0;
  int raw_distance = 0;
  int raw_amplitude = 0;
};

}  // namespace

// ---- ALCD ----

int64_t alcd_length_from_registers(uint16_t alcd_control, uint16_t gain, uint16_t figure) {
  // x is an 8-bit negative number; its magnitude is 256 - x (x = 0 is -256).
  const int x = (alcd_control >> 4) & 0xFF;
  // x is bits 4..11 of the control word, so a runs from 1 to 256; x = 0xF0 gives 16.
  const double a = 256.0 - x;
  const int g = gain & 0xF;
  // Gain codes up to 6 count as themselves, higher ones as negative: 7 gives -1, 15 gives -9.
  const int c = g <= 6 ? g : 6 - g;
  const double y = figure & 0xFFF;
  const double p = a * std::exp((c + 9) / 20.0) * y;
  // Since a is at least 1, p is zero only for a zero figure, which has no logarithm, so l is taken
  // as 0.
  const double l = p > 0 ? log_base10(p).value_or(0.0) : 0.0;
  const double d = 100.0 * l - 200.0;
  // Example: p = 10000 gives l = 4, d = 200 and 96 - 2.84 - 74.7 = 18.46, which rounds to 18 m.
  return round_half_even(0.0024 * d * d - 0.0142 * d - 74.7);
}

std::string cable_length_text(int64_t length_m) { return length_m < 0 ? "0" : std::to_string(length_m); }

const char* cable_length_failure_text(CableLengthFailure failure) {
  switch (failure) {
    case CableLengthFailure::no_link_after_tdr:
      return "The PHY did not finish the cable length measurement: it needs a 100 Mb/s link, and the TDR test "
             "run just before took the link down. Run it again once the link is back up.";
    case CableLengthFailure::no_100m_link:
      return "The PHY did not finish the cable length measurement: it needs a 100 Mb/s link, and there is none.";
    case CableLengthFailure::timed_out:
      return "The PHY did not finish the cable length measurement within 2 seconds.";
    case CableLengthFailure::unreachable:
      // unreachable, and any value outside the enum, fall through to the text below.
      break;
  }
  return "The PHY could not be reached; see the SmartBits log.";
}

// ---- TDR ----

double tdr_threshold(int raw_distance) {
  // 0.0039 d^2 - 1.397 d + 115, in whole ten-thousandths so it is exact:
  // in floating point the root at d = 230 comes out a hair below 0, and an
  // amplitude of 0 there would count as a reflection.
  const int64_t d = raw_distance;
  // Example: d = 100 gives (390000 - 1397000 + 1150000) / 10000 = 14.3, and d = 230 gives exactly
  // 0; d is 64-bit, so 39 d squared cannot overflow.
  return static_cast<double>(39 * d * d - 13970 * d + 1150000) / 10000.0;
}

int64_t tdr_distance_m(int raw_distance) {
  double t = raw_distance * 0.8621 - 8.0;
  // Moves the estimate 1% of the way towards 70 m, that is 0.99 t + 0.7: d = 100 gives 78.21 -
  // 0.0821 = 78.1279, shown as 78.
  t = t + (70.0 - t) * 0.01;
  return round_half_even(t);
}

std::string tdr_distance_text(int raw_distance) { return std::to_string(tdr_distance_m(raw_distance)); }

const char* tdr_finding_name(TdrFindingKind kind) {
  switch (kind) {
    case TdrFindingKind::terminated: return "terminated";
    case TdrFindingKind::open: return "open";
    case TdrFindingKind::short_circuit: return "short";
    case TdrFindingKind::crossed: return "crossed";
    case TdrFindingKind::reflections: return "reflections";
  }
  // Reached only for a value outside the enum.
  return "terminated";
}

bool tdr_finding_is_fault(TdrFindingKind kind) {
  return kind == TdrFindingKind::open || kind == TdrFindingKind::short_circuit || kind == TdrFindingKind::crossed;
}

std::string tdr_amplitude_text(int raw_amplitude) {
  char buffer[32];
  // to_chars without a format gives the shortest text that reads back as the same double: 64 gives
  // 0.25, 100 gives 0.390625.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, raw_amplitude / 256.0);
  return std::string(buffer, result.ptr);
}

std::array<TdrPeakReading, kTdrPeaks> tdr_peak_readings(const TdrRegisters& raw) {
  std::array<TdrPeakReading, kTdrPeaks> out;
  for (int i = 0; i < kTdrPeaks; ++i) {
    TdrPeakReading& p = out[static_cast<size_t>(i)];
    // Each word packs two peaks: even peaks take its low byte, odd ones its high byte, so peak 3
    // is word 1's high byte.
    const uint16_t distances = raw.distances[static_cast<size_t>(i / 2)];
    const uint16_t amplitudes = raw.amplitudes[static_cast<size_t>(i / 2)];
    p.raw_distance = i % 2 == 0 ? distances & 0xFF : distances >> 8;
    // Amplitudes are 7-bit; bit 7 of each byte is masked off.
    p.raw_amplitude = i % 2 == 0 ? amplitudes & 0x7F : (amplitudes >> 8) & 0x7F;
    // Peaks 0..4 take flag bits 11..15, peaks 5..9 bits 6..10; peak 7 reads bit 8.
    p.positive = bit_set(raw.peak_flags, i < 5 ? 11 + i : i + 1);
  }
  return out;
}

TdrTable analyse_tdr(const TdrRegisters& raw) {
  std::array<Peak, kTdrPeaks> peaks;
  const std::array<TdrPeakReading, kTdrPeaks> readings = tdr_peak_readings(raw);
  for (size_t i = 0; i < peaks.size(); ++i) {
    Peak& p = peaks[i];
    p.raw_distance = readings[i].raw_distance;
    p.raw_amplitude = readings[i].raw_amplitude;
    p.polarity = readings[i].positive ? 1 : 0;
  }

  TdrTable table;
  table.raw = raw;
  auto say = [&table](const std::string& message) { table.messages.push_back(message); };

  for (int channel = 0; channel < 2; ++channel) {
    const size_t first = static_cast<size_t>(channel) * 5;
    const size_t last = first + 4;
    const std::string name = kChannelName[channel];
    TdrChannelFinding& finding = table.channels[static_cast<size_t>(channel)];

    bool no_peaks = true;
    // Only distances decide: a channel whose five distance bytes are all 0 is terminated, whatever
    // its amplitudes.
    for (size_t i = first; i <= last; ++i) no_peaks = no_peaks && peaks[i].raw_distance == 0;
    if (no_peaks) {
      peaks[first].terminated = true;
      say("no peaks were found for channel " + name + " --> channel " + name + " terminated");
      finding.kind = TdrFindingKind::terminated;
      continue;
    }
    // The cross flag is looked at only once a channel has peaks; a channel without peaks stays
    // terminated even with its cross bit set.
    if (any_set(raw.peak_flags, channel == 0 ? regs::kTdrCrossA : regs::kTdrCrossB)) {
      say("found cross between channel A and channel B");
      finding.kind = TdrFindingKind::crossed;
      // Where the pairs cross: the first echo strong enough to be a fault,
      // else the nearest, as the channel's first row shows it.
      size_t at = first;
      for (size_t i = first; i <= last; ++i) {
        if (peaks[i].raw_distance != 0 && peaks[i].raw_amplitude > tdr_threshold(peaks[i].raw_distance)) {
          at = i;
          break;
        }
      }
      // When no peak qualifies and the first row has distance 0, distance and amplitude stay
      // empty.
      if (peaks[at].raw_distance != 0) {
        finding.distance_m = static_cast<double>(tdr_distance_m(peaks[at].raw_distance));
        finding.amplitude = peaks[at].raw_amplitude / 256.0;
      }
      continue;
    }
    finding.kind = TdrFindingKind::reflections;
    for (size_t i = first; i <= last; ++i) peaks[i].threshold = tdr_threshold(peaks[i].raw_distance);
    for (size_t i = first; i <= last; ++i) {
      // Strictly greater: an amplitude equal to the threshold does not count; at d = 100
      // (threshold 14.3) amplitude 15 is a fault and 14 is not.
      if (peaks[i].raw_amplitude > peaks[i].threshold) {
        // The first reflection strong enough is the fault; it takes the
        // channel's first row and the rows from it onwards are cleared.
        peaks[first] = peaks[i];
        say(peaks[first].polarity == 1 ? "channel " + name + " is open" : "channel " + name + " short");
        finding.kind = peaks[first].polarity == 1 ? TdrFindingKind::open : TdrFindingKind::short_circuit;
        finding.distance_m = static_cast<double>(tdr_distance_m(peaks[first].raw_distance));
        finding.amplitude = peaks[first].raw_amplitude / 256.0;
        // When the fault is the first row itself every later row is cleared; when it lies further
        // on, the rows between the first and it keep their readings.
        for (size_t j = i; j <= last; ++j) {
          if (j == first) continue;
          peaks[j].raw_distance = 0;
          peaks[j].raw_amplitude = 0;
          peaks[j].polarity = 0;
        }
        break;
      }
      // A negative peak below the threshold, met before any fault, still adds a short message but
      // leaves the kind at reflections.
      if (peaks[i].raw_amplitude != 0 && peaks[i].polarity == 0) say("channel " + name + " short");
    }
  }

  for (size_t i = 0; i < peaks.size(); ++i) {
    // Rows come from the edited peaks, so the table shows faults and cleared rows while raw keeps
    // the registers as read.
    table.rows[i] = TdrRow{peaks[i].terminated, peaks[i].raw_distance, peaks[i].raw_amplitude};
  }
  return table;
}

std::vector<uint16_t> tdr_setup_registers() {
  // The pulse-count register comes first, then each tuning register, in the order tdr_measure
  // writes them.
  std::vector<uint16_t> out{regs::kTdrAveraging};
  for (const regs::TdrTuning& s : regs::kTdrTuning) out.push_back(s.reg);
  return out;
}

// ---- Measurements ----

CableDiagnostics::CableDiagnostics(SmbChassis& chassis, BoardPrimitives& board, const PhySelections& selections)
    : chassis_(chassis), board_(board), selections_(selections) {}

int CableDiagnostics::mii() const { return selections_.smartbits_mii_address; }

std::optional<uint16_t> CableDiagnostics::read(int reg) {
  const RegisterRead r = chassis_.read_mii(mii(), reg);
  const std::optional<uint16_t> result = r.ok ? std::optional<uint16_t>(r.value) : std::nullopt;
  // Every read is reported, a failure as an empty value, before the caller gets it.
  if (on_register_read) on_register_read(reg, result);
  return result;
}

// Only a return of 0 from smb_write_mii counts as success.
bool CableDiagnostics::write(int reg, uint16_t value) { return chassis_.smb_write_mii(mii(), reg, value) == 0; }

bool CableDiagnostics::write_field(int reg, int high_bit, int low_bit, uint16_t field) {
  const std::optional<uint16_t> old = read(reg);
  // Writing back a value that was never read would clobber the other bits.
  if (!old) return false;
  // Example: bits 11..8 give mask 0x0F00, and field 6 over an old 0x1234 writes 0x1634; field bits
  // beyond the range are masked off.
  const uint16_t mask = static_cast<uint16_t>(((1U << (high_bit - low_bit + 1)) - 1U) << low_bit);
  const uint16_t value = static_cast<uint16_t>((*old & ~mask) | ((static_cast<unsigned>(field) << low_bit) & mask));
  return write(reg, value);
}

bool CableDiagnostics::wait_for_bit(int reg, int bit) {
  // The PHY takes milliseconds for a test: asking for its done bit more than
  // once a millisecond only loads the chassis.
  constexpr uint32_t kDoneBitIntervalMs = 1;
  // Only a return of 0 from smb_poll_bit counts as success.
  return board_.smb_poll_bit(to_hex(reg), bit, kCableTestTimeoutMs, true, mii(), kDoneBitIntervalMs) == 0;
}

std::optional<int64_t> CableDiagnostics::measure_cable_length() {
  // The start value is written whole, not as a field, so it replaces the rest of the control
  // register.
  if (!write(regs::kAlcdControl, regs::kAlcdStart)) return std::nullopt;
  if (!wait_for_bit(regs::kAlcdControl, regs::low_bit(regs::kAlcdDone))) return std::nullopt;
  const std::optional<uint16_t> control = read(regs::kAlcdControl);
  const std::optional<uint16_t> gain = read(regs::kAlcdGain);
  const std::optional<uint16_t> figure = read(regs::kAlcdFigure);
  // A failed read during the poll also reads as "done"; the value tells.
  if (!control || !gain || !figure || !any_set(*control, regs::kAlcdDone)) return std::nullopt;
  return alcd_length_from_registers(*control, *gain, *figure);
}

std::optional<TdrTable> CableDiagnostics::tdr_measure(int averaging) {
  // The pulse count goes into bits 11..8 of the averaging register; run_tdr passes 1 or 6.
  if (!write_field(regs::kTdrAveraging, 11, 8, static_cast<uint16_t>(averaging))) return std::nullopt;
  for (const regs::TdrTuning& s : regs::kTdrTuning) {
    if (!write_field(s.reg, s.high_bit, s.low_bit, s.value)) return std::nullopt;
  }
  // Start is set as a one-bit field so the register's other bits are kept.
  if (!write_field(regs::kCdcr, regs::low_bit(regs::kCdcrStart), regs::low_bit(regs::kCdcrStart), 1)) return std::nullopt;
  if (!wait_for_bit(regs::kCdcr, regs::low_bit(regs::kCdcrDone))) return std::nullopt;
  const std::optional<uint16_t> cdcr = read(regs::kCdcr);
  // Done must really be set and Fail clear; a set Fail bit discards the whole run.
  if (!cdcr || !any_set(*cdcr, regs::kCdcrDone) || any_set(*cdcr, regs::kCdcrFail)) return std::nullopt;

  TdrRegisters raw;
  const std::optional<uint16_t> flags = read(regs::kTdrPeakFlags);
  if (!flags) return std::nullopt;
  raw.peak_flags = *flags;
  // Two far reflections can fill a distance word with ones: 0xFFFF is a
  // reading like any other, a failed read is no result at all.
  for (size_t k = 0; k < 5; ++k) {
    // Distance words are consecutive registers from kTdrDistance, amplitude words from
    // kTdrAmplitude.
    const std::optional<uint16_t> distance = read(regs::kTdrDistance + static_cast<int>(k));
    if (!distance) return std::nullopt;
    raw.distances[k] = *distance;
  }
  for (size_t k = 0; k < 5; ++k) {
    const std::optional<uint16_t> amplitude = read(regs::kTdrAmplitude + static_cast<int>(k));
    if (!amplitude) return std::nullopt;
    raw.amplitudes[k] = *amplitude;
  }
  return analyse_tdr(raw);
}

namespace {
// A 100 Mb/s link means the link bit set and the 10 Mb/s speed bit clear.
bool has_100m_link(uint16_t physts) { return any_set(physts, regs::kPhystsLink) && !any_set(physts, regs::kPhystsSpeed10); }
}  // namespace

void CableDiagnostics::changed() {
  if (on_view_changed) on_view_changed();
}

void CableDiagnostics::run_alcd() {
  if (busy_) return;
  busy_ = true;
  view_.run_enabled = false;
  // Both results are cleared so the page shows neither while the measurement runs.
  view_.cable_length_m.reset();
  view_.cable_length_failure.reset();
  changed();

  const std::optional<uint16_t> physts_before = read(regs::kPhysts);
  // Read before measuring, so mdix is the state at the start; a failed read leaves it empty.
  view_.mdix = physts_before ? std::optional<bool>(any_set(*physts_before, regs::kPhystsMdix)) : std::nullopt;
  changed();
  // The flag is taken and cleared before measuring, so only the first ALCD after a TDR test can be
  // put down to that test.
  const bool after_tdr = tdr_since_alcd_;
  tdr_since_alcd_ = false;
  const std::optional<int64_t> length = measure_cable_length();
  if (length) {
    view_.cable_length_m = std::max<int64_t>(*length, 0);
  } else {
    // The estimate needs a 100 Mb/s link; without one the PHY never finishes.
    // A link that came back while the PHY waited (auto-negotiation after a
    // TDR test) still cost this measurement.
    const std::optional<uint16_t> physts = read(regs::kPhysts);
    // A failed first PHYSTS read does not count as link down.
    const bool down_before = physts_before && !has_100m_link(*physts_before);
    if (down_before && after_tdr) {
      view_.cable_length_failure = CableLengthFailure::no_link_after_tdr;
    } else if (down_before || (physts && !has_100m_link(*physts))) {
      view_.cable_length_failure = CableLengthFailure::no_100m_link;
    } else {
      view_.cable_length_failure = physts ? CableLengthFailure::timed_out : CableLengthFailure::unreachable;
    }
  }
  view_.run_enabled = true;
  busy_ = false;
  changed();
}

void CableDiagnostics::run_tdr(bool averaging) {
  if (busy_) return;
  busy_ = true;
  view_.run_enabled = false;
  // tdr_running_ lets cd_tick blink the notice; tdr_run itself turns to running only on the first
  // tick.
  tdr_running_ = true;
  view_.tdr.reset();
  changed();

  const std::optional<TdrTable> table = tdr_measure(averaging ? 6 : 1);
  tdr_running_ = false;
  tdr_since_alcd_ = true;  // the test takes the link down until auto-negotiation brings it back
  // The notice is left shown after the run, whatever state the blinking had reached.
  view_.notice_visible = true;
  view_.tdr_run = table ? TdrRun::finished : TdrRun::failed;
  view_.run_enabled = true;
  // A failed run stores no table, matching tdr_run failed.
  view_.tdr = table;
  busy_ = false;
  changed();
}

void CableDiagnostics::cd_tick() {
  // Outside a TDR run the timer does nothing, so the notice stays as run_tdr left it.
  if (!tdr_running_) return;
  view_.tdr_run = TdrRun::running;
  view_.notice_visible = !view_.notice_visible;
  changed();
}

}  // namespace phylab
