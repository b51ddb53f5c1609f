// Scripts against the simulated bench: the board on a real pseudo-terminal,
// reached through the program's own serial code.
#include <gtest/gtest.h>

#include <memory>

#include "sim/bench/bench.h"
#include "fakes.h"
#include "link/fpga_access.h"
#include "link/serial_port.h"
#include "link/usb_link.h"
#include "link/posix_serial_device.h"
#include "link/usb_error_list.h"
#include "chassis/smb_chassis.h"
#include "chassis/smartbits_library.h"
#include "script/script_engine.h"
#include "script/script_reference.h"
#include "script_fixture.h"

using namespace phylab;
using namespace phylab::testing;

namespace {

class ScriptBenchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(bench.start(&error)) << error;
    serial.set_port_name(bench.serial_path());
    ASSERT_EQ(serial.reconnect_com_port(), 0);
    mdio.ts_phy_address = sim::BenchMdioBus::kTsAddress;
  }

  // The bench's own time stands still, so the link never comes up.
  static sim::BenchOptions options() {
    sim::BenchOptions o;
    o.chassis_port = 0;  // any free port, so parallel test runs never collide
    return o;
  }

  sim::Bench bench{options(), std::make_unique<sim::ManualSimClock>()};
  VirtualClock clock;  // script waits cost no real time; the serial I/O is real
  PosixSerialDevice device;
  RecordingMessages messages;
  SerialPort serial{device, clock, messages};
  UsbErrorList usb_errors;
  UsbLink usb{bench.usb(), usb_errors, clock};
  FpgaAccess fpga{serial, usb, clock};
  MdioAccess mdio{fpga};
  BoardPrimitives board{fpga, mdio, usb, usb_errors, clock};
  PhySelections selections;  // no chassis: rd and wd take the board's DUT
  TempFolder temp;
  RecordingShell shell;
  ScriptEngine engine{ScriptLayers{fpga, mdio, board, usb, selections, clock, nullptr}, shell,
                         temp.path() / "data"};
};

TEST_F(ScriptBenchTest, ReadsWritesPollsAndLoopsReachBothCores) {
  const std::string script = temp.write("bringup.txt",
                                        "// identify both cores\r\n"
                                        "rt 2\r\n"
                                        "rdt 3\r\n"
                                        "wdt A 0012\r\n"
                                        "wbt A FFF0 0005\r\n"
                                        "rdt A\r\n"
                                        "polld 1 4 5 50\r\n"
                                        "loop 2\r\n"
                                        "  rd 2\r\n"
                                        "endloop\r\n");
  const std::string out = temp.name("out.txt");
  engine.run_script(script, out);

  EXPECT_EQ(read_file(out),
            "<rt 2> = 2000\r\n"
            "<rdt 3> = 5D11;5D11\r\n"
            "<rdt A> = 12;15\r\n"
            "Polling <polld 1 4 5 50> : Timeout\r\n"
            "<rd 2> = 2000\r\n"
            "<rd 2> = 2000\r\n");
  EXPECT_EQ(engine.error_count(), 0);
  EXPECT_TRUE(messages.boxes.empty());
  EXPECT_EQ(bench.dut().read(0x0A), 0x12);
  EXPECT_EQ(bench.ts().read(0x0A), 0x15);
}

TEST_F(ScriptBenchTest, ScriptCallsAnotherBesideIt) {
  temp.write("id.txt", "rt 3\r\n");
  const std::string out = temp.name("out.txt");
  engine.run_script(temp.write("main.txt", "runscript \"id.txt\"\r\nrt 2\r\n"), out);
  EXPECT_EQ(read_file(out), "<rt 3> = 5D11\r\n<rt 2> = 2000\r\n");
}

// rd and wd on the chassis path: the simulated chassis library over loopback
// TCP reaches the same DUT that the board's MDIO master reads.
class ScriptChassisTest : public ScriptBenchTest {
 protected:
  void SetUp() override {
    ScriptBenchTest::SetUp();
    ASSERT_TRUE(library.loaded()) << library.load_error();
    const std::string address = bench.chassis_address() + ":" + std::to_string(bench.chassis_port());
    ASSERT_EQ(chassis.smb_link(address), 0);
    ASSERT_EQ(chassis.smb_take_slot(selections.smartbits_library_slot()), 0);
    const int32_t mii = chassis.smb_find_mii_address(selections.smartbits_library_slot());
    ASSERT_GE(mii, 0);
    selections.smartbits_path = true;
    selections.smartbits_mii_address = static_cast<int16_t>(mii);
  }
  void TearDown() override { library.NSUnLink(); }

  SmartBitsLibrary library = SmartBitsLibrary::load(SMARTBITS_SIM_LIB);
  PassThroughLog log;
  SmbChassis chassis{library, log, selections};
  ScriptEngine chassis_engine{ScriptLayers{fpga, mdio, board, usb, selections, clock, &chassis}, shell,
                                 temp.path() / "data"};
};

TEST_F(ScriptChassisTest, RdAndWdGoThroughTheChassisToTheSameDut) {
  const std::string out = temp.name("out.txt");
  chassis_engine.run_script(temp.write("smb.txt", "wd A 8123\r\nrd A\r\nrdt A\r\nrd 3\r\n"), out);
  EXPECT_EQ(read_file(out), "<rd A> = 8123\r\n<rdt A> = 8123;0\r\n<rd 3> = 5D11\r\n");
  EXPECT_EQ(chassis_engine.error_count(), 0);
}

// The command reference (run --help, docs/script-commands.md) lists only
// what the engine runs: each command's example line runs without a script
// error, and those that show a result leave one.
TEST_F(ScriptChassisTest, EveryCommandOfTheReferenceRunsAsItsExampleShows) {
  int examples = 0;
  for (const ScriptCommandHelp& row : script_command_table()) {
    if (row.example.empty()) continue;
    ++examples;
    std::string text;
    for (const char c : row.example) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const std::string out = temp.name("out.txt");
    const int errors = chassis_engine.error_count();
    chassis_engine.run_script(temp.write("example.txt", text + "\r\n"), out);
    EXPECT_EQ(chassis_engine.error_count(), errors) << row.usage << ": " << row.example;
    if (row.what.find("(file)") != std::string_view::npos) {
      EXPECT_FALSE(read_file(out).empty()) << row.usage << ": a result in the output file";
    }
  }
  EXPECT_GT(examples, 30);
  EXPECT_TRUE(messages.boxes.empty());
}

}  // namespace
