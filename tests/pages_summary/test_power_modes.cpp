// Power modes: how PHYSCR and BMCR decode, what a read-back shows, and the
// exact read-modify-writes of each option.
#include <gtest/gtest.h>

#include "fake_phy.h"
#include "pages/power_modes.h"
#include "phy/register_addresses.h"
#include "registers/register_image.h"

namespace phylab::testing {
namespace {

using regs::kBmcr;
using regs::kBmcrPowerDown;
using regs::kPhyscr;

// Places a three-bit mode code at bits 12-14. For example, 0b110 gives 0x6000 and 0b111 gives
// 0x7000, the PHYSCR values the read-back cases use.
uint16_t physcr_code(unsigned code) { return static_cast<uint16_t>(code << 12); }

TEST(PagesPowerModes, DecodeFromPhyscrCodeAndBmcrPowerDown) {
  struct Case {
    const char* name;
    uint16_t physcr, bmcr;
    PowerMode mode;
  };
  // Codes 000 through 100 all decode as Normal, and BMCR's power-down bit overrides any PHYSCR
  // code. The last case sets only PHYSCR bits outside 12-14 (0x8B0F) and a BMCR without power
  // down, which must still decode as Normal.
  const Case cases[] = {
      {"000", physcr_code(0b000), 0, PowerMode::Normal},
      {"001", physcr_code(0b001), 0, PowerMode::Normal},
      {"010", physcr_code(0b010), 0, PowerMode::Normal},
      {"011", physcr_code(0b011), 0, PowerMode::Normal},
      {"100", physcr_code(0b100), 0, PowerMode::Normal},
      {"101 is IEEE though no option writes it", physcr_code(0b101), 0, PowerMode::Ieee},
      {"110", physcr_code(0b110), 0, PowerMode::ActiveSleep},
      {"111", physcr_code(0b111), 0, PowerMode::PassiveSleep},
      {"power down wins over 110", physcr_code(0b110), kBmcrPowerDown, PowerMode::Ieee},
      {"power down alone", 0, kBmcrPowerDown, PowerMode::Ieee},
      {"other PHYSCR bits do not count", 0x8B0F, 0x3100, PowerMode::Normal},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_power_mode(c.physcr, c.bmcr), c.mode) << c.name;
}

TEST(PagesPowerModes, ReadBackFindsTheMode) {
  struct Case {
    uint16_t physcr, bmcr;
    PowerMode mode;
    const char* text;
  };
  const Case cases[] = {
      {0x0000, 0x3100, PowerMode::Normal, "Normal"},
      {0x0000, 0x3900, PowerMode::Ieee, "IEEE"},
      {0x6000, 0x3100, PowerMode::ActiveSleep, "Active sleep"},
      {0x7000, 0x3100, PowerMode::PassiveSleep, "Passive sleep"},
  };
  for (const Case& c : cases) {
    FakePhy phy;
    phy.registers = {{kPhyscr, c.physcr}, {kBmcr, c.bmcr}};
    RegisterImage image;
    const PowerModeReading r = read_power_mode(phy, image);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.mode, c.mode) << c.text;
    EXPECT_STREQ(power_mode_label(r.mode), c.text);
    // A read-back makes exactly two reads, PHYSCR then BMCR, and writes nothing.
    EXPECT_EQ(phy.accesses, (std::vector<Access>{rd(kPhyscr), rd(kBmcr)})) << "reads only, PHYSCR first";
  }
}

TEST(PagesPowerModes, FailedReadFindsNoMode) {
  // Either failing read on its own is enough for ok to be false.
  for (uint16_t failing : {kPhyscr, kBmcr}) {
    FakePhy phy;
    phy.failing_reads = {failing};
    RegisterImage image;
    const PowerModeReading r = read_power_mode(phy, image);
    EXPECT_FALSE(r.ok);
  }
}

TEST(PagesPowerModes, WriteEditsOnlyTheModeBitsPhyscrFirst) {
  // PHYSCR with Disable PLL, Scrambler Bypass, FIFO depth and interrupt bits
  // around an active-sleep code; BMCR negotiating with duplex.
  const uint16_t physcr = 0x8B0F | physcr_code(0b110);
  const uint16_t bmcr = 0x3100;
  struct Case {
    PowerMode mode;
    uint16_t physcr_written, bmcr_written;
  };
  // IEEE leaves PHYSCR with no mode code and adds power down to BMCR, so 0x3100 becomes 0x3900.
  // Every other option writes BMCR back as read.
  const Case cases[] = {
      {PowerMode::Normal, 0x8B0F, 0x3100},
      {PowerMode::Ieee, 0x8B0F, 0x3900},
      {PowerMode::ActiveSleep, 0xEB0F, 0x3100},
      {PowerMode::PassiveSleep, 0xFB0F, 0x3100},
  };
  for (const Case& c : cases) {
    FakePhy phy;
    phy.registers = {{kPhyscr, physcr}, {kBmcr, bmcr}};
    RegisterImage image;
    EXPECT_EQ(set_power_mode(phy, image, c.mode), 0);
    // Both registers are read before either is written, and both are written even when a value
    // does not change.
    EXPECT_EQ(phy.accesses, (std::vector<Access>{rd(kPhyscr), rd(kBmcr), wr(kPhyscr, c.physcr_written),
                                                 wr(kBmcr, c.bmcr_written)}))
        << power_mode_label(c.mode);
    // The image ends up holding the values written, not the values read.
    EXPECT_EQ(image.value(kPhyscr), c.physcr_written);
    EXPECT_EQ(image.value(kBmcr), c.bmcr_written);
  }
}

TEST(PagesPowerModes, NormalAfterIeeeClearsPowerDownAndReadsBackNormal) {
  FakePhy phy;
  phy.registers = {{kPhyscr, 0}, {kBmcr, 0x3100}};
  RegisterImage image;
  ASSERT_EQ(set_power_mode(phy, image, PowerMode::Ieee), 0);
  // IEEE sets only BMCR's power-down bit. Normal then clears it, returning 0x3900 to 0x3100.
  EXPECT_EQ(phy.registers[kBmcr], 0x3900);
  EXPECT_EQ(read_power_mode(phy, image).mode, PowerMode::Ieee);
  ASSERT_EQ(set_power_mode(phy, image, PowerMode::Normal), 0);
  EXPECT_EQ(phy.registers[kBmcr], 0x3100);
  EXPECT_EQ(read_power_mode(phy, image).mode, PowerMode::Normal);
}

TEST(PagesPowerModes, FailedReadWritesNothingFailedWriteIsReported) {
  for (uint16_t failing : {kPhyscr, kBmcr}) {
    FakePhy phy;
    phy.failing_reads = {failing};
    RegisterImage image;
    // Either failed read stops the call before any write, since both written values are built from
    // both reads.
    EXPECT_EQ(set_power_mode(phy, image, PowerMode::PassiveSleep), -1);
    EXPECT_TRUE(phy.writes().empty());
  }
  FakePhy refusing;
  refusing.failing_writes = {kPhyscr};
  RegisterImage image;
  EXPECT_EQ(set_power_mode(refusing, image, PowerMode::Ieee), -1);
  // FakePhy records a write before refusing it. So the two writes are the refused PHYSCR one and
  // the BMCR one that still follows, while the result is still -1.
  EXPECT_EQ(refusing.writes().size(), 2u) << "BMCR is still written";
}

}  // namespace
}  // namespace phylab::testing
