// The chassis MII read as the polls see it.
#pragma once

#include <cstdint>

namespace phylab {

class MiiReader {
 public:
  virtual ~MiiReader() = default;
  // 16-bit signed register value, or -1 on an error.
  virtual int32_t smb_read_mii(int mii_address, int reg) = 0;
};

}  // namespace phylab
