// Loopback modes: what Update writes, in which order, and what the read-back
// recognises.
#include <gtest/gtest.h>

#include "fake_register_access.h"
#include "pages/loopback_prbs_page.h"

using namespace phylab;
using phylab::test::FakeRegisterAccess;
using Writes = std::vector<std::pair<uint16_t, uint16_t>>;

namespace {

// One row of the Update table: the option picked (empty for none), the transmit-enable box, and
// every write Update should make, in order. For example, Analog from BISCR 0xA500 becomes 0xA508:
// bits 6:0 take 0x08 and the higher bits stay. Only Analog writes the companion fields, 0x0018
// into 0xB8 and 0x0C00 into 0xB4.
struct UpdateCase {
  const char* name;
  std::optional<int> mode;
  bool tx_enable;
  Writes expected;  // with every register starting as in the fixture below
};

// BISCR 0xA500 (PRBS and spare bits set), BMCR 0x3100, 0xB8 0x0000, 0xB4 0x0000.
const UpdateCase kUpdateCases[] = {
    {"NoOptionWritesNormal", std::nullopt, false,
     {{0xB8, 0x0000}, {0xB4, 0x0000}, {0x16, 0xA500}, {0x00, 0x3100}}},
    {"PcsInput", kLoopbackPcsInput, false, {{0xB8, 0x0000}, {0xB4, 0x0000}, {0x16, 0xA501}, {0x00, 0x3100}}},
    {"PcsOutput", kLoopbackPcsOutput, false, {{0xB8, 0x0000}, {0xB4, 0x0000}, {0x16, 0xA502}, {0x00, 0x3100}}},
    {"Digital", kLoopbackDigital, false, {{0xB8, 0x0000}, {0xB4, 0x0000}, {0x16, 0xA504}, {0x00, 0x3100}}},
    {"AnalogSetsCompanionFields", kLoopbackAnalog, false,
     {{0xB8, 0x0018}, {0xB4, 0x0C00}, {0x16, 0xA508}, {0x00, 0x3100}}},
    {"Reverse", kLoopbackReverse, true, {{0xB8, 0x0000}, {0xB4, 0x0000}, {0x16, 0xA510}, {0x00, 0x3100}}},
    {"MiiWithTxEnableWritesBiscrTwice", kLoopbackMii, true,
     {{0xB8, 0x0000}, {0xB4, 0x0000}, {0x16, 0xA500}, {0x00, 0x7100}, {0x16, 0xA540}}},
    {"MiiWithoutTxEnable", kLoopbackMii, false,
     {{0xB8, 0x0000}, {0xB4, 0x0000}, {0x16, 0xA500}, {0x00, 0x7100}, {0x16, 0xA500}}},
};

class LoopbackUpdate : public ::testing::TestWithParam<UpdateCase> {};

// read_only is cleared so the fake accepts every write. The whole write list is compared, so order
// counts as much as values. For Mii, BISCR is written with its loop bits cleared, then BMCR bit 14
// is set (0x3100 to 0x7100), then BISCR again, with 0x40 only when tx_enable is set.
TEST_P(LoopbackUpdate, WritesTheModeTableInOrder) {
  FakeRegisterAccess phy;
  phy.read_only.clear();
  phy.regs = {{0x16, 0xA500}, {0x00, 0x3100}, {0xB8, 0x0000}, {0xB4, 0x0000}};
  ASSERT_EQ(update_loopback_mode(phy, GetParam().mode, GetParam().tx_enable), 0);
  EXPECT_EQ(phy.writes, GetParam().expected);
  // BISCR and BMCR are read before the extended registers.
  ASSERT_GE(phy.reads.size(), 4u);
  // Only the first four reads are checked, so Update may read more after these.
  EXPECT_EQ(std::vector<uint16_t>(phy.reads.begin(), phy.reads.begin() + 4),
            (std::vector<uint16_t>{0x16, 0x00, 0xB8, 0xB4}));
}

// The lambda makes each row's name the test's suffix, so names must be unique and valid gtest
// identifiers.
INSTANTIATE_TEST_SUITE_P(Modes, LoopbackUpdate, ::testing::ValuesIn(kUpdateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LoopbackUpdateBits, LeavingAnalogClearsTheCompanionFieldsAndKeepsOtherBits) {
  FakeRegisterAccess phy;
  phy.read_only.clear();
  // Analog in place, a loopback bit set, plus unrelated bits in every register.
  phy.regs = {{0x16, 0x80CF}, {0x00, 0x4140}, {0xB8, 0xFFFF}, {0xB4, 0xFFFF}};
  ASSERT_EQ(update_loopback_mode(phy, kLoopbackDigital, false), 0);
  EXPECT_EQ(phy.regs[0xB8], 0xFFE7);
  EXPECT_EQ(phy.regs[0xB4], 0xF3FF);
  EXPECT_EQ(phy.regs[0x16], 0x8084);  // bits 15:7 kept, bits 6:0 = 0000100
  EXPECT_EQ(phy.regs[0x00], 0x0140);  // only bit 14 cleared
}

// Each of the four registers fails in turn. Getting -1 with no write at all means every read comes
// before the first write.
TEST(LoopbackUpdateBits, AFailedReadWritesNothing) {
  for (uint16_t failing : {0x16, 0x00, 0xB8, 0xB4}) {
    FakeRegisterAccess phy;
    phy.failing_reads.insert(failing);
    EXPECT_EQ(update_loopback_mode(phy, kLoopbackAnalog, false), -1) << "reg " << failing;
    EXPECT_TRUE(phy.writes.empty()) << "reg " << failing;
  }
}

struct ReadBackCase {
  const char* name;
  uint16_t biscr;
  uint16_t bmcr;
  std::optional<int> mode;
  bool tx_enable;
};

// Only BISCR bits 6:0 and BMCR bit 14 decide the mode. 0x7908 is Analog because its low seven bits
// are 0x08. BMCR bit 14 overrides any BISCR loop bit. Two loop bits give no option. The 0x40
// transmit bit ticks the box even when no Mii loop is selected.
const ReadBackCase kReadBackCases[] = {
    {"Normal", 0x0100, 0x3100, kLoopbackNormal, false},
    {"PcsInput", 0x0001, 0x0000, kLoopbackPcsInput, false},
    {"PcsOutput", 0x0002, 0x0000, kLoopbackPcsOutput, false},
    {"Digital", 0x0004, 0x0000, kLoopbackDigital, false},
    {"Analog", 0x7908, 0x0000, kLoopbackAnalog, false},
    {"Reverse", 0x0010, 0x0000, kLoopbackReverse, false},
    {"MiiTransmitting", 0x0040, 0x4000, kLoopbackMii, true},
    {"MiiSilent", 0x0000, 0x4000, kLoopbackMii, false},
    {"MiiWinsOverABiscrLoop", 0x0004, 0x4000, kLoopbackMii, false},
    {"TwoLoopsLeaveTheOptions", 0x0003, 0x0000, std::nullopt, false},
    {"TransmitBitWithoutMiiLeavesTheOptions", 0x0040, 0x0000, std::nullopt, true},
};

class LoopbackReadBackTable : public ::testing::TestWithParam<ReadBackCase> {};

TEST_P(LoopbackReadBackTable, RecognisesTheMode) {
  FakeRegisterAccess phy;
  phy.regs = {{0x16, GetParam().biscr}, {0x00, GetParam().bmcr}};
  const LoopbackReadBack back = read_loopback_mode(phy);
  EXPECT_TRUE(back.read_ok);
  EXPECT_EQ(back.selected_mode, GetParam().mode);
  EXPECT_EQ(back.tx_enable_checked, GetParam().tx_enable);
}

INSTANTIATE_TEST_SUITE_P(Registers, LoopbackReadBackTable, ::testing::ValuesIn(kReadBackCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A failed BMCR read is enough to leave read_ok false and no mode chosen.
TEST(LoopbackReadBack, AFailedReadChangesNothing) {
  FakeRegisterAccess phy;
  phy.failing_reads.insert(0x00);
  const LoopbackReadBack back = read_loopback_mode(phy);
  EXPECT_FALSE(back.read_ok);
  EXPECT_FALSE(back.selected_mode.has_value());
}

}  // namespace

namespace {

// 0xFFFF is a register value here, not a read error, so the companion fields are still cleared.
// The fake is reused, so its write log is cleared before the failing case to count only that
// call's writes.
TEST(LoopbackUpdate, CompanionRegistersHoldingAllOnesAreEditedNotRefused) {
  FakeRegisterAccess phy;
  phy.regs = {{0xB8, 0xFFFF}, {0xB4, 0xFFFF}, {0x16, 0x0008}};
  ASSERT_EQ(update_loopback_mode(phy, kLoopbackNormal, false), 0);
  EXPECT_EQ(phy.regs[0xB8], 0xFFE7);
  EXPECT_EQ(phy.regs[0xB4], 0xF3FF);
  EXPECT_EQ(phy.regs[0x16] & 0x7F, 0);

  // A read that fails is another matter: nothing is written after it.
  phy.failing_reads.insert(0xB4);
  phy.writes.clear();
  EXPECT_EQ(update_loopback_mode(phy, kLoopbackAnalog, false), -1);
  EXPECT_TRUE(phy.writes.empty());
}

}  // namespace
