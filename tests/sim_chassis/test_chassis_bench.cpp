// The chassis as part of the whole bench: cabled to the DUT, started and
// stopped with it, configured by the bench's options.
#include <dlfcn.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/bench/bench.h"
#include "sim/bench/bench_options.h"
#include "bench_option_rows.h"
#include "chassis/smartbits_api.h"

namespace phylab::sim {
namespace {

namespace api = phylab::smartbits_api;

// Port 0 asks the bench for any free port, which chassis_port() then reports. The refusal option
// makes ETGetController fail from the very first call.
TEST(ChassisBenchTest, ChassisCardReachesTheDutOnly) {
  BenchOptions options;
  options.chassis_port = 0;
  options.chassis_slot = 2;
  options.chassis_refusals = {{"ETGetController", api::COMMAND_RESPONSE_ERROR}};
  Bench bench(options, std::make_unique<ManualSimClock>());
  std::string error;
  ASSERT_TRUE(bench.start(&error)) << error;
  ASSERT_NE(bench.chassis_port(), 0);

  void* handle = dlopen(SMARTBITS_SIM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto link = reinterpret_cast<NSSocketLink_fn>(dlsym(handle, "NSSocketLink"));
  auto unlink = reinterpret_cast<NSUnLink_fn>(dlsym(handle, "NSUnLink"));
  auto reserve = reinterpret_cast<HTSlotReserve_fn>(dlsym(handle, "HTSlotReserve"));
  auto controller = reinterpret_cast<ETGetController_fn>(dlsym(handle, "ETGetController"));
  auto find = reinterpret_cast<HTFindMIIAddress_fn>(dlsym(handle, "HTFindMIIAddress"));
  auto write = reinterpret_cast<HTWriteMII_fn>(dlsym(handle, "HTWriteMII"));

  ASSERT_EQ(link(bench.chassis_address().c_str(), bench.chassis_port(), 0), 0);
  EXPECT_EQ(controller(), api::COMMAND_RESPONSE_ERROR);  // refused from the start
  ASSERT_EQ(reserve(0, 1), 0);
  uint16_t address = 0xFFFF;
  uint16_t id = 0;
  ASSERT_EQ(find(&address, &id, 0, 1, 0), 0);
  // Only the DUT answers the MII scan of the chassis card.
  EXPECT_EQ(address, BenchMdioBus::kDutAddress);

  // The TS register is sampled first so the write below can be shown to change nothing, while the
  // same write to the DUT's address does reach it.
  const uint16_t ts_before = bench.ts().read(4);
  EXPECT_EQ(write(address, 4, 0x0061, 0, 1, 0), 0);
  EXPECT_EQ(bench.dut().read(4), 0x0061);
  EXPECT_EQ(write(BenchMdioBus::kTsAddress, 4, 0x0021, 0, 1, 0), 0);
  EXPECT_EQ(bench.ts().read(4), ts_before);  // the TS core is not on the chassis' cable

  EXPECT_EQ(unlink(), 0);
  const uint16_t port = bench.chassis_port();
  // Stopping the bench resets chassis_port() to 0 and leaves nothing listening on the old port, so
  // a new link to it fails.
  bench.stop();
  EXPECT_EQ(bench.chassis_port(), 0);
  EXPECT_EQ(link("127.0.0.1", port, 0), api::SOCKET_FAILED);
}

// The defaults are what parsing is expected to yield when an option is absent: the standard
// chassis port, slot and controller 4, no refusals, no latency and PHY address 0.
struct ChassisOptionCase {
  const char* name;
  std::vector<std::string> args;
  int port = kChassisTcpPort;
  int slot = 4;
  int controller = 4;
  std::size_t refusals = 0;
  int latency_ms = 0;
  unsigned phy_address = 0;
};

TEST(ChassisBenchTest, Options) {
  // The rows cover both the separate-value and the '=' forms, and the accepted upper bounds of
  // 1000 ms latency and address 31.
  const ChassisOptionCase cases[] = {
      {"defaults", {}, kChassisTcpPort, 4, 4},
      {"all", {"--chassis-port=0", "--chassis-slot", "1", "--chassis-controller", "6"}, 0, 1, 6},
      {"refusals", {"--chassis-refuse", "HTReadMII:-28", "--chassis-refuse=NSSocketLink:-26"}, kChassisTcpPort, 4, 4,
       2},
      {"latency", {"--chassis-latency", "5"}, kChassisTcpPort, 4, 4, 0, 5},
      {"latency at its bound", {"--chassis-latency=1000"}, kChassisTcpPort, 4, 4, 0, 1000},
      {"address strap", {"--phy-address", "21"}, kChassisTcpPort, 4, 4, 0, 0, 21},
      {"address strap at its bound", {"--phy-address=31"}, kChassisTcpPort, 4, 4, 0, 0, 31},
  };
  for (const ChassisOptionCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto options = phylab::testing::accepted_bench_options(c.args);
    ASSERT_TRUE(options);
    EXPECT_EQ(options->chassis_port, c.port);
    EXPECT_EQ(options->chassis_slot, c.slot);
    EXPECT_EQ(options->chassis_controller, c.controller);
    EXPECT_EQ(options->chassis_latency_ms, c.latency_ms);
    EXPECT_EQ(options->phy_address, c.phy_address);
    ASSERT_EQ(options->chassis_refusals.size(), c.refusals);
    // Only the refusals row lists entries, and they keep the order given on the command line.
    if (c.refusals == 2) {
      EXPECT_EQ(options->chassis_refusals[0].call, "HTReadMII");
      EXPECT_EQ(options->chassis_refusals[0].code, -28);
      EXPECT_EQ(options->chassis_refusals[1].call, "NSSocketLink");
    }
  }
}

TEST(ChassisBenchTest, OptionsRefusedNameTheOption) {
  // Each row names arguments the parser must refuse and the text its error has to carry. The
  // values sit just past each bound: port 65536, slots 0 and 5, a zero code, 1001 ms, -1 ms,
  // address 32 and a hex address.
  const phylab::testing::RefusedBenchOptions rows[] = {
      {"port too big", {"--chassis-port", "65536"}, "--chassis-port: expected a port number"},
      {"slot 0", {"--chassis-slot", "0"}, "--chassis-slot: expected a slot from 1 to 4"},
      {"slot 5", {"--chassis-slot=5"}, "--chassis-slot: expected a slot"},
      {"controller text", {"--chassis-controller", "four"}, "--chassis-controller: expected a number"},
      {"refusal without code", {"--chassis-refuse", "HTReadMII"}, "--chassis-refuse: expected CALL:CODE"},
      {"refusal with success code", {"--chassis-refuse", "HTReadMII:0"}, "negative code"},
      {"refusal without call", {"--chassis-refuse", ":-5"}, "expected CALL:CODE"},
      {"latency beyond a second", {"--chassis-latency", "1001"}, "--chassis-latency: expected milliseconds"},
      {"latency negative", {"--chassis-latency", "-1"}, "--chassis-latency: expected milliseconds"},
      {"address beyond 5 bits", {"--phy-address", "32"}, "--phy-address: expected an address from 0 to 31"},
      {"address in hex", {"--phy-address", "0x15"}, "--phy-address: expected an address from 0 to 31"},
  };
  for (const phylab::testing::RefusedBenchOptions& row : rows) {
    SCOPED_TRACE(row.name);
    phylab::testing::expect_refused(row);
  }
}

}  // namespace
}  // namespace phylab::sim
