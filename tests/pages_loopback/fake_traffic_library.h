// A chassis library table for the traffic generator tests: the generator and
// counter calls recorded as text, a counter block to hand out, and calls that
// can be made to fail.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "chassis/smartbits_library.h"

namespace phylab::test {

struct FakeTrafficState {
  std::vector<std::string> calls;         // e.g. "HTFillPattern 64 x 0xff slot 3"
  std::map<std::string, int32_t> refuse;  // call name -> code it answers
  std::array<int32_t, 18> counters{};     // what HTGetCounters hands out
};

FakeTrafficState& fake_traffic();
// Clears the state and returns a table of the fake's functions.
SmartBitsCalls reset_fake_traffic();

}  // namespace phylab::test
