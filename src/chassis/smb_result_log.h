// Where the chassis path hands every library result.  The real log (the file
// "SMBControlLog.txt") lives in the smartbits layer above; the phy layer only
// needs somewhere to pass results through.
//
// Results in src/chassis: each library call returns the library's int code
// (negative: refused), and every code passes through this log; a step made of
// several calls returns a [[nodiscard]] outcome (SmartBitsSetupOutcome).
#pragma once

#include <cstdint>

namespace phylab {

class SmbResultLog {
 public:
  virtual ~SmbResultLog() = default;
  // Returns `code` unchanged; a negative code is recorded first.
  virtual int32_t log_smb_result(int32_t code) = 0;
};

}  // namespace phylab
