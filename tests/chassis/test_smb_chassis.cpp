/*
 * Tests SmbChassis, the layer that turns register reads and writes, slot taking and linking into
 * chassis library calls. It runs against the fake chassis, whose recorded call texts show exactly
 * what reached the library. The fixture builds the binding from reset_fake_chassis, puts a
 * RecordingLog in place of the file log, and keeps a PhySelections that the chassis consults for
 * slot and MII address. Failures are set per call name in the fake's refuse map, and each refused
 * code must reach the log once. run_smartbits_setup is checked for the order of linking, slot
 * taking and PHY search, and for carrying on past failures.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_smartbits.h"
#include "chassis/smb_chassis.h"
#include "chassis/smartbits_setup.h"

namespace {

using phylab::test::fake_chassis;
using Calls = std::vector<std::string>;

// Keeps every negative code it is handed and returns each code unchanged, so a test can compare
// the logged failures while the chassis still gets its result.
class RecordingLog final : public phylab::SmbResultLog {
 public:
  int32_t log_smb_result(int32_t code) override {
    if (code < 0) logged.push_back(code);
    return code;
  }
  std::vector<int32_t> logged;
};

class SmbChassisTest : public ::testing::Test {
 protected:
  // The selections are set only after chassis_ is built, yet the expected calls show slot 2. So
  // the chassis must read them from selections_ when each call is made.
  SmbChassisTest() : library_(phylab::test::reset_fake_chassis()), chassis_(library_, log_, selections_) {
    selections_.smartbits_slot = 3;  // zero-based slot 2 in every call
    selections_.smartbits_mii_address = 1;
  }
  const Calls& calls() { return fake_chassis().calls; }

  // These three are declared before chassis_ so they are built before it is constructed over them.
  phylab::SmartBitsLibrary library_;
  RecordingLog log_;
  phylab::PhySelections selections_;
  phylab::SmbChassis chassis_;
};

// Registers 0 to 31 take a single HTReadMII or HTWriteMII. The fake writes the value as four
// lower-case hex digits, so 0x01E1 appears as 0x01e1.
TEST_F(SmbChassisTest, DirectRegistersTakeOneCallUpToRegister31) {
  fake_chassis().registers[31] = 0x1234;
  EXPECT_EQ(chassis_.smb_read_mii(1, 31), 0x1234);
  EXPECT_EQ(calls(), (Calls{"HTReadMII 1 31 hub 0 slot 2 port 0"}));

  fake_chassis().calls.clear();
  EXPECT_EQ(chassis_.smb_write_mii(1, 4, 0x01E1), 0);
  EXPECT_EQ(calls(), (Calls{"HTWriteMII 1 4 0x01e1 hub 0 slot 2 port 0"}));
}

// A register from 32 up takes four calls: 0x001f into register 13, the register number into 14,
// 0x401f into 13, and then the access on 14. Register 32 shows as 0x0020 and 0x170 as 0x0170.
TEST_F(SmbChassisTest, ExtendedRegistersGoThroughRegcrAndAddar) {
  chassis_.smb_read_mii(1, 32);
  EXPECT_EQ(calls(), (Calls{
                         "HTWriteMII 1 13 0x001f hub 0 slot 2 port 0",
                         "HTWriteMII 1 14 0x0020 hub 0 slot 2 port 0",
                         "HTWriteMII 1 13 0x401f hub 0 slot 2 port 0",
                         "HTReadMII 1 14 hub 0 slot 2 port 0",
                     }));

  fake_chassis().calls.clear();
  EXPECT_EQ(chassis_.smb_write_mii(1, 0x170, 0xBEEF), 0);
  EXPECT_EQ(calls(), (Calls{
                         "HTWriteMII 1 13 0x001f hub 0 slot 2 port 0",
                         "HTWriteMII 1 14 0x0170 hub 0 slot 2 port 0",
                         "HTWriteMII 1 13 0x401f hub 0 slot 2 port 0",
                         "HTWriteMII 1 14 0xbeef hub 0 slot 2 port 0",
                     }));
}

// Each case breaks one bound, either the MII address, the register or the value. The call must
// answer -1 before the library or the log is touched.
TEST_F(SmbChassisTest, OutOfRangeArgumentsNeverReachTheLibrary) {
  struct Case {
    const char* name;
    int address;
    int reg;
    int32_t value;
  };
  const Case cases[] = {
      {"address 40", 40, 0, 0},          {"address -1 (search failed)", -1, 1, 0},
      {"address 65537", 65537, 0, 0},    {"negative register", 1, -1, 0},
      {"register beyond 16 bits", 1, 0x10000, 0}, {"value beyond 16 bits", 1, 0, 0x10000},
      {"value below -32768", 1, 0, -32769},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the cases whose value is 0 also try a read, since a read takes no value. The two value
    // cases would otherwise read with an address and register that are both valid.
    if (c.value == 0) {
      EXPECT_EQ(chassis_.smb_read_mii(c.address, c.reg), -1);
    }
    EXPECT_EQ(chassis_.smb_write_mii(c.address, c.reg, c.value), -1);
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(log_.logged.empty());
  }
}

// A read gives the register's 16 bits taken as signed. 0x8001 is 32769, and 32769 minus 65536
// gives -32767; 0x7FFF stays 32767.
TEST_F(SmbChassisTest, ValuesAreSixteenBitSigned) {
  fake_chassis().registers[2] = 0x8001;
  fake_chassis().registers[3] = 0x7FFF;
  EXPECT_EQ(chassis_.smb_read_mii(1, 2), -32767);
  EXPECT_EQ(chassis_.smb_read_mii(1, 3), 0x7FFF);
  // A signed value written back is the same bit pattern.
  EXPECT_EQ(chassis_.smb_write_mii(1, 5, -32767), 0);
  EXPECT_EQ(fake_chassis().registers[5], 0x8001);
}

// The fake's codes -28 and -17 reach the log in call order, but the caller only ever sees -1.
TEST_F(SmbChassisTest, LibraryFailuresAreLoggedAndBecomeMinusOne) {
  fake_chassis().refuse["HTReadMII"] = -28;
  fake_chassis().registers[1] = 0x7949;
  EXPECT_EQ(chassis_.smb_read_mii(1, 1), -1);

  fake_chassis().refuse["HTWriteMII"] = -17;
  EXPECT_EQ(chassis_.smb_write_mii(1, 0, 0x1000), -1);
  EXPECT_EQ(log_.logged, (std::vector<int32_t>{-28, -17}));
}

TEST_F(SmbChassisTest, AReadCarriesTheCallsResultApartFromTheValue) {
  // A register holding 0xFFFF and a failed read print alike (FFFF), but the
  // read tells them apart; so does the pages' register access.
  fake_chassis().registers[1] = 0xFFFF;
  // read_mii returns the value together with an ok flag, so 0xFFFF with ok true means a register
  // that really holds all ones.
  const phylab::RegisterRead all_ones = chassis_.read_mii(1, 1);
  EXPECT_TRUE(all_ones.ok);
  EXPECT_EQ(all_ones.value, 0xFFFF);
  // smb_read_mii folds 0xFFFF into -1, the same as a failure. Nothing is logged here, because the
  // library call itself succeeded.
  EXPECT_EQ(chassis_.smb_read_mii(1, 1), -1);
  fake_chassis().refuse["HTReadMII"] = -28;
  EXPECT_FALSE(chassis_.read_mii(1, 1).ok);
  // Register 0x7B goes through the extended sequence. Its three writes succeed and the final
  // HTReadMII is refused, so a second -28 is logged.
  EXPECT_FALSE(chassis_.read_mii(1, 0x7B).ok);
  EXPECT_FALSE(chassis_.read_mii(32, 1).ok);  // no such MII address: nothing asked
  EXPECT_EQ(log_.logged, (std::vector<int32_t>{-28, -28}));
}

TEST_F(SmbChassisTest, FailedExtendedSetUpStopsBeforeTheAccess) {
  // Reading ADDAR after a refused set-up would report the wrong register.
  fake_chassis().refuse["HTWriteMII"] = -2;
  EXPECT_EQ(chassis_.smb_read_mii(1, 0x7B), -1);
  // The first write to register 13 is refused, so the three later calls never happen and only -2
  // is logged.
  EXPECT_EQ(calls(), (Calls{"HTWriteMII 1 13 0x001f hub 0 slot 2 port 0"}));
  EXPECT_EQ(log_.logged, (std::vector<int32_t>{-2}));
}

// smb_take_slot calls HTSlotOwnership, HTSlotReserve, ETGetController and then
// NSSetPortMappingMode, passing the slot as given. It returns the first failing code itself rather
// than -1.
TEST_F(SmbChassisTest, TakeSlotStopsAtTheFirstFailure) {
  struct Case {
    const char* refused;
    Calls expected;
  };
  const Case cases[] = {
      {"HTSlotOwnership", {"HTSlotOwnership hub 0 slot 1"}},
      {"HTSlotReserve", {"HTSlotOwnership hub 0 slot 1", "HTSlotReserve hub 0 slot 1"}},
      {"ETGetController", {"HTSlotOwnership hub 0 slot 1", "HTSlotReserve hub 0 slot 1", "ETGetController"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refused);
    // The fake's state is shared across cases, so each case clears it and the logged codes before
    // refusing its one call.
    phylab::test::reset_fake_chassis();
    log_.logged.clear();
    fake_chassis().refuse[c.refused] = -17;
    EXPECT_EQ(chassis_.smb_take_slot(1), -17);
    EXPECT_EQ(calls(), c.expected);
    EXPECT_EQ(log_.logged, (std::vector<int32_t>{-17}));
  }
}

// Controllers 4 and 6 select mapping mode 1, and the other values tried (0, 5 and 7) select mode
// 0. The mode call is the fourth call of smb_take_slot.
TEST_F(SmbChassisTest, ControllerTypeChoosesPortMappingMode) {
  const std::pair<int32_t, const char*> cases[] = {
      {4, "NSSetPortMappingMode 1"}, {6, "NSSetPortMappingMode 1"}, {0, "NSSetPortMappingMode 0"},
      {5, "NSSetPortMappingMode 0"}, {7, "NSSetPortMappingMode 0"},
  };
  for (const auto& [controller, expected] : cases) {
    SCOPED_TRACE(controller);
    phylab::test::reset_fake_chassis();
    fake_chassis().controller = controller;
    EXPECT_EQ(chassis_.smb_take_slot(0), 0);
    ASSERT_EQ(calls().size(), 4u);
    EXPECT_EQ(calls().back(), expected);
  }
}

// smb_link passes the text with port 16385 and a last argument of 0. smb_find_mii_address takes
// the zero-based slot and returns the address the fake reports, here 3.
TEST_F(SmbChassisTest, LinkFindAndUnlink) {
  fake_chassis().mii_address = 3;
  EXPECT_EQ(chassis_.smb_link("192.168.1.20"), 0);
  EXPECT_EQ(chassis_.smb_find_mii_address(2), 3);
  EXPECT_EQ(chassis_.smb_unlink(), 0);
  EXPECT_EQ(calls(), (Calls{"NSSocketLink \"192.168.1.20\" 16385 0", "HTFindMIIAddress hub 0 slot 2 port 0",
                            "NSUnLink"}));

  // A refused search answers -1, the same value the range checks refuse as an address later on.
  fake_chassis().refuse["HTFindMIIAddress"] = -20;
  EXPECT_EQ(chassis_.smb_find_mii_address(2), -1);
  EXPECT_EQ(log_.logged, (std::vector<int32_t>{-20}));
}

// A suffix is split off as the port only when it is a number that fits, as 40001 does. Port 0,
// 65536, 12ab, an empty suffix and fe80::1 are all passed whole with the default 16385.
TEST_F(SmbChassisTest, LinkTextMayNameAnotherPort) {
  const std::pair<const char*, const char*> cases[] = {
      {"127.0.0.1:40001", "NSSocketLink \"127.0.0.1\" 40001 0"},
      {"127.0.0.1:0", "NSSocketLink \"127.0.0.1:0\" 16385 0"},
      {"127.0.0.1:65536", "NSSocketLink \"127.0.0.1:65536\" 16385 0"},
      {"127.0.0.1:12ab", "NSSocketLink \"127.0.0.1:12ab\" 16385 0"},
      {"fe80::1", "NSSocketLink \"fe80::1\" 16385 0"},
      {"chassis:", "NSSocketLink \"chassis:\" 16385 0"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    phylab::test::reset_fake_chassis();
    chassis_.smb_link(text);
    EXPECT_EQ(calls(), (Calls{expected}));
  }
}

TEST_F(SmbChassisTest, SetUpUsesTheChosenSlotEverywhere) {
  phylab::PhySelections selections;  // fresh: path not yet chosen
  phylab::SmbChassis chassis(library_, log_, selections);
  fake_chassis().mii_address = 2;
  // With watched_flag set, the fake samples smartbits_path at each call and records it in
  // flag_at_call.
  fake_chassis().watched_flag = &selections.smartbits_path;

  const auto outcome = phylab::run_smartbits_setup(chassis, selections, {"10.1.1.9", {false, false, true, false}});
  EXPECT_EQ(calls(), (Calls{
                         "NSSocketLink \"10.1.1.9\" 16385 0",
                         "HTSlotOwnership hub 0 slot 2",
                         "HTSlotReserve hub 0 slot 2",
                         "ETGetController",
                         "NSSetPortMappingMode 1",
                         "HTFindMIIAddress hub 0 slot 2 port 0",
                     }));
  // The path was chosen before the first library call.
  EXPECT_EQ(fake_chassis().flag_at_call, std::vector<bool>(6, true));
  EXPECT_EQ(selections.smartbits_slot, 3);
  EXPECT_EQ(selections.smartbits_mii_address, 2);
  EXPECT_EQ(outcome.slot_num, "2");
  EXPECT_TRUE(outcome.ready());
  EXPECT_TRUE(log_.logged.empty());

  // Further access uses what the set-up found.
  fake_chassis().calls.clear();
  chassis.smb_read_mii(selections.smartbits_mii_address, 1);
  EXPECT_EQ(calls(), (Calls{"HTReadMII 2 1 hub 0 slot 2 port 0"}));
}

// With no slot chosen, the set-up uses slot 4, which is zero-based 3. A failed link does not stop
// it. A refused HTSlotOwnership ends slot taking, yet the PHY search still runs, and each of the
// three codes is logged.
TEST_F(SmbChassisTest, SetUpWithNothingChosenCarriesOnPastFailures) {
  phylab::PhySelections selections;
  phylab::SmbChassis chassis(library_, log_, selections);
  fake_chassis().refuse["NSSocketLink"] = -26;
  fake_chassis().refuse["HTSlotOwnership"] = -2;
  fake_chassis().refuse["HTFindMIIAddress"] = -2;

  // An empty address is still handed to NSSocketLink as "", with the default port.
  const auto outcome = phylab::run_smartbits_setup(chassis, selections, {"", {}});
  EXPECT_EQ(calls(), (Calls{"NSSocketLink \"\" 16385 0", "HTSlotOwnership hub 0 slot 3",
                            "HTFindMIIAddress hub 0 slot 3 port 0"}));
  EXPECT_TRUE(selections.smartbits_path);
  EXPECT_EQ(selections.smartbits_slot, 4);
  EXPECT_EQ(outcome.slot_num, "3");
  EXPECT_EQ(selections.smartbits_mii_address, -1);
  EXPECT_EQ(outcome.link_result, -26);
  EXPECT_EQ(outcome.take_slot_result, -2);
  EXPECT_FALSE(outcome.ready());
  EXPECT_EQ(log_.logged, (std::vector<int32_t>{-26, -2, -2}));

  // With no PHY found, reads answer -1 without asking the library.
  fake_chassis().calls.clear();
  EXPECT_EQ(chassis.smb_read_mii(selections.smartbits_mii_address, 1), -1);
  EXPECT_TRUE(calls().empty());
}

// Slots 1 to 3 are taken in that order when their option is set. Slot 4 is the answer both when
// its own option is set and when none is.
TEST(SmartBitsSlotChoice, FirstOfSlotsOneToThreeElseFour) {
  EXPECT_EQ(phylab::smartbits_slot_from_options({true, false, true, false}), 1);
  EXPECT_EQ(phylab::smartbits_slot_from_options({false, true, false, false}), 2);
  EXPECT_EQ(phylab::smartbits_slot_from_options({false, false, false, true}), 4);
  EXPECT_EQ(phylab::smartbits_slot_from_options({false, false, false, false}), 4);
}

}  // namespace

namespace {

// After Ctrl-C a command's remaining register calls fail at once: a slow
// chassis would otherwise hold the stopped command for a timeout per call.
// They are not chassis failures, so nothing is logged.
TEST_F(SmbChassisTest, CallsEndOnceTheCancellationIsRaised) {
  // end_calls_when gives the chassis a cancellation to check before each library call. After
  // cancel(), direct and extended reads and writes answer -1 with no call recorded and no code
  // logged.
  phylab::WaitCancellation cancellation;
  chassis_.end_calls_when(&cancellation);
  fake_chassis().registers[2] = 0x2000;
  EXPECT_EQ(chassis_.smb_read_mii(1, 2), 0x2000);
  cancellation.cancel();
  fake_chassis().calls.clear();
  EXPECT_FALSE(chassis_.read_mii(1, 2).ok);
  EXPECT_FALSE(chassis_.read_mii(1, 0x170).ok);
  EXPECT_EQ(chassis_.smb_write_mii(1, 0, 0x8000), -1);
  EXPECT_TRUE(calls().empty());
  EXPECT_TRUE(log_.logged.empty());

  chassis_.end_calls_when(nullptr);  // a command that must put the PHY back
  // Clearing it with nullptr lets calls reach the library again, even though the cancellation is
  // still raised.
  EXPECT_EQ(chassis_.smb_read_mii(1, 2), 0x2000);
}

}  // namespace
