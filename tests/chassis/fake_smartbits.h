// A chassis library stand-in for unit tests: a table of plain C functions over
// one shared state that each test resets.  Every call is recorded as text;
// any call can be made to answer a given code instead.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "chassis/smartbits_library.h"

namespace phylab::test {

struct FakeChassisState {
  std::vector<std::string> calls;              // e.g. "HTWriteMII 1 13 0x001f slot 2"
  std::map<std::string, int32_t> refuse;       // call name -> code it answers
  std::map<int, uint16_t> registers;           // register -> value, one PHY
  uint16_t mii_address = 1;                    // what HTFindMIIAddress reports
  int32_t controller = 4;                      // what ETGetController reports
  const bool* watched_flag = nullptr;          // sampled at each call when set
  std::vector<bool> flag_at_call;
};

FakeChassisState& fake_chassis();
// Clears the state and returns a table pointing at the fake's functions.
SmartBitsCalls reset_fake_chassis();

}  // namespace phylab::test
