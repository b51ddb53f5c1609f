// The whole program stack against the simulated bench: real serial I/O on the
// bench's pseudo-terminal, the simulated USB device, and the chassis library
// loaded with dlopen and talking TCP on loopback.
#include <gtest/gtest.h>

#include <filesystem>

#include "bench_session.h"
#include "session/report_setup.h"
#include "session/sim_session.h"
#include "temp_folder.h"

using namespace phylab;

namespace {

class SessionOnBench : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bench_.ok()) << bench_.error();
    session_ = &bench_.session();
    sim_ = &bench_.sim();
  }
  // The board path is tested before any chassis set-up.
  phylab::testing::BenchSession bench_{{}, false};
  phylab::testing::RecordingMessages& messages_ = bench_.messages;
  Session* session_ = nullptr;
  SimBench* sim_ = nullptr;
};

}  // namespace

TEST_F(SessionOnBench, BoardPathReachesTheBenchPhy) {
  Session& s = *session_;
  ASSERT_TRUE(s.fpga().write_fpga_register(0x123, 0x5A5A1234));
  EXPECT_EQ(s.fpga().read_fpga_register(0x123), 0x5A5A1234);
  EXPECT_EQ(s.mdio().read_phy_register(2, kCoreDut, 0) & 0xFFFF, sim_->bench->dut().read(2));
  s.mdio().write_phy_register(4, 0x01E1, kCoreDut, 0);
  EXPECT_EQ(sim_->bench->dut().read(4), 0x01E1);
  // Extended register through REGCR/ADDAR on the board path.
  s.mdio().write_phy_register(0x7B, 0x05EE, kCoreDut, 0);
  EXPECT_EQ(s.mdio().read_phy_register(0x7B, kCoreDut, 0) & 0xFFFF, 0x05EE);
  EXPECT_TRUE(messages_.boxes.empty());
}

TEST_F(SessionOnBench, ChassisAndBoardSeeTheSamePhy) {
  Session& s = *session_;
  SmartBitsSetupRequest request;
  request.ip_address = sim_->chassis_address;
  request.slot_selected = {false, false, false, true};
  const SmartBitsSetupOutcome outcome = s.setup_chassis(request);
  ASSERT_TRUE(s.library().loaded()) << s.library().load_error();
  ASSERT_TRUE(outcome.ready()) << outcome.link_result << " " << outcome.take_slot_result;
  const int mii = s.selections().smartbits_mii_address;
  ASSERT_GE(mii, 0);

  // Written through the chassis, read back through the board, and back.
  ASSERT_EQ(s.chassis().smb_write_mii(mii, 4, 0x0061), 0);
  EXPECT_EQ(s.mdio().read_phy_register(4, kCoreDut, 0) & 0xFFFF, 0x0061);
  s.mdio().write_phy_register(4, 0x01A1, kCoreDut, 0);
  ASSERT_EQ(s.mdio().read_phy_register(4, kCoreDut, 0) & 0xFFFF, 0x01A1);  // the board has taken it
  EXPECT_EQ(s.chassis().smb_read_mii(mii, 4), 0x01A1);
  EXPECT_EQ(s.register_access().read_register(4), 0x01A1);
}

// The report's head names the bench a session measured, whichever front end
// runs it: the simulated bench with its options and seed, or the chassis
// the set-up linked to and the board's port.
TEST_F(SessionOnBench, ReportHeadNamesTheBench) {
  EXPECT_EQ(report_connection(*session_), "simulated bench (defaults; seed 1) slot 4");
  report::ReportOptions choices;
  choices.prbs_seconds = 3;
  const report::ReportOptions sim = report_options(*session_, choices, "phylab-cli report", "limits.txt");
  EXPECT_EQ(sim.prbs_seconds, 3);
  EXPECT_EQ(sim.connection, "simulated bench (defaults; seed 1) slot 4");
  EXPECT_EQ(sim.head.connection, sim.connection);
  EXPECT_EQ(sim.head.command_line, "phylab-cli report");
  EXPECT_EQ(sim.head.limits_file, "limits.txt");
  EXPECT_EQ(sim.head.board_port, "");
  EXPECT_EQ(sim.head.tool_version.rfind("phylab ", 0), 0u);

  // The bench's own options as given, and a seed given is not repeated.
  sim::BenchOptions given = sim::parse_bench_options({"--seed", "7", "--cable-length=80"}).options;
  given.chassis_port = 0;
  std::string error;
  const auto other = start_sim_bench(given, &error);
  ASSERT_TRUE(other) << error;
  SessionOptions options;
  other->point_session(options);
  phylab::testing::TempFolder folder;
  options.data_folder = folder.path();
  options.messages = &messages_;
  {
    Session seeded(options);
    EXPECT_EQ(report_connection(seeded), "simulated bench (--seed 7 --cable-length 80) slot 4");
  }

  // The same devices reached as real hardware: the chassis by its address.
  options.simulated_bench.reset();
  Session real(options);
  ASSERT_TRUE(real.setup_chassis({other->chassis_address, {false, false, false, true}}).ready());
  const report::ReportOptions head = report_options(real, choices, "phylab-cli report", "");
  EXPECT_EQ(head.connection, "chassis " + other->chassis_address + " slot 4");
  EXPECT_EQ(head.head.board_port, other->bench->serial_path());
}

TEST_F(SessionOnBench, BurstOverTheSimulatedUsbDevice) {
  Session& s = *session_;
  std::vector<int32_t> first(3);
  ASSERT_TRUE(s.board().read_fpga_burst(first, 0x200, 3, 4));
  // Unwritten cells read as a pattern of their address: consecutive
  // elements come from consecutive addresses and differ.
  EXPECT_NE(first[0], first[1]);
  ASSERT_TRUE(s.fpga().write_fpga_register(0x201, 0x1234));
  // A write frame has no answer: a read on the same line makes sure the
  // board has taken it before the USB side looks.
  ASSERT_EQ(s.fpga().read_fpga_register(0x201), 0x1234);
  std::vector<int32_t> again(3);
  ASSERT_TRUE(s.board().read_fpga_burst(again, 0x200, 3, 4));
  EXPECT_EQ(again[0], first[0]);
  EXPECT_EQ(again[1], 0x1234);
  EXPECT_TRUE(s.usb_errors().lines().empty());
}

TEST_F(SessionOnBench, MissingUsbDeviceIsListedNotFatal) {
  sim_->bench->set_usb_devices(0);
  std::vector<int32_t> values(2);
  EXPECT_FALSE(session_->board().read_fpga_burst(values, 0x10, 2, 4));
  EXPECT_EQ(session_->usb_errors().lines().size(), 2u);
}

// An installed program loads only the simulated chassis library installed
// with it, never the one at the build tree's path, and never one planted in a
// folder the loader would search.
TEST(SimLibraryPath, InstalledProgramUsesOnlyItsOwnLibrary) {
  const std::filesystem::path root = std::filesystem::temp_directory_path() / "phylab-sim-lib-path";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "bin");
  const std::string installed = sim_library_path_for(root / "bin");
  EXPECT_NE(installed, sim_library_path());
  EXPECT_TRUE(installed.starts_with(std::filesystem::weakly_canonical(root).string())) << installed;
  EXPECT_TRUE(installed.ends_with("/phylab/libsmartbits-sim.so")) << installed;
  EXPECT_EQ(installed.find("/bin/"), std::string::npos) << installed;
  std::filesystem::remove_all(root);
}

TEST(SimLibraryPath, BuildTreeProgramUsesTheBuiltLibrary) {
  const std::string path = sim_library_path();
  EXPECT_TRUE(std::filesystem::exists(path)) << path;
}
