// FPGA register access over the board link (module ReadWriteFunc_c): a
// register read or write becomes a board frame, a silent board gets one
// reconnect, and a second failure runs the link-failure action.
//
// Results in src/link: a read returns its value with `ok` beside it
// (FpgaRegisterRead, [[nodiscard]]), a write a bool; a failure is counted and
// said through the message sink, never thrown.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "link/serial_port.h"
#include "link/usb_link.h"
#include "link/tick_clock.h"

namespace phylab {

// FPGA registers the program uses.
inline constexpr uint32_t kFpgaControl = 0;
inline constexpr uint32_t kFpgaMdioData = 2;
inline constexpr uint32_t kFpgaMdioCommand = 3;
inline constexpr uint32_t kFpgaProbe = 4;
inline constexpr uint32_t kFpgaRamAccess = 0x50;

// The word written to kFpgaMdioCommand for one MDIO transaction:
// data + register * 2^16 + 2^24 (write) or 2^25 (read) + PHY address * 2^27.
int64_t mdio_command_word(uint32_t reg_field, bool write, uint16_t data, uint32_t phy_address);

// One FPGA register read with its outcome: ok only when the board answered
// with exactly the bytes asked for (no reply, a short or a long reply fail).
struct [[nodiscard]] FpgaRegisterRead {
  bool ok = false;
  int32_t value = 0;  // as read_fpga_register gives it
};

class FpgaAccess {
 public:
  FpgaAccess(SerialPort& serial, UsbLink& usb, TickClock& clock);

  // The register's value (signed 32-bit).  A reply missing or of the wrong
  // length is asked for again after a reconnect; when the second reply is
  // still wrong the link-failure action runs and the read fails as a lost
  // reply does: the value is 0 (a byte lost on the line must never become a
  // value the register did not hold).  The third argument is accepted and
  // ignored.
  int32_t read_fpga_register(uint32_t address, int16_t byte_count = 4, bool unused = false);
  // The same read, with whether the full reply came.
  FpgaRegisterRead read_fpga(uint32_t address, int16_t byte_count = 4);

  // Values above 2^31 - 1 are taken modulo 2^32; the low byte_count bytes are
  // sent.  True when the frame went out, possibly after one reconnect.
  bool write_fpga_register(uint32_t address, int64_t value, int16_t byte_count = 4, bool close_usb = false);

  // Read once from the settings when the set-up window loads; only whether it
  // is 0 matters (0 enables the restart probe after a write of 1 to register 0).
  int16_t LastChip = -1;

  // Run in place when the board stays silent after a reconnect: the main
  // window's close procedure.  The window stays open and the program goes on.
  // It runs once per silence: until the board answers again, a failing
  // access is not retried, runs no reconnect and no action (a dead board
  // would otherwise cost seconds per access), except that a reconnect is
  // tried again every kSilentReconnectIntervalMs so a board that comes back
  // is found.
  std::function<void()> link_failure_action;
  static constexpr uint32_t kSilentReconnectIntervalMs = 30000;
  // True from the link-failure action until the board answers again.
  bool board_silent() const { return board_silent_; }

  // Accesses that failed in the end (after the reconnect, or at once while
  // the board is silent), counted since the program started; a caller takes
  // the difference over what it ran.
  uint64_t failed_reads = 0;
  uint64_t failed_writes = 0;

  // The restart probe, run when the program writes 1 to the control
  // register while LastChip is 0: it reads `reg` at every MII address (1
  // aside) until one answers `answer`.  The PHY layer sets it (BMSR and its
  // value after reset); without it the probe reads nothing.
  void set_restart_probe(uint32_t reg, uint16_t answer) { probe_ = ProbeTarget{reg, answer}; }

  // Whether the board answered the last register read or write (after the
  // reconnect, if one was needed); empty before the first access.  The main
  // window's status line shows it.
  std::optional<bool> last_access_answered;

 private:
  void run_link_failure_action();
  // Whether a failed access may be retried after a reconnect: always while
  // the board is not known to be silent, else once per interval.
  bool may_reconnect();
  void restart_probe();

  SerialPort& serial_;
  UsbLink& usb_;
  TickClock& clock_;
  struct ProbeTarget {
    uint32_t reg;
    uint16_t answer;
  };
  std::optional<ProbeTarget> probe_;
  bool board_silent_ = false;
  uint32_t silent_reconnect_at_ = 0;  // clock time of the last reconnect while silent
};

}  // namespace phylab
