// A PHY behind RegisterAccess for the page logic: registers in a map, every
// write recorded in order, read-only bits that writes leave alone, and reads
// and writes that can be made to fail.
#pragma once

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "phy/register_addresses.h"
#include "registers/register_access.h"

namespace phylab::test {

class FakeRegisterAccess final : public RegisterAccess {
 public:
  FakeRegisterAccess() {
    read_only[regs::kBiscr] = 0x0F00;  // BISCR status bits 11:8
    read_only[regs::kBicsr1] = 0xFF00;  // BICSR1 error count
  }

  RegisterRead read(uint16_t address) override {
    reads.push_back(address);
    if (failing_reads.count(address)) return {};
    return {true, regs[address]};
  }
  bool write(uint16_t address, uint16_t value) override {
    writes.emplace_back(address, value);
    if (failing_writes.count(address)) return false;
    const uint16_t keep = read_only.count(address) ? read_only[address] : 0;
    regs[address] = static_cast<uint16_t>((regs[address] & keep) | (value & ~keep));
    return true;
  }

  std::map<uint16_t, uint16_t> regs;
  std::map<uint16_t, uint16_t> read_only;
  std::set<uint16_t> failing_reads;
  std::set<uint16_t> failing_writes;  // refused: recorded, the register unchanged
  std::vector<uint16_t> reads;
  std::vector<std::pair<uint16_t, uint16_t>> writes;
};

}  // namespace phylab::test
