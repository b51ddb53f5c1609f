// libsmartbits-sim.so, loaded by path as the program loads it, against a
// chassis served on a free loopback port.
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chassis_fixture.h"
#include "wait_until.h"
#include "chassis/smartbits_api.h"

namespace phylab::sim {
namespace {

namespace api = phylab::smartbits_api;
using testing::ChassisBench;
using testing::kLoopedLink100;
using testing::LineClient;

// The library's calls, bound once for the whole test program (the library
// keeps one link per process, like the vendor's).
struct Library {
  // If the library cannot be loaded, every pointer stays null. BIND casts each dlsym result to the
  // call's _fn type, leaving null for any symbol not found.
  Library() {
    handle = dlopen(SMARTBITS_SIM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return;
#define BIND(name) name = reinterpret_cast<name##_fn>(dlsym(handle, #name));
    BIND(NSSocketLink) BIND(NSUnLink) BIND(HTSlotOwnership) BIND(HTSlotReserve) BIND(ETGetController)
    BIND(NSSetPortMappingMode) BIND(HTFindMIIAddress) BIND(HTReadMII) BIND(HTWriteMII) BIND(HTTransmitMode)
    BIND(HTBurstCount) BIND(HTFillPattern) BIND(HTDataLength) BIND(NSDelay) BIND(HTRun) BIND(HTGetCounters)
    BIND(HTSetCommand)
#undef BIND
  }
  bool complete() const {
    const void* calls[] = {reinterpret_cast<const void*>(NSSocketLink), reinterpret_cast<const void*>(NSUnLink),
                           reinterpret_cast<const void*>(HTSlotOwnership), reinterpret_cast<const void*>(HTSlotReserve),
                           reinterpret_cast<const void*>(ETGetController),
                           reinterpret_cast<const void*>(NSSetPortMappingMode),
                           reinterpret_cast<const void*>(HTFindMIIAddress), reinterpret_cast<const void*>(HTReadMII),
                           reinterpret_cast<const void*>(HTWriteMII), reinterpret_cast<const void*>(HTTransmitMode),
                           reinterpret_cast<const void*>(HTBurstCount), reinterpret_cast<const void*>(HTFillPattern),
                           reinterpret_cast<const void*>(HTDataLength), reinterpret_cast<const void*>(NSDelay),
                           reinterpret_cast<const void*>(HTRun), reinterpret_cast<const void*>(HTGetCounters),
                           reinterpret_cast<const void*>(HTSetCommand)};
    // True only when the library loaded and all 17 calls resolved; SetUp checks this before any
    // test calls through a pointer.
    return handle != nullptr && std::all_of(std::begin(calls), std::end(calls), [](const void* p) { return p; });
  }
  void* handle = nullptr;
  NSSocketLink_fn NSSocketLink = nullptr;
  NSUnLink_fn NSUnLink = nullptr;
  HTSlotOwnership_fn HTSlotOwnership = nullptr;
  HTSlotReserve_fn HTSlotReserve = nullptr;
  ETGetController_fn ETGetController = nullptr;
  NSSetPortMappingMode_fn NSSetPortMappingMode = nullptr;
  HTFindMIIAddress_fn HTFindMIIAddress = nullptr;
  HTReadMII_fn HTReadMII = nullptr;
  HTWriteMII_fn HTWriteMII = nullptr;
  HTTransmitMode_fn HTTransmitMode = nullptr;
  HTBurstCount_fn HTBurstCount = nullptr;
  HTFillPattern_fn HTFillPattern = nullptr;
  HTDataLength_fn HTDataLength = nullptr;
  NSDelay_fn NSDelay = nullptr;
  HTRun_fn HTRun = nullptr;
  HTGetCounters_fn HTGetCounters = nullptr;
  HTSetCommand_fn HTSetCommand = nullptr;
};

const Library& lib() {
  // A function-local static loads the library on first use and shares it with every later test.
  // Link state therefore outlives a test, and TearDown must unlink.
  static const Library library;
  return library;
}

constexpr unsigned kPhyAddress = 3;
constexpr int32_t kSlot = 2;

class SmartBitsSimLibraryTest : public ::testing::Test {
 protected:
  // The options strap the PHY to kPhyAddress on card kSlot, where the tests expect to find it.
  SmartBitsSimLibraryTest() : bench(ChassisOptions{4, kSlot, kPhyAddress}) {}
  void SetUp() override {
    ASSERT_TRUE(lib().complete()) << "cannot load " << SMARTBITS_SIM_LIBRARY << ": " << dlerror();
    std::string error;
    // Port 0 lets the server take any free port, and the one bound is kept for the library's link.
    ASSERT_TRUE(bench.server.start(0, &error)) << error;
    port = bench.server.port();
  }
  void TearDown() override {
    // Unlinking returns the shared library to the unlinked state for the next test. Its result is
    // ignored because a test may already have unlinked.
    if (lib().complete()) lib().NSUnLink();
  }
  // Link and take the PHY's slot, as the set-up window does.
  void link_and_take() {
    ASSERT_EQ(lib().NSSocketLink("127.0.0.1", port, 0), 0);
    ASSERT_EQ(lib().HTSlotOwnership(0, kSlot), 0);
    ASSERT_EQ(lib().HTSlotReserve(0, kSlot), 0);
  }
  std::array<int32_t, api::kCounterCount> counters() {
    std::array<int32_t, api::kCounterCount> c{};
    // Every entry starts at -7, so one the call fails to fill stands out instead of passing as
    // zero.
    c.fill(-7);
    EXPECT_EQ(lib().HTGetCounters(c.data(), 0, kSlot, 0), 0);
    return c;
  }

