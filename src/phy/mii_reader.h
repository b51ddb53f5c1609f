// A register read on the chassis MII path, for code (such as the polls) that
// only needs to read.
#pragma once

#include <cstdint>

#include "phy/register_read.h"

namespace phylab {

class MiiReader {
 public:
  virtual ~MiiReader() = default;
  // Register `reg` of the PHY at `mii_address` with whether the library
  // call worked.  Registers from 32 up go through REGCR/ADDAR.
  virtual RegisterRead read_mii(int mii_address, int reg) = 0;

  // The same read as one number, as the scripts and the shell print it: the
  // 16-bit value as a signed number (0x8001 reads as -32767), or -1 on error.
  int32_t smb_read_mii(int mii_address, int reg) {
    const RegisterRead r = read_mii(mii_address, reg);
    return r.ok ? static_cast<int16_t>(r.value) : -1;
  }
};

}  // namespace phylab
