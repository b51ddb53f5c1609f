// A script engine over the fake board and a fake chassis, on virtual time,
// with its files in a fresh temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fakes.h"
#include "link/fpga_access.h"
#include "link/serial_port.h"
#include "link/usb_link.h"
#include "link/usb_error_list.h"
#include "phy/mdio_access.h"
#include "phy/board_primitives.h"
#include "chassis/smb_chassis.h"
#include "chassis/smartbits_library.h"
#include "script/script_engine.h"
#include "script/shell_output.h"

#include "temp_folder.h"

namespace phylab::testing {

// One PHY behind the chassis port: register file and the MII calls made.
struct FakeMiiPort {
  std::map<int, uint16_t> regs;
  std::vector<std::string> calls;
  bool refuse_reads = false;  // HTReadMII answers -1
};
FakeMiiPort& fake_mii_port();
SmartBitsCalls fake_mii_calls();  // clears the port

class PassThroughLog final : public SmbResultLog {
 public:
  int32_t log_smb_result(int32_t code) override { return code; }
};

// Every append, in order.
class RecordingShell final : public ShellOutput {
 public:
  void append_to_shell(const std::string& text, bool add_to_history) override {
    lines.push_back(text);
    history.push_back(add_to_history);
  }
  std::vector<std::string> lines;
  std::vector<bool> history;
};



// The board and chassis stack with the engine on top.  On the chassis, the
// PHY sits at MII address 1; on the board, the TS core answers at PHY
// address 1 so its registers differ from the DUT's (address 0).
class ScriptEngineTest : public ::testing::Test, protected FakeBoardStack {
 protected:
  ScriptEngineTest();

  PhySelections selections;
  SmartBitsLibrary library{fake_mii_calls()};
  PassThroughLog log;
  SmbChassis chassis{library, log, selections};
  TempFolder temp;
  RecordingShell shell;
  ScriptEngine engine{ScriptLayers{fpga, mdio, board, usb, selections, clock, &chassis}, shell,
                         temp.path() / "data"};

  uint16_t& dut(uint32_t reg) { return device.phy_regs[{0, reg}]; }
  uint16_t& ts(uint32_t reg) { return device.phy_regs[{1, reg}]; }
  uint16_t& mii(int reg) { return fake_mii_port().regs[reg]; }
};

}  // namespace phylab::testing