  ChassisBench bench;
  uint16_t port = 0;
};

TEST_F(SmartBitsSimLibraryTest, SetUpSequenceFindsThePhy) {
  // The host is given with surrounding spaces, which the link still accepts.
  ASSERT_EQ(lib().NSSocketLink(" localhost ", port, 0), 0);
  EXPECT_EQ(lib().HTSlotOwnership(0, kSlot), 0);  // free
  EXPECT_EQ(lib().HTSlotReserve(0, kSlot), 0);
  EXPECT_EQ(lib().HTSlotOwnership(0, kSlot), 1);  // ours
  EXPECT_EQ(lib().ETGetController(), 4);
  EXPECT_EQ(lib().NSSetPortMappingMode(1), 0);
  // Mapping mode 1 is accepted, and mode 2 is out of range.
  EXPECT_EQ(lib().NSSetPortMappingMode(2), api::PARAMETER_RANGE);

  uint16_t address = 0xFFFF;
  uint16_t second = 0;
  EXPECT_EQ(lib().HTFindMIIAddress(&address, &second, 0, kSlot, 0), 0);
  EXPECT_EQ(address, kPhyAddress);
  // The second value from the scan is the PHY's identifier register 2.
  EXPECT_EQ(second, bench.phy.read(2));

  EXPECT_EQ(lib().NSUnLink(), 0);
  // A second unlink finds nothing linked.
  EXPECT_EQ(lib().NSUnLink(), api::PORT_NOT_LINKED);
}

TEST_F(SmartBitsSimLibraryTest, MiiReadAndWriteReachThePhy) {
  link_and_take();
  // The log is cleared after linking, so it holds exactly the two MII accesses below, in order,
  // with the card slot and MII address they used.
  bench.model.clear_mii_log();
  EXPECT_EQ(lib().HTWriteMII(kPhyAddress, 4, 0x2345, 0, kSlot, 0), 0);
  EXPECT_EQ(bench.phy.read(4), 0x2345);

  bench.phy.write(4, 0x85E1);
  uint16_t value = 0;
  EXPECT_EQ(lib().HTReadMII(kPhyAddress, 4, &value, 0, kSlot, 0), 0);
  EXPECT_EQ(value, bench.phy.read(4));
  EXPECT_EQ(value, 0x85E1);

  auto log = bench.model.mii_log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].text(), "write reg 4 = 0x2345");
  EXPECT_EQ(log[1].text(), "read reg 4 = 0x85E1");
  EXPECT_EQ(log[1].slot, kSlot);
  EXPECT_EQ(log[1].mii_address, kPhyAddress);

