// A register read on the chassis MII path, for code (such as the polls) that
// only needs to read.
#pragma once

#include <cstdint>

namespace phylab {

class MiiReader {
 public:
  virtual ~MiiReader() = default;
  // The 16-bit register value as a signed number (0x8001 reads as -32767),
  // or -1 on error.  Registers from 32 up go through REGCR/ADDAR.
  virtual int32_t smb_read_mii(int mii_address, int reg) = 0;
};

}  // namespace phylab
