// The "LPBK/ PRBS" page without its widgets: the seven loopback modes and
// the PHY's built-in PRBS generator and checker.
//
// Every register goes through RegisterAccess (the chassis MII path at the
// PHY's MII address; registers from 0x20 up take the REGCR/ADDAR route).
// Each operation returns what the page shows; the widget only binds it.
//
// Read-modify-write rule: a write is only made from a value that was read in
// the same operation.  When a read fails the operation stops before its
// next write, so a failed read never puts an all-ones value into the chip.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "registers/register_access.h"

namespace phylab {

// ---------------------------------------------------------------------------
// Loopback modes

// The loopback modes, numbered in the order the page lists them.
enum LoopbackMode : int {
  kLoopbackNormal = 0,
  kLoopbackPcsInput = 1,
  kLoopbackPcsOutput = 2,
  kLoopbackDigital = 3,
  kLoopbackAnalog = 4,
  kLoopbackReverse = 5,
  kLoopbackMii = 6,
};
inline constexpr int kLoopbackModeCount = 7;


// The mode's name in machine output, the same in every JSON document:
// "normal", "pcs_input", "pcs_output", "digital", "analog", "reverse", "mii";
// empty for a number out of range.
std::string_view loopback_mode_key(int mode);
// The mode's name in words: "Normal", "PCS Input", "PCS Output"...; empty
// for a number out of range.
std::string loopback_mode_title(int mode);
// The mode a name stands for: its key, or the key with '-' for '_'
// ("pcs-input", as the command line takes it); none for another text.
std::optional<int> loopback_mode_of(std::string_view name);

// The MII loopback's transmit enable can be set exactly while it is the mode
// chosen.
inline bool tx_enable_enabled(std::optional<int> selected_mode) { return selected_mode == kLoopbackMii; }

// Writes the chosen mode (nullopt: none chosen, which writes Normal): 0xB8 bits 4:3, 0xB4 bits 11:10, BISCR bits 6:0, BMCR bit 14, and
// for MII BISCR once more with bit 6 from `tx_enable_checked`.  0, or -1 when
// an access failed (the writes after it are not made).
int update_loopback_mode(RegisterAccess& phy, std::optional<int> selected_mode, bool tx_enable_checked);

struct [[nodiscard]] LoopbackReadBack {
  bool read_ok = false;
  // The mode the PHY is in; nullopt when no single mode is recognised or
  // the read failed.
  std::optional<int> selected_mode;
  bool tx_enable_checked = false;
};

// Reads BISCR and BMCR and recognises the mode.
LoopbackReadBack read_loopback_mode(RegisterAccess& phy);

// ---------------------------------------------------------------------------
// PRBS generator and checker

// Bytes the checker sees per one-second tick at full load on a loop at
// `speed_mbps` (loop_speed_mbps): 125 Mbaud / 8 on a 100 Mb/s loop, as the
// page has always counted it, 10 Mb/s / 8 on any other.
double prbs_bytes_per_tick(int speed_mbps);

// The byte estimate as the page shows it: scientific notation with three
// significant digits and a signed two-digit exponent ("1.40e+07").
std::string format_byte_estimate(double bytes);

// A decimal whole number as typed into the length and gap boxes (blanks
// around it allowed); nullopt for anything else.
std::optional<uint32_t> parse_prbs_number(std::string_view text);

// The PRBS test's state as the page follows it.
struct PrbsView {
  bool running = false;            // the test runs: the window's button offers Stop
  bool run_state_set = false;      // a start, stop or read-back has set `running`
  bool clear_enabled = true;       // never while the test runs
  bool lock_visible = false;       // the lock indicator, which blinks while the checker is locked
  // Bytes checked since Clear; none before the first Clear or count.  After
  // Clear it is 0 until the first locked refresh counts.
  std::optional<double> byte_estimate;
  bool byte_estimate_counted = false;  // a locked refresh counted since Clear
  // Errors since Clear; none before the first Clear or count.
  std::optional<unsigned> error_count;
  // The 8-bit counter wrapped since Clear: more than 256 errors, and
  // error_count is no count.
  bool error_count_wrapped = false;
};

struct PrbsStartRequest {
  std::string packet_length_text;  // packet_len_qx410
  std::string ipg_text;            // ipg_qx410
};

// The PRBS half of the page read-back: the running state from the checker
// lock, the length from BICSR2 and the gap from BICSR1.
// Beside what the page shows, what the PHY is doing: the generator (BISCR
// bit 12) and the checker's lock (bit 11) apart, none when BISCR could not be
// read, and the error count the chip latched last (BICSR1 bits 15:8).
struct [[nodiscard]] PrbsReadBack {
  bool read_ok = false;  // both the length and the gap were read
  std::optional<unsigned> packet_length;
  std::optional<unsigned> ipg;
  std::optional<bool> generator_on;
  std::optional<bool> checker_locked;
  std::optional<unsigned> latched_error_count;
};

// The page's PRBS state between timer ticks: running, the byte estimate, the
// last error count and the lock blink.
//
// The chip's error counter is cumulative: a write of BICSR1 bit 15 copies it
// into bits 15:8 for reading, and only starting the generator clears it.  So
// Clear keeps the chip's count at that moment as the zero of the page's count,
// and counts shown are the errors since then (modulo the 8-bit counter).
class PrbsTest {
 public:
  explicit PrbsTest(RegisterAccess& phy) : phy_(phy) {}

