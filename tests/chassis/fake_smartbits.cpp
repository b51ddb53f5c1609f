/*
 * A fake SmartBits chassis for tests, held in one process-wide state. reset_fake_chassis clears
 * that state and returns a SmartBitsCalls table of capture-less lambdas. Each lambda logs its call
 * as one text line in calls, notes the watched flag when one is set, and returns the refusal code
 * a test set for that function name. MII reads come from registers indexed by register number.
 * Writes land there only when the answer is not negative. The state lasts until the next reset.
 */
#include "fake_smartbits.h"

#include <cstdio>

namespace phylab::test {

// A function-local static lets the lambdas, which capture nothing, all reach the same state.
FakeChassisState& fake_chassis() {
  static FakeChassisState state;
  return state;
}

namespace {

// Records the call; returns the refusal code when one is set, else `result`.
int32_t answer(const std::string& name, const std::string& text, int32_t result = 0) {
  // flag_at_call grows alongside calls only while watched_flag is set, so its entries line up with
  // the calls made after the flag was set.
  FakeChassisState& s = fake_chassis();
  s.calls.push_back(text.empty() ? name : name + " " + text);
  if (s.watched_flag != nullptr) s.flag_at_call.push_back(*s.watched_flag);
  // A refusal overrides any result, including the controller value ETGetController would return.
  auto it = s.refuse.find(name);
  return it != s.refuse.end() ? it->second : result;
}

// Eight bytes hold "0x", four hex digits and the terminator; HTWriteMII passes a uint16_t, so
// 0x4000 prints as "0x4000" with nothing cut off.
std::string hex4(unsigned value) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%04x", value);
  return buf;
}

std::string slot_text(int32_t hub, int32_t slot, int32_t port) {
  return "hub " + std::to_string(hub) + " slot " + std::to_string(slot) + " port " + std::to_string(port);
}

}  // namespace

SmartBitsCalls reset_fake_chassis() {
  // Assigning a fresh state empties the call log, the refusals and the registers before the new
  // table is handed out.
  fake_chassis() = FakeChassisState{};
  SmartBitsCalls c;
  c.NSSocketLink = [](const char* ip, int32_t tcp_port, int32_t reserved) -> int32_t {
    return answer("NSSocketLink", "\"" + std::string(ip) + "\" " + std::to_string(tcp_port) + " " +
                                      std::to_string(reserved));
  };
  c.NSUnLink = []() -> int32_t { return answer("NSUnLink", ""); };
  c.HTSlotOwnership = [](int32_t hub, int32_t slot) -> int32_t {
    return answer("HTSlotOwnership", "hub " + std::to_string(hub) + " slot " + std::to_string(slot));
  };
  c.HTSlotReserve = [](int32_t hub, int32_t slot) -> int32_t {
    return answer("HTSlotReserve", "hub " + std::to_string(hub) + " slot " + std::to_string(slot));
  };
  c.ETGetController = []() -> int32_t { return answer("ETGetController", "", fake_chassis().controller); };
  c.NSSetPortMappingMode = [](int32_t mode) -> int32_t {
    return answer("NSSetPortMappingMode", std::to_string(mode));
  };
  // The outputs are written before answer runs, so even a refused call leaves the address set.
  c.HTFindMIIAddress = [](uint16_t* address, uint16_t* second, int32_t hub, int32_t slot, int32_t port) -> int32_t {
    *address = fake_chassis().mii_address;
    *second = 0;
    return answer("HTFindMIIAddress", slot_text(hub, slot, port));
  };
  c.HTReadMII = [](uint16_t address, uint16_t reg, uint16_t* value, int32_t hub, int32_t slot,
                   int32_t port) -> int32_t {
    *value = fake_chassis().registers[reg];
    return answer("HTReadMII", std::to_string(address) + " " + std::to_string(reg) + " " + slot_text(hub, slot, port));
  };
  c.HTWriteMII = [](uint16_t address, uint16_t reg, uint16_t value, int32_t hub, int32_t slot,
                    int32_t port) -> int32_t {
    const int32_t result = answer("HTWriteMII", std::to_string(address) + " " + std::to_string(reg) + " " +
                                                    hex4(value) + " " + slot_text(hub, slot, port));
    // A refused write returns its negative code and leaves the register unchanged, so a later read
    // still sees the old value.
    if (result >= 0) fake_chassis().registers[reg] = value;
    return result;
  };
  return c;
}

}  // namespace phylab::test
