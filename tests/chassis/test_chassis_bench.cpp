// The program's chassis path against the simulated bench: the real binding
// loads libsmartbits-sim.so, which links over loopback TCP to the chassis of
// a bench started here.  The chassis card's MII bus reaches the bench's DUT.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "sim/bench/bench.h"
#include "chassis/smb_chassis.h"
#include "chassis/smartbits_api.h"
#include "chassis/chassis_call_log.h"
#include "chassis/smartbits_setup.h"

namespace fs = std::filesystem;
namespace api = phylab::smartbits_api;

namespace {

// An empty folder of the running test's own for the call log.
fs::path fresh_log_folder() {
  const fs::path folder = fs::path(::testing::TempDir()) /
                          ("chassis_bench_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  fs::remove_all(folder);
  return folder;
}

class ChassisBenchTest : public ::testing::Test {
 protected:
  ChassisBenchTest()
      : folder_(fresh_log_folder()),
        library_(phylab::SmartBitsLibrary::load(SMARTBITS_SIM_LIB)),
        log_(folder_),
        chassis_(library_, log_, selections_) {}

  void SetUp() override { ASSERT_TRUE(library_.loaded()) << library_.load_error(); }

  void TearDown() override {
    // The library keeps one link per process; leave it unlinked for the next test.
    library_.NSUnLink();
    if (bench_) bench_->stop();
    fs::remove_all(folder_);
  }

  // Starts a bench whose chassis listens on a free loopback port.
  void start_bench(int chassis_slot = 4, int controller = 4) {
    phylab::sim::BenchOptions options;
    options.chassis_port = 0;
    options.chassis_slot = chassis_slot;
    options.chassis_controller = controller;
    bench_ = std::make_unique<phylab::sim::Bench>(options);
    std::string error;
    ASSERT_TRUE(bench_->start(&error)) << error;
    address_ = bench_->chassis_address() + ":" + std::to_string(bench_->chassis_port());
  }

  phylab::SmartBitsSetupOutcome set_up(std::array<bool, 4> slots = {}) {
    return phylab::run_smartbits_setup(chassis_, selections_, {address_, slots});
  }

  std::string log_text() const {
    std::ifstream in(log_.file_path());
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  fs::path folder_;
  phylab::SmartBitsLibrary library_;
  phylab::SmbControlLog log_;
  phylab::PhySelections selections_;
  phylab::SmbChassis chassis_;
  std::unique_ptr<phylab::sim::Bench> bench_;
  std::string address_;
};

TEST_F(ChassisBenchTest, SetUpTakesTheChosenSlotAndFindsTheDut) {
  struct Case {
    const char* name;
    std::array<bool, 4> options;
    int slot;
    int controller;
    int32_t mapping_mode;
  };
  const Case cases[] = {
      {"slot 3, controller 6", {false, false, true, false}, 3, 6, 1},
      {"no slot chosen, controller 2", {}, 4, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start_bench(c.slot, c.controller);
    selections_ = phylab::PhySelections{};

    const auto outcome = set_up(c.options);
    EXPECT_TRUE(outcome.ready()) << outcome.link_result << " " << outcome.take_slot_result;
    EXPECT_EQ(selections_.smartbits_slot, c.slot);
    EXPECT_EQ(selections_.smartbits_mii_address, 0);  // the DUT's address on the bench bus
    // The bench's first client connection is its session 1.
    EXPECT_EQ(bench_->chassis().port_mapping_mode(1), c.mapping_mode);

    // Register access goes to the same zero-based slot.
    bench_->chassis().clear_mii_log();
    EXPECT_EQ(chassis_.smb_write_mii(0, 4, 0x01E1), 0);
    EXPECT_NE(chassis_.smb_read_mii(0, 1), -1);
    const auto transactions = bench_->chassis().mii_log();
    ASSERT_EQ(transactions.size(), 2u);
    for (const auto& t : transactions) EXPECT_EQ(t.slot, c.slot - 1) << t.text();
    EXPECT_FALSE(fs::exists(log_.file_path())) << log_text();

    library_.NSUnLink();
    bench_->stop();
  }
}

TEST_F(ChassisBenchTest, RegistersMeetThroughChassisAndBoardPhyModel) {
  start_bench();
  ASSERT_TRUE(set_up().ready());
  const int mii = selections_.smartbits_mii_address;
  phylab::sim::PhyModel& dut = bench_->dut();

  // Chassis to model, model to chassis.
  EXPECT_EQ(chassis_.smb_write_mii(mii, 4, 0x0181), 0);
  EXPECT_EQ(dut.read(4), 0x0181);
  dut.write(4, 0x0061);
  EXPECT_EQ(chassis_.smb_read_mii(mii, 4), 0x0061);

  // An extended register through REGCR/ADDAR, read back through the model's
  // own REGCR/ADDAR; a value above 0x7FFF comes back negative.
  EXPECT_EQ(chassis_.smb_write_mii(mii, 0x0100, 0x8001), 0);
  dut.write(13, 0x001F);
  dut.write(14, 0x0100);
  dut.write(13, 0x401F);
  EXPECT_EQ(dut.read(14), 0x8001);
  EXPECT_EQ(chassis_.smb_read_mii(mii, 0x0100), -32767);
  EXPECT_FALSE(fs::exists(log_.file_path())) << log_text();
}

TEST_F(ChassisBenchTest, NoChassisAtTheAddressIsLoggedAndTheProgramGoesOn) {
  start_bench();
  bench_->stop();  // nothing listens at that port any more

  const auto outcome = set_up();
  EXPECT_EQ(outcome.link_result, api::SOCKET_FAILED);
  EXPECT_LT(outcome.take_slot_result, 0);
  EXPECT_EQ(selections_.smartbits_mii_address, -1);
  EXPECT_TRUE(selections_.smartbits_path);
  EXPECT_EQ(chassis_.smb_read_mii(selections_.smartbits_mii_address, 1), -1);

  const std::string text = log_text();
  EXPECT_EQ(text.rfind("--- Errors --------------------------------\n"
                       "Number: -26, Name: SOCKET_FAILED, Descr.: Error in the socket connection for an Ethernet "
                       "Link (PC to SMB.)\n",
                       0),
            0u)
      << text;
}

TEST_F(ChassisBenchTest, DroppedConnectionIsLoggedAndRelinkWorks) {
  start_bench();
  ASSERT_TRUE(set_up().ready());
  const int mii = selections_.smartbits_mii_address;
  ASSERT_NE(chassis_.smb_read_mii(mii, 2), -1);

  bench_->drop_chassis_connections();
  EXPECT_EQ(chassis_.smb_read_mii(mii, 2), -1);
  EXPECT_EQ(chassis_.smb_write_mii(mii, 4, 0x01E1), -1);

  // The first failure is the broken socket; afterwards the library reports
  // the link as gone.
  const std::string text = log_text();
  EXPECT_NE(text.find("Name: SOCKET_"), std::string::npos) << text;
  EXPECT_NE(text.find("Number: -2, Name: PORT_NOT_LINKED"), std::string::npos) << text;

  // The user presses "update" again and carries on.
  const auto again = set_up();
  EXPECT_TRUE(again.ready()) << again.link_result << " " << again.take_slot_result;
  EXPECT_NE(chassis_.smb_read_mii(mii, 2), -1);
}

}  // namespace