  const PrbsView& view() const { return view_; }
  bool running() const { return view_.running; }

  // Click of `update_prbs`.  Starting needs numbers in both boxes; otherwise
  // nothing is written, the test stays stopped and the result says why.
  // Returns an empty text on success, else the message for the user.  A
  // write the PHY refused ends the start there: the test stays stopped.
  std::string run_stop_prbs(const PrbsStartRequest& request);

  // The start half of that click, whatever the button shows.  A length or
  // gap not given keeps what the PHY holds (BICSR2, BICSR1), as the boxes
  // show it after the page's read-back; a failed read of it starts nothing.
  std::string start_prbs(std::optional<uint32_t> packet_length, std::optional<uint32_t> ipg);

  // The stop half of that click, whatever the button shows: clears the
  // generator's control field.  Empty on success, else the message; when the
  // PHY refused the write the test stays running.
  std::string stop_prbs();

  // Click of `clear_counter_prbs`: latches the chip's counter, zeroes the
  // page's counts, then refreshes the status once.
  void clear_prbs_counters();

  // One status refresh: lock blink, error count, byte estimate.  Reading the
  // count writes BICSR1 bit 15 (the latch).  The estimate grows at the speed
  // the loop runs at, read from the PHY (loop_speed_mbps) at the first locked
  // refresh after a start, a stop or a page read-back and kept until the
  // next; while it cannot be read the estimate does not grow.
  void update_prbs_status();

  // The Timer_prbs tick: the status while running, otherwise the lock text
  // is hidden.
  void prbs_tick();

  // The loop speed the estimate runs at; none before it was read.
  std::optional<int> speed_mbps() const { return speed_mbps_; }

  // Second half of the page read-back.  Clear follows the button.
  PrbsReadBack read_prbs_page();

  double byte_estimate() const { return byte_estimate_; }
  unsigned last_error_count() const { return last_error_count_; }
  // The 8-bit counter wrapped since the last Clear: the count shown is no
  // count.
  bool error_count_wrapped() const { return view_.error_count_wrapped; }

 private:
  void show_running(bool running);
  std::string start_with(uint32_t packet_length, uint32_t ipg);

  RegisterAccess& phy_;
  PrbsView view_;
  double byte_estimate_ = 0.0;
  std::optional<int> speed_mbps_;  // read once, at the first locked refresh
  unsigned last_error_count_ = 0;
  unsigned error_zero_ = 0;  // the chip's count that the page shows as 0
};

// The whole page read-back run by the page switch: the loopback mode, then
// the PRBS fields.
struct LoopbackPrbsPage {
  LoopbackReadBack loopback;
  PrbsReadBack prbs;
};
LoopbackPrbsPage read_loopback_prbs_page(RegisterAccess& phy, PrbsTest& prbs);

}  // namespace phylab
