// Cable diagnostics of the CD page (module tab_power_and_cd): the cable
// length estimate (ALCD) and the time-domain reflectometry test (TDR).
//
// The formulas that turn the PHY's raw figures into metres and reflections
// are free functions over register values, so they can be checked without a
// PHY.  CableDiagnostics runs the measurements on the chassis MII path and
// keeps what they found in a CdState; the page widget shows that state in
// its controls whenever on_view_changed fires.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace phylab {

class SmbChassis;
class BoardPrimitives;
struct PhySelections;

// Registers and bits: phy/register_addresses.h.
inline constexpr uint32_t kCableTestTimeoutMs = 2000;

inline constexpr int kTdrPeaks = 10;  // 0..4 channel A, 5..9 channel B

// ---- ALCD ----

// The rounded length in metres from the three ALCD registers; negative
// results are possible (the page shows them as 0).
int64_t alcd_length_from_registers(uint16_t alcd_control, uint16_t gain, uint16_t figure);

// "0" for a negative length, else its decimal digits.
std::string cable_length_text(int64_t length_m);

// Why an ALCD measurement gave no length.
enum class CableLengthFailure {
  no_link_after_tdr,  // no 100 Mb/s link: the TDR test just before took it down
  no_100m_link,       // no 100 Mb/s link
  timed_out,          // the PHY did not finish within 2 s
  unreachable,        // the PHY could not be reached
};
// The failure explained in a sentence.
const char* cable_length_failure_text(CableLengthFailure failure);

// The pair the PHY receives on: A (pins 1-2) when it runs crossed over
// (PHYSTS MDI-X), B (pins 3-6) otherwise or when that is not known.
inline char receive_pair(std::optional<bool> mdix) { return mdix.value_or(false) ? 'A' : 'B'; }

// ---- TDR ----

struct TdrRegisters {
  uint16_t peak_flags = 0;                  // 0x18A: polarities and cross flags
  std::array<uint16_t, 5> distances{};      // 0x180..0x184
  std::array<uint16_t, 5> amplitudes{};     // 0x185..0x189
};

// What the test found on one pair, as data: the table's texts are made for
// the page, this is what every other caller judges from.
enum class TdrFindingKind {
  terminated,  // no reflection at all: the pair ends in its termination
  open,        // a reflection above the threshold with positive polarity
  short_circuit,  // one above the threshold with negative polarity
  crossed,     // the PHY flagged a cross between the two pairs
  reflections,    // reflections, none strong enough to be a fault
};
// "terminated", "open", "short", "crossed", "reflections"
const char* tdr_finding_name(TdrFindingKind kind);
bool tdr_finding_is_fault(TdrFindingKind kind);

struct TdrChannelFinding {
  TdrFindingKind kind = TdrFindingKind::terminated;
  std::optional<double> distance_m;  // open, short and crossed: where
  std::optional<double> amplitude;   // open, short and crossed: raw / 256
};

// One recorded reflection as the registers hold it.
struct [[nodiscard]] TdrPeakReading {
  int raw_distance = 0;   // 0: no peak
  int raw_amplitude = 0;  // 0..127
  bool positive = false;  // the polarity an open gives; a short's is negative
};
// The ten peaks (0..4 channel A, 5..9 channel B), nearest first per channel.
std::array<TdrPeakReading, kTdrPeaks> tdr_peak_readings(const TdrRegisters& raw);

// One row of the result table.  A channel with no reflection at all marks
// its first row `terminated`; after a fault the channel's rows from the
// fault's on are cleared to zero and the fault takes its first row.
struct TdrRow {
  bool terminated = false;
  int raw_distance = 0;   // 0: no converted distance (the row shows 0)
  int raw_amplitude = 0;
};

struct TdrTable {
  TdrRegisters raw;  // what the engine left, for callers that judge every peak
  std::array<TdrRow, kTdrPeaks> rows;
  std::vector<std::string> messages;  // what the analysis found, one sentence each
  std::array<TdrChannelFinding, 2> channels;  // A, then B
};

// Detection threshold for a reflection at raw distance d.
double tdr_threshold(int raw_distance);
// Display forms of a raw distance (metres, rounded half to even) and a raw
// amplitude (raw / 256).
std::string tdr_distance_text(int raw_distance);
// The same distance as a number of whole metres.
int64_t tdr_distance_m(int raw_distance);
std::string tdr_amplitude_text(int raw_amplitude);

// Decides open, short, crossed or terminated per channel and converts the
// peaks to display units.
TdrTable analyse_tdr(const TdrRegisters& raw);

// The extended registers a TDR test sets up (the pulse count first), for
// work that must put them back afterwards.
std::vector<uint16_t> tdr_setup_registers();

// ---- The CD page's state ----

enum class TdrRun {
  not_run,
  running,
  finished,  // the test ran to its end (what it found is in the table)
  failed,    // it did not finish, reported Diagnostic Fail, or the PHY could not be reached
};

struct CdState {
  bool run_enabled = true;  // both Run buttons: no measurement runs
  // The last ALCD measurement: its length in metres (0 for a negative
  // estimate), or why there is none.  Both none before the first
  // measurement and while one runs.
  std::optional<int64_t> cable_length_m;
  std::optional<CableLengthFailure> cable_length_failure;
  // PHYSTS's MDI-X bit when the last ALCD measurement started; none before
  // one, or when PHYSTS could not be read (see receive_pair).
  std::optional<bool> mdix;
  TdrRun tdr_run = TdrRun::not_run;
  bool notice_visible = false;  // the TDR notice; it blinks while a test runs
  std::optional<TdrTable> tdr;  // the last TDR test's findings; none when it failed or runs
};

class CableDiagnostics {
 public:
  // All three outlive this object.
  CableDiagnostics(SmbChassis& chassis, BoardPrimitives& board, const PhySelections& selections);

  // One ALCD measurement: the length in metres, or no value when the PHY did
  // not finish within 2 s or a register could not be reached.
  std::optional<int64_t> measure_cable_length();

  // One TDR test with the given pulse count (1 or 6): the table, or no value
  // when the PHY did not finish, reported Diagnostic Fail, or a register
  // could not be reached.
  std::optional<TdrTable> tdr_measure(int averaging);

  // The Run buttons: measure and show.  Ignored while a test runs (the
  // waits let window events run, so a click could arrive meanwhile).
  void run_alcd();
  void run_tdr(bool averaging);

  // cd_timer: blinks the running notice while a TDR test runs.
  void cd_tick();

  bool tdr_running() const { return tdr_running_; }
  bool busy() const { return busy_; }
  const CdState& view() const { return view_; }

  // Called whenever the view changed, also in the middle of a run.
  std::function<void()> on_view_changed;
  // Called with each register a measurement reads and the value it read
  // (none: the read failed), for callers that show the raw figures.  The
  // polls for "done" are not reported.
  std::function<void(int reg, std::optional<uint16_t> value)> on_register_read;

 private:
  int mii() const;
  // The register's 16-bit value, or no value when the chassis access failed.
  std::optional<uint16_t> read(int reg);
  bool write(int reg, uint16_t value);
  bool write_field(int reg, int high_bit, int low_bit, uint16_t field);
  bool wait_for_bit(int reg, int bit);
  void changed();

  SmbChassis& chassis_;
  BoardPrimitives& board_;
  const PhySelections& selections_;
  CdState view_;
  bool busy_ = false;
  bool tdr_running_ = false;
  bool tdr_since_alcd_ = false;  // a TDR test ran after the last ALCD started
};

}  // namespace phylab
