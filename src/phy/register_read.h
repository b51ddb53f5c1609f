// One PHY register read with its outcome.  A register can hold 0xFFFF, so a
// failed read is told apart by `ok`, never by the value.
//
// Results in src/phy: a read is a RegisterRead ([[nodiscard]]: `ok` beside
// the value), a write a bool.  The old -1 / FFFF stays in the script texts only.
#pragma once

#include <cstdint>

namespace phylab {

struct [[nodiscard]] RegisterRead {
  bool ok = false;     // the read got a full, successful answer
  uint16_t value = 0;  // the register's 16 bits; meaningful only when ok
};

}  // namespace phylab
