// The program's layer over the chassis library: the link, the slot, the MII
// address search and register access on the chassis port, and the hardware
// reset of the PHY behind it.
//
// Every library result passes through the result log.  Every call addresses
// hub 0, port 0 and the zero-based slot of the current selections.
#pragma once

#include <cstdint>
#include <string>

#include "link/tick_clock.h"
#include "phy/mii_reader.h"
#include "phy/phy_selections.h"
#include "chassis/smartbits_library.h"
#include "chassis/smb_result_log.h"

namespace phylab {

class SmbChassis final : public MiiReader {
 public:
  // All three outlive this object.
  SmbChassis(const SmartBitsLibrary& library, SmbResultLog& log, const PhySelections& selections);

  // NSSocketLink with the address text and the chassis port 16385.  A text
  // "host:port" (one colon, a port 1..65535) reaches a chassis on another
  // port, such as a simulated bench on a free one.  Returns the library
  // result (already logged).
  int32_t smb_link(const std::string& ip_address);

  // Ownership, reservation, then the port-mapping set-up, each only after the
  // one before succeeded.  Returns 0, or the first failing (logged) result.
  int32_t smb_take_slot(int32_t library_slot);

  // The MII address of the PHY on the port, or -1 when the search fails.
  int32_t smb_find_mii_address(int32_t library_slot);

  int32_t smb_unlink();

  // Register `reg` of the PHY at `mii_address`; ok is the library call's
  // result, so a register holding 0xFFFF reads as such.  Addresses and
  // registers 0..31 go straight to the library; registers from 32 up are set
  // up through REGCR/ADDAR first.  smb_read_mii (MiiReader) gives the same
  // read as one signed number, -1 on error.
  RegisterRead read_mii(int mii_address, int reg) override;

  // Writes the 16-bit pattern of `value` (-32768..65535); 0, or -1 on error.
  int32_t smb_write_mii(int mii_address, int reg, int32_t value);

  // Once `cancellation` is raised (Ctrl-C), register reads and writes fail
  // at once without a library call: a slow or silent chassis would otherwise
  // hold a stopped command for a timeout per call.  Such a refusal is not a
  // chassis failure and is not logged.  Null (the default): every call goes
  // out, as a command that must put the PHY back after a stop needs.
  void end_calls_when(const WaitCancellation* cancellation) { cancellation_ = cancellation; }

  // The library call that failed last in read_mii or smb_write_mii
  // ("HTReadMII", "HTWriteMII"; an extended register's access can fail in
  // either), or empty when none has.
  const std::string& last_failed_call() const { return last_failed_call_; }

  const SmartBitsLibrary& library() const { return library_; }
  SmbResultLog& result_log() { return log_; }
  int32_t library_slot() const { return selections_.smartbits_library_slot(); }

 private:
  // Points REGCR/ADDAR at extended register `reg`; false when a write failed.
  bool select_extended(int mii_address, int reg);
  int32_t logged(int32_t result) { return log_.log_smb_result(result); }
  bool calls_ended() const { return cancellation_ != nullptr && cancellation_->cancelled(); }

  const SmartBitsLibrary& library_;
  SmbResultLog& log_;
  const PhySelections& selections_;
  const WaitCancellation* cancellation_ = nullptr;
  std::string last_failed_call_;
};

}  // namespace phylab
