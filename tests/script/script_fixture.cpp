/*
 * Gives the chassis library a fake PHY register file and builds the board side of the engine
 * fixture. read_mii and write_mii log each call on the one shared FakeMiiPort and work on its
 * registers. fake_mii_calls resets that port before handing both functions over. The constructor
 * then connects the fake serial port and selects the chassis path at MII address 1.
 */
#include "script_fixture.h"


namespace phylab::testing {

namespace fs = std::filesystem;

FakeMiiPort& fake_mii_port() {
  static FakeMiiPort port;
  return port;
}

namespace {
int32_t read_mii(uint16_t mii_address, uint16_t reg, uint16_t* value, int32_t, int32_t, int32_t) {
  fake_mii_port().calls.push_back("read " + std::to_string(mii_address) + " " + std::to_string(reg));
  // A refused read returns before *value is set, so the caller's value is left unchanged.
  if (fake_mii_port().refuse_reads) return -1;
  *value = fake_mii_port().regs[reg];
  return 0;
}
int32_t write_mii(uint16_t mii_address, uint16_t reg, uint16_t value, int32_t, int32_t, int32_t) {
  fake_mii_port().calls.push_back("write " + std::to_string(mii_address) + " " + std::to_string(reg));
  fake_mii_port().regs[reg] = value;
  return 0;
}
}  // namespace

SmartBitsCalls fake_mii_calls() {
  fake_mii_port() = FakeMiiPort{};
  SmartBitsCalls calls;
  calls.HTReadMII = read_mii;
  calls.HTWriteMII = write_mii;
  return calls;
}

ScriptEngineTest::ScriptEngineTest() {
  serial.set_port_name("/dev/fakeboard");
  EXPECT_EQ(serial.reconnect_com_port(), 0);
  mdio.ts_phy_address = 1;
  selections.smartbits_path = true;
  selections.smartbits_mii_address = 1;
}

}  // namespace phylab::testing
