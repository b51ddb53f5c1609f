// A PHY behind the register access that records every access in order and
// fails the reads or writes of chosen registers.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <vector>

#include "registers/register_access.h"

namespace phylab::testing {

struct Access {
  char op;  // 'r' or 'w'
  uint16_t address;
  uint16_t value;  // written value; 0 for a read
  bool operator==(const Access&) const = default;
};

inline Access rd(uint16_t address) { return {'r', address, 0}; }
inline Access wr(uint16_t address, uint16_t value) { return {'w', address, value}; }

inline void PrintTo(const Access& a, std::ostream* os) {
  *os << a.op << " 0x" << std::hex << a.address;
  if (a.op == 'w') *os << " = 0x" << a.value;
}

class FakePhy final : public RegisterAccess {
 public:
  RegisterRead read(uint16_t address) override {
    accesses.push_back(rd(address));
    if (failing_reads.count(address)) return {};
    return {true, registers[address]};
  }
  bool write(uint16_t address, uint16_t value) override {
    accesses.push_back(wr(address, value));
    if (failing_writes.count(address)) return false;
    registers[address] = value;
    return true;
  }
  std::vector<Access> writes() const {
    std::vector<Access> out;
    for (const Access& a : accesses)
      if (a.op == 'w') out.push_back(a);
    return out;
  }

  std::map<uint16_t, uint16_t> registers;
  std::set<uint16_t> failing_reads;
  std::set<uint16_t> failing_writes;
  std::vector<Access> accesses;
};

}  // namespace phylab::testing
