// The watched access to the PHY the report's sections use: every register
// access passes through it, so a section knows whether the board or chassis
// failed one of its accesses, and the report knows every register it wrote.
// The report runner's own.
#pragma once

#include <set>
#include <string>

#include "chassis/chassis_call_log.h"
#include "chassis/smb_chassis.h"
#include "registers/register_access.h"
#include "registers/register_map.h"
#include "registers/register_trace.h"

namespace phylab::report {

inline std::string hex4(uint16_t address) { return register_address_hex(address); }

inline std::string register_name(uint16_t address) { return register_display_name(address); }

// The PHY as the report sees it: every access passes through here, so a
// section knows whether the board or chassis failed one of its accesses,
// and the report knows every register it wrote.
class WatchedAccess final : public RegisterAccess {
 public:
  WatchedAccess(RegisterAccess& phy, SmbControlLog* log, const SmbChassis& chassis)
      : phy_(phy), log_(log), chassis_(chassis) {}

  RegisterRead read(uint16_t address) override {
    const int before = log_failures();
    const RegisterRead r = phy_.read(address);
    if (!r.ok) note("reading register " + hex4(address) + " (" + register_name(address) + ")", "HTReadMII", before);
    return r;
  }
  bool write(uint16_t address, uint16_t value) override {
    const int before = log_failures();
    written_.insert(address);
    const bool ok = phy_.write(address, value);
    if (!ok) note("writing register " + hex4(address) + " (" + register_name(address) + ")", "HTWriteMII", before);
    return ok;
  }

  int failures() const { return failures_; }
  const std::string& last_failure() const { return last_failure_; }
  const std::set<uint16_t>& written() const { return written_; }
  // A failure seen outside this access (a chassis call of the cable tests
  // or the traffic generator).
  void note_failure(std::string text) {
    ++failures_;
    last_failure_ = std::move(text);
  }
  int log_failures() const { return log_ ? log_->failure_count() : 0; }
  // The chassis log's line for a failure logged since `before`, or empty.
  std::string log_line_since(int before) const {
    if (!log_ || log_->failure_count() == before) return {};
    return log_->last_failure();
  }

 private:
  void note(const std::string& what, const char* call, int before) {
    std::string text = what + " failed";
    const std::string line = log_line_since(before);
    // An extended register goes through REGCR/ADDAR: its read can fail in a
    // write, so the chassis names the call that failed.
    const std::string failed = line.empty() || chassis_.last_failed_call().empty() ? call : chassis_.last_failed_call();
    text += line.empty() ? " (no answer through " + failed + ")" : " (" + failed + ": " + line + ")";
    note_failure(std::move(text));
  }

  RegisterAccess& phy_;
  SmbControlLog* log_;
  const SmbChassis& chassis_;
  int failures_ = 0;
  std::string last_failure_;
  std::set<uint16_t> written_;
};

}  // namespace phylab::report
