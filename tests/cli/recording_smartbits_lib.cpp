// A chassis library that records every call and passes it on to another
// one: each call appends a line to the file named by PHYLAB_RECORD_CALLS,
// then the library named by PHYLAB_RECORD_FORWARD (the simulated chassis)
// answers it.  Loaded by the program under test and by the test itself, so
// both call sequences can be compared line by line.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "chassis/smartbits_api.h"

namespace {

// Opens and closes the file for every line, so the program under test and the test itself, each
// loading this library, append to one shared file in the order the calls happen. When
// PHYLAB_RECORD_CALLS is unset nothing is recorded, and a file that cannot be opened is skipped
// without an error.
void record(const std::string& line) {
  const char* path = std::getenv("PHYLAB_RECORD_CALLS");
  if (!path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

// Each function-pointer type Fn gets its own static handle, so the forward library is opened once
// per type rather than once overall. While PHYLAB_RECORD_FORWARD is unset the handle stays null
// and the variable is read again on the next call. The result is null when the library or the
// symbol is missing.
template <typename Fn>
Fn forward(const char* name) {
  static void* handle = nullptr;
  if (!handle) {
    const char* path = std::getenv("PHYLAB_RECORD_FORWARD");
    handle = path ? ::dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
  }
  return handle ? reinterpret_cast<Fn>(::dlsym(handle, name)) : nullptr;
}

// Widening to int64_t makes uint16_t and int32_t arguments print as plain decimal numbers: a
// register value of 0x1F becomes "31".
std::string n(int64_t v) { return std::to_string(v); }

}  // namespace

// Expects a function-pointer type spelled as the function's name followed by _fn. The return
// inside the loop returns from the exported function, giving -1 when nothing could be forwarded.
#define PHYLAB_FORWARD(name, ...)                                                     \
  do {                                                                                \
    auto fn = forward<name##_fn>(#name);                        \
    return fn ? fn(__VA_ARGS__) : -1;                                                 \
  } while (0)

// C names with default visibility let dlsym and the program under test find these functions by
// their plain names.
#define PHYLAB_EXPORT extern "C" __attribute__((visibility("default")))

// A null address is recorded as empty text; the TCP port is left out so that lines from different
// runs still match.
PHYLAB_EXPORT int32_t NSSocketLink(const char* ip_address, int32_t tcp_port, int32_t reserved) {
  record("NSSocketLink " + std::string(ip_address ? ip_address : "") + " " + n(reserved));  // the port varies
  PHYLAB_FORWARD(NSSocketLink, ip_address, tcp_port, reserved);
}
PHYLAB_EXPORT int32_t NSUnLink(void) {
  record("NSUnLink");
  PHYLAB_FORWARD(NSUnLink);
}
PHYLAB_EXPORT int32_t HTSlotOwnership(int32_t hub, int32_t slot) {
  record("HTSlotOwnership " + n(hub) + " " + n(slot));
  PHYLAB_FORWARD(HTSlotOwnership, hub, slot);
}
PHYLAB_EXPORT int32_t HTSlotReserve(int32_t hub, int32_t slot) {
  record("HTSlotReserve " + n(hub) + " " + n(slot));
  PHYLAB_FORWARD(HTSlotReserve, hub, slot);
}
PHYLAB_EXPORT int32_t ETGetController(void) {
  record("ETGetController");
  PHYLAB_FORWARD(ETGetController);
}
PHYLAB_EXPORT int32_t NSSetPortMappingMode(int32_t mode) {
  record("NSSetPortMappingMode " + n(mode));
  PHYLAB_FORWARD(NSSetPortMappingMode, mode);
}
// The two pointers are outputs filled in by the forwarded library, so only the inputs are
// recorded.
PHYLAB_EXPORT int32_t HTFindMIIAddress(uint16_t* mii_address, uint16_t* second_value, int32_t hub, int32_t slot,
                                       int32_t port) {
  record("HTFindMIIAddress " + n(hub) + " " + n(slot) + " " + n(port));
  PHYLAB_FORWARD(HTFindMIIAddress, mii_address, second_value, hub, slot, port);
}
PHYLAB_EXPORT int32_t HTReadMII(uint16_t mii_address, uint16_t reg, uint16_t* value, int32_t hub, int32_t slot,
                                int32_t port) {
  record("HTReadMII " + n(mii_address) + " " + n(reg) + " " + n(hub) + " " + n(slot) + " " + n(port));
  PHYLAB_FORWARD(HTReadMII, mii_address, reg, value, hub, slot, port);
}
PHYLAB_EXPORT int32_t HTWriteMII(uint16_t mii_address, uint16_t reg, uint16_t value, int32_t hub, int32_t slot,
                                 int32_t port) {
  record("HTWriteMII " + n(mii_address) + " " + n(reg) + " " + n(value) + " " + n(hub) + " " + n(slot) + " " +
         n(port));
  PHYLAB_FORWARD(HTWriteMII, mii_address, reg, value, hub, slot, port);
}
PHYLAB_EXPORT int32_t HTTransmitMode(int32_t mode, int32_t hub, int32_t slot, int32_t port) {
  record("HTTransmitMode " + n(mode) + " " + n(hub) + " " + n(slot) + " " + n(port));
  PHYLAB_FORWARD(HTTransmitMode, mode, hub, slot, port);
}
PHYLAB_EXPORT int32_t HTBurstCount(int32_t count, int32_t hub, int32_t slot, int32_t port) {
  record("HTBurstCount " + n(count) + " " + n(hub) + " " + n(slot) + " " + n(port));
  PHYLAB_FORWARD(HTBurstCount, count, hub, slot, port);
}
// Only the count and the first and last entries are recorded: 3 entries {5, 6, 7} on hub 0, slot
// 4, port 0 give "HTFillPattern 3 first 5 last 7 0 4 0". With a null pattern or a count of zero or
// less, only the count is recorded.
PHYLAB_EXPORT int32_t HTFillPattern(int32_t entries, const int32_t* pattern, int32_t hub, int32_t slot, int32_t port) {
  std::string line = "HTFillPattern " + n(entries);
  if (pattern && entries > 0) line += " first " + n(pattern[0]) + " last " + n(pattern[entries - 1]);
  record(line + " " + n(hub) + " " + n(slot) + " " + n(port));
  PHYLAB_FORWARD(HTFillPattern, entries, pattern, hub, slot, port);
}
PHYLAB_EXPORT int32_t HTDataLength(int32_t length, int32_t hub, int32_t slot, int32_t port) {
  record("HTDataLength " + n(length) + " " + n(hub) + " " + n(slot) + " " + n(port));
  PHYLAB_FORWARD(HTDataLength, length, hub, slot, port);
}
PHYLAB_EXPORT int32_t NSDelay(int32_t seconds) {
  record("NSDelay " + n(seconds));
  PHYLAB_FORWARD(NSDelay, seconds);
}
PHYLAB_EXPORT int32_t HTRun(int32_t mode, int32_t hub, int32_t slot, int32_t port) {
  record("HTRun " + n(mode) + " " + n(hub) + " " + n(slot) + " " + n(port));
  PHYLAB_FORWARD(HTRun, mode, hub, slot, port);
}
// The counters array is filled in by the forwarded call, so it is not part of the line.
PHYLAB_EXPORT int32_t HTGetCounters(int32_t* counters, int32_t hub, int32_t slot, int32_t port) {
  record("HTGetCounters " + n(hub) + " " + n(slot) + " " + n(port));
  PHYLAB_FORWARD(HTGetCounters, counters, hub, slot, port);
}
// The data pointer is passed on but never recorded; only the numeric arguments appear in the line.
PHYLAB_EXPORT int32_t HTSetCommand(int32_t command, int32_t a1, int32_t a2, int32_t a3, void* data, int32_t hub,
                                   int32_t slot, int32_t port) {
  record("HTSetCommand " + n(command) + " " + n(a1) + " " + n(a2) + " " + n(a3) + " " + n(hub) + " " + n(slot) + " " +
         n(port));
  PHYLAB_FORWARD(HTSetCommand, command, a1, a2, a3, data, hub, slot, port);
}
