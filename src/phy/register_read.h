// One PHY register read with its outcome.  A register can hold 0xFFFF, so a
// failed read is told apart by `ok`, never by the value.
#pragma once

#include <cstdint>

namespace phylab {

struct RegisterRead {
  bool ok = false;     // the read got a full, successful answer
  uint16_t value = 0;  // the register's 16 bits; meaningful only when ok
};

}  // namespace phylab