  // Nothing answers at another address on this card's bus.
  EXPECT_EQ(lib().HTReadMII(kPhyAddress + 1, 2, &value, 0, kSlot, 0), 0);
  // Even with no device answering, the read itself succeeds and returns the pulled-up bus value.
  EXPECT_EQ(value, 0xFFFF);
}

TEST_F(SmartBitsSimLibraryTest, RefusesWhatTheChassisWould) {
  uint16_t value = 0;
  uint16_t second = 0;
  int32_t block[api::kCounterCount] = {};
  int32_t pattern[2] = {0xFF, 0xFF};
  // Nothing works before a link.
  EXPECT_EQ(lib().HTReadMII(kPhyAddress, 0, &value, 0, kSlot, 0), api::PORT_NOT_LINKED);
  EXPECT_EQ(lib().ETGetController(), api::PORT_NOT_LINKED);
  EXPECT_EQ(lib().HTSlotReserve(0, kSlot), api::PORT_NOT_LINKED);

  ASSERT_EQ(lib().NSSocketLink("127.0.0.1", port, 0), 0);
  EXPECT_EQ(lib().NSSocketLink("127.0.0.1", port, 0), api::PORT_ALREADY_LINKED);
  // A port of a slot not reserved.
  EXPECT_EQ(lib().HTReadMII(kPhyAddress, 0, &value, 0, kSlot, 0), api::HUB_SLOT_PORT_UNAVAILABLE);
  EXPECT_EQ(lib().HTRun(api::kRunStart, 0, kSlot, 0), api::HUB_SLOT_PORT_UNAVAILABLE);
  ASSERT_EQ(lib().HTSlotReserve(0, kSlot), 0);

  struct Case {
    const char* name;
    int32_t got;
    int32_t expected;
  };
  // The calls run in order while the array is built, with the link and the kSlot reservation in
  // place. Register and MII address 32 lie past 0 to 31. The "no PHY on slot 0" row reserves slot
  // 0 first through the comma operator, so its refusal comes from the scan finding no PHY there
  // rather than from an unreserved slot.
  const Case cases[] = {
      {"slot 4", lib().HTSlotReserve(0, 4), api::HUB_SLOT_PORT_UNAVAILABLE},
      {"hub 1", lib().HTSlotOwnership(1, 0), api::HUB_SLOT_PORT_UNAVAILABLE},
      {"port 1", lib().HTReadMII(kPhyAddress, 0, &value, 0, kSlot, 1), api::HUB_SLOT_PORT_UNAVAILABLE},
      {"register 32", lib().HTReadMII(kPhyAddress, 32, &value, 0, kSlot, 0), api::PARAMETER_RANGE},
      {"write register 32", lib().HTWriteMII(kPhyAddress, 32, 1, 0, kSlot, 0), api::PARAMETER_RANGE},
      {"address 32", lib().HTReadMII(32, 0, &value, 0, kSlot, 0), api::PARAMETER_RANGE},
      {"transmit mode 2", lib().HTTransmitMode(2, 0, kSlot, 0), api::PARAMETER_RANGE},
      {"burst count 0", lib().HTBurstCount(0, 0, kSlot, 0), api::PARAMETER_RANGE},
      {"length 0", lib().HTDataLength(0, 0, kSlot, 0), api::PARAMETER_RANGE},
      {"length 9000", lib().HTDataLength(9000, 0, kSlot, 0), api::PARAMETER_RANGE},
      {"run mode 1", lib().HTRun(1, 0, kSlot, 0), api::PARAMETER_RANGE},
      {"negative pattern count", lib().HTFillPattern(-1, pattern, 0, kSlot, 0), api::PARAMETER_RANGE},
      {"pattern without entries", lib().HTFillPattern(2, nullptr, 0, kSlot, 0), api::PARAMETER_RANGE},
      {"unknown command", lib().HTSetCommand(0x1234, 0, 0, 0, nullptr, 0, kSlot, 0), -1001},
      {"null counters", lib().HTGetCounters(nullptr, 0, kSlot, 0), api::PARAMETER_RANGE},
      {"null MII value", lib().HTReadMII(kPhyAddress, 0, nullptr, 0, kSlot, 0), api::PARAMETER_RANGE},
      {"no PHY on slot 0", (lib().HTSlotReserve(0, 0), lib().HTFindMIIAddress(&value, &second, 0, 0, 0)),
       api::DEVICE_NOT_FOUND_ERROR},
      {"negative delay", lib().NSDelay(-1), api::PARAMETER_RANGE},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;

  // The refusals did not end the link.
  EXPECT_EQ(lib().HTGetCounters(block, 0, kSlot, 0), 0);
}

// A raw client holding hub 0 slot 2, which is kSlot, keeps the library from taking the same slot.
TEST_F(SmartBitsSimLibraryTest, SlotHeldByAnotherClientIsUnavailableUntilItLeaves) {
  auto other = std::make_unique<LineClient>(port);
  ASSERT_TRUE(other->connected());
  ASSERT_EQ(other->request("NSSocketLink 0"), "0");
  ASSERT_EQ(other->request("HTSlotReserve 0 2"), "0");

  ASSERT_EQ(lib().NSSocketLink("127.0.0.1", port, 0), 0);
  EXPECT_EQ(lib().HTSlotOwnership(0, kSlot), api::HUB_SLOT_PORT_UNAVAILABLE);
  EXPECT_EQ(lib().HTSlotReserve(0, kSlot), api::HUB_SLOT_PORT_UNAVAILABLE);

  other.reset();  // the other user's connection goes away
  // The server notices the dropped connection on its own schedule, so the test waits until only
  // the library's connection remains before retrying; the closed session's slot is then free.
  EXPECT_TRUE(phylab::testing::wait_until([&] { return bench.server.connection_count() <= 1; }));
  EXPECT_EQ(lib().HTSlotReserve(0, kSlot), 0);
}

TEST_F(SmartBitsSimLibraryTest, GeneratorCountersMoveWithTimeAndClear) {
  link_and_take();
  bench.line.set(kLoopedLink100);
  const std::vector<int32_t> pattern(64, 0xFF);
  EXPECT_EQ(lib().HTTransmitMode(api::kTransmitContinuous, 0, kSlot, 0), 0);
  EXPECT_EQ(lib().HTFillPattern(static_cast<int32_t>(pattern.size()), pattern.data(), 0, kSlot, 0), 0);
  EXPECT_EQ(lib().HTDataLength(64, 0, kSlot, 0), 0);
  // The pattern entries end up unchanged in the generator's stored state, and an empty pattern
  // then clears it.
  EXPECT_EQ(bench.model.generator(kSlot).fill_pattern, pattern);
  EXPECT_EQ(lib().HTFillPattern(0, nullptr, 0, kSlot, 0), 0);  // an empty pattern is allowed
  EXPECT_TRUE(bench.model.generator(kSlot).fill_pattern.empty());

  EXPECT_EQ(lib().HTRun(api::kRunStart, 0, kSlot, 0), 0);
  bench.clock.advance(1000);
  auto c = counters();
  // One second of 64-byte frames at 100 Mb/s is 148809 frames, each one looped back.
  EXPECT_EQ(c[api::kTxPackets], 148809);
  EXPECT_EQ(c[api::kRxPackets], 148809);
  for (int i : {api::kCollisions, api::kCrcErrors, api::kAlignmentErrors, api::kOversize, api::kUndersize})
    EXPECT_EQ(c[i], 0) << "counter " << i;

  EXPECT_EQ(lib().HTSetCommand(api::kCommandClearCounters, 0, 0, 0, nullptr, 0, kSlot, 0), 0);
  EXPECT_EQ(counters()[api::kTxPackets], 0);
  bench.clock.advance(10);
  // Clearing restarts the count while the generator is still running, so 10 ms adds 1488.
  EXPECT_EQ(counters()[api::kTxPackets], 1488);

  EXPECT_EQ(lib().HTRun(api::kRunStop, 0, kSlot, 0), 0);
  bench.clock.advance(1000);
  // Stopped, the counter stays at 1488 through another second.
  EXPECT_EQ(counters()[api::kTxPackets], 1488);

  // A single burst of 100 over the looped line.
  EXPECT_EQ(lib().HTBurstCount(100, 0, kSlot, 0), 0);
  EXPECT_EQ(lib().HTTransmitMode(api::kTransmitSingleBurst, 0, kSlot, 0), 0);
  EXPECT_EQ(lib().HTRun(api::kRunStart, 0, kSlot, 0), 0);
  bench.clock.advance(1000);
  // Counters were not cleared, so received frames reach 1488 + 100 = 1588.
  EXPECT_EQ(counters()[api::kRxPackets], 1588);
}

TEST_F(SmartBitsSimLibraryTest, RefusedCallAnswersTheGivenCode) {
  link_and_take();
  // Refusals are set by call name on the server and answered with the given code until
  // clear_faults.
  bench.server.refuse_call("HTReadMII", api::COMMAND_RESPONSE_ERROR);
  uint16_t value = 0x1111;
  EXPECT_EQ(lib().HTReadMII(kPhyAddress, 1, &value, 0, kSlot, 0), api::COMMAND_RESPONSE_ERROR);
  // A refused read leaves the caller's value untouched.
  EXPECT_EQ(value, 0x1111);
  EXPECT_EQ(lib().HTWriteMII(kPhyAddress, 4, 0x01E1, 0, kSlot, 0), 0);  // other calls unaffected
  bench.server.clear_faults();
  EXPECT_EQ(lib().HTReadMII(kPhyAddress, 4, &value, 0, kSlot, 0), 0);
  EXPECT_EQ(value, 0x01E1);

  // A refused link leaves the library unlinked.
  ASSERT_EQ(lib().NSUnLink(), 0);
  bench.server.refuse_call("NSSocketLink", api::HUB_SLOT_PORT_UNAVAILABLE);
  EXPECT_EQ(lib().NSSocketLink("127.0.0.1", port, 0), api::HUB_SLOT_PORT_UNAVAILABLE);
  // Because the refused link left nothing linked, the next call reports PORT_NOT_LINKED instead of
  // reaching the chassis.
  EXPECT_EQ(lib().ETGetController(), api::PORT_NOT_LINKED);
}

TEST_F(SmartBitsSimLibraryTest, NoChassisIsASocketFailure) {
  // A port with no listener, an empty, unparsable or out-of-range address, and a null address all
  // fail the same way and leave the library unlinked.
  EXPECT_EQ(lib().NSSocketLink("127.0.0.1", testing::unused_port(), 0), api::SOCKET_FAILED);
  for (const char* address : {"", "not an address", "300.1.1.1"})
    EXPECT_EQ(lib().NSSocketLink(address, port, 0), api::SOCKET_FAILED) << '"' << address << '"';
  EXPECT_EQ(lib().NSSocketLink(nullptr, port, 0), api::SOCKET_FAILED);
  EXPECT_EQ(lib().ETGetController(), api::PORT_NOT_LINKED);
}

TEST_F(SmartBitsSimLibraryTest, DroppedConnectionFailsTheNextCallThenRelinks) {
  link_and_take();
  bench.server.drop_connections();
  uint16_t value = 0;
  // The first call after the drop fails on the socket and ends the link, so the call after it
  // finds nothing linked.
  EXPECT_EQ(lib().HTReadMII(kPhyAddress, 1, &value, 0, kSlot, 0), api::SOCKET_FAILED);
  EXPECT_EQ(lib().HTReadMII(kPhyAddress, 1, &value, 0, kSlot, 0), api::PORT_NOT_LINKED);

  // Dropped in the middle of a call: the chassis reads the request and closes.
  link_and_take();
  bench.server.drop_on_call("HTGetCounters");
  int32_t block[api::kCounterCount] = {};
  EXPECT_EQ(lib().HTGetCounters(block, 0, kSlot, 0), api::SOCKET_FAILED);
  link_and_take();  // the dropped session gave its slot back
  EXPECT_EQ(lib().HTReadMII(kPhyAddress, 2, &value, 0, kSlot, 0), 0);
}

TEST_F(SmartBitsSimLibraryTest, SilentChassisTimesOut) {
  // A listener that accepts connections but never answers.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The kernel completes connections into the listen backlog without accept, so the library
  // connects but never gets an answer.
  ASSERT_EQ(::listen(fd, 4), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);

  ::setenv("PHYLAB_SMB_TIMEOUT_MS", "200", 1);
  // The environment variable gives the library a 200 ms reply timeout, and it is removed right
  // after so later tests keep their own. The timed-out link leaves the library unlinked.
  EXPECT_EQ(lib().NSSocketLink("127.0.0.1", ntohs(addr.sin_port), 0), api::SOCKET_TIMEOUT);
  ::unsetenv("PHYLAB_SMB_TIMEOUT_MS");
  EXPECT_EQ(lib().ETGetController(), api::PORT_NOT_LINKED);
  ::close(fd);
}

}  // namespace
}  // namespace phylab::sim
