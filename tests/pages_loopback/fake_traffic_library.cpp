/*
 * Records each chassis call as one line of text in a single shared state and answers it with the
 * code the test put under that call's name in `refuse`, or 0 when there is none.
 * `reset_fake_traffic` empties that state and returns a table of lambdas that capture nothing, so
 * every one of them reaches the state through `fake_traffic()`. A test calls the reset first, then
 * sets `refuse` and `counters` and reads `calls` afterwards, because a later reset discards them.
 */
#include "fake_traffic_library.h"

#include <cstdio>

namespace phylab::test {

// A function-local static: one state for the whole process, kept from test to test until
// `reset_fake_traffic` replaces it.
FakeTrafficState& fake_traffic() {
  static FakeTrafficState state;
  return state;
}

namespace {

// Records the call before checking the refusal, so a refused call still appears in `calls`; a name
// absent from `refuse` answers 0.
int32_t answer(const std::string& name, const std::string& args) {
  FakeTrafficState& s = fake_traffic();
  s.calls.push_back(name + " " + args);
  auto it = s.refuse.find(name);
  return it != s.refuse.end() ? it->second : 0;
}

// Hub 0 with port 0 shortens to "slot N": (0, 3, 0) gives "slot 3", while (1, 3, 2) gives "hub 1
// slot 3 port 2", and (0, 3, 1) also takes the long form.
std::string where(int32_t hub, int32_t slot, int32_t port) {
  return hub == 0 && port == 0 ? "slot " + std::to_string(slot)
                               : "hub " + std::to_string(hub) + " slot " + std::to_string(slot) + " port " +
                                     std::to_string(port);
}

}  // namespace

SmartBitsCalls reset_fake_traffic() {
  // Assigning a fresh value clears the recorded calls, the refusals and the counter block in one
  // step.
  fake_traffic() = FakeTrafficState{};
  SmartBitsCalls c;
  c.HTTransmitMode = [](int32_t mode, int32_t hub, int32_t slot, int32_t port) -> int32_t {
    return answer("HTTransmitMode", std::to_string(mode) + " " + where(hub, slot, port));
  };
  c.HTBurstCount = [](int32_t count, int32_t hub, int32_t slot, int32_t port) -> int32_t {
    return answer("HTBurstCount", std::to_string(count) + " " + where(hub, slot, port));
  };
  c.HTFillPattern = [](int32_t entries, const int32_t* pattern, int32_t hub, int32_t slot, int32_t port) -> int32_t {
    // Entry count and the one value every entry holds ("mixed" otherwise).
    std::string value = "-";
    // With zero or negative entries the pattern is never read and the value stays "-"; 64 entries
    // all holding 0xff give "64 x 0xff".
    if (entries > 0) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "0x%x", static_cast<unsigned>(pattern[0]));
      value = buf;
      for (int32_t i = 1; i < entries; ++i) {
        if (pattern[i] != pattern[0]) value = "mixed";
      }
    }
    return answer("HTFillPattern", std::to_string(entries) + " x " + value + " " + where(hub, slot, port));
  };
  c.HTDataLength = [](int32_t length, int32_t hub, int32_t slot, int32_t port) -> int32_t {
    return answer("HTDataLength", std::to_string(length) + " " + where(hub, slot, port));
  };
  // NSDelay carries no location, so its record is only the seconds.
  c.NSDelay = [](int32_t seconds) -> int32_t { return answer("NSDelay", std::to_string(seconds)); };
  c.HTRun = [](int32_t mode, int32_t hub, int32_t slot, int32_t port) -> int32_t {
    return answer("HTRun", std::to_string(mode) + " " + where(hub, slot, port));
  };
  c.HTGetCounters = [](int32_t* counters, int32_t hub, int32_t slot, int32_t port) -> int32_t {
    const int32_t result = answer("HTGetCounters", where(hub, slot, port));
    // A failing call scribbles over the block, as a half-done transfer might.
    for (size_t i = 0; i < 18; ++i) counters[i] = result < 0 ? -7 : fake_traffic().counters[i];
    return result;
  };
  c.HTSetCommand = [](int32_t command, int32_t a1, int32_t a2, int32_t a3, void* data, int32_t hub, int32_t slot,
                      int32_t port) -> int32_t {
    // Only whether `data` is null is recorded; what it points to is never read.
    return answer("HTSetCommand", std::to_string(command) + " " + std::to_string(a1) + " " + std::to_string(a2) +
                                      " " + std::to_string(a3) + (data ? " data " : " null ") + where(hub, slot, port));
  };
  return c;
}

}  // namespace phylab::test
