/*
 * Drives RegistersPage over a fake PHY that logs every read and write, checking which accesses
 * each button causes, in what order, and what the address and data fields, bit marks and button
 * colours show afterward. The page keeps a RegisterImage of sixteen marks per register. Reads fill
 * it, and bit-node checks edit the marks and the data field without touching the PHY. The write
 * buttons send the marks or the typed data. Failed reads, unparsable text and out-of-range
 * addresses are shown to set a notice instead of writing, and a click arriving during an access is
 * ignored.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "registers/registers_page.h"

using namespace phylab;

namespace {

// A PHY behind the access interface that keeps what is written and records
// every access in order.
class FakeAccess : public RegisterAccess {
 public:
  // int32_t so that -1 can mark a failure apart from every 16-bit value.
  std::map<int, int32_t> values;  // unset registers read 0; a value of -1 is a failed read, 0xFFFF a value
  std::vector<int> reads;
  std::vector<std::pair<int, int>> writes;
  // Runs after each access is logged, so a test can act while the page is in the middle of an
  // operation.
  std::function<void()> on_access;

  RegisterRead read(uint16_t address) override {
    reads.push_back(address);
    if (on_access) on_access();
    auto it = values.find(address);
    if (it == values.end()) return {true, 0};
    if (it->second == -1) return {};
    return {true, static_cast<uint16_t>(it->second)};
  }
  bool write(uint16_t address, uint16_t value) override {
    writes.push_back({address, value});
    if (on_access) on_access();
    values[address] = value;
    return true;
  }
  // Only the logs are cleared; stored values stay, so later operations see earlier writes.
  void forget() {
    reads.clear();
    writes.clear();
  }
};

std::vector<int> all_registers() {
  std::vector<int> r;
  for (int a = 0; a < 32; ++a) r.push_back(a);
  return r;
}

class RegistersPageTest : public ::testing::Test {
 protected:
  RegistersPageTest() {
    // 0x101 * a repeats the address in both bytes, so 0x0A reads 0x0A0A and any value seen
    // identifies its register.
    for (int a = 0; a < 32; ++a) phy.values[a] = 0x100 * a + a;  // distinct per register
    phy.values[0x10] = 0x7815;
  }
  FakeAccess phy;
  RegisterImage image;
  // Declared after phy and image, so both exist when the page is built with references to them.
  RegistersPage page{phy, image};

  // Sixteen characters, bit 15 first.
  std::string marks(int address) const { return page.list().marks_text(address); }
};

TEST_F(RegistersPageTest, StartsWithRegisterZeroSelectedAndNothingMarked) {
  // Node 1 is register 0's node.
  EXPECT_EQ(page.list().selected(), 1);
  for (int i = 1; i <= kRegisterNodeCount; ++i) ASSERT_FALSE(page.list().checked(i)) << i;
  EXPECT_EQ(page.view().address_text, "10");
  EXPECT_EQ(page.view().data_text, "4096");
  EXPECT_EQ(page.view().write_all.colour, kRegisterWriteAllInitialColour);
  EXPECT_EQ(page.view().write_one.colour, kRegisterWriteColour);
  EXPECT_EQ(page.view().read_all.colour, kRegisterReadColour);
}

TEST_F(RegistersPageTest, TabSwitchReadsEveryRegisterAndShowsPhysts) {
  // A bit-node edit is pending; tab_shown must keep its count and the pending write colour.
  page.node_checked(bit_node_index(4, 3), true);  // a pending edit the switch must not clear
  page.set_address_text("10");
  page.tab_shown();

  // tab_shown reads 0 to 31 in address order and writes nothing. Address 10 then selects node 17,
  // one past 0x10.
  EXPECT_EQ(phy.reads, all_registers());
  EXPECT_TRUE(phy.writes.empty());
  EXPECT_EQ(page.list().selected(), 17);
  EXPECT_EQ(page.view().address_text, "10");
  EXPECT_EQ(page.view().data_text, "7815");
  EXPECT_EQ(marks(0x10), "0111100000010101");
  EXPECT_EQ(image.entry(0x10), "0111100000010101");
  EXPECT_EQ(marks(0x1F), "0001111100011111");
  EXPECT_EQ(page.view().edit_count, 1);
  EXPECT_EQ(page.view().write_one.colour, kRegisterWritePendingColour);
}

TEST_F(RegistersPageTest, ReadAllRewritesTheAddressButReadOneKeepsIt) {
  page.set_address_text("0A");
  page.read_all_click();
  // Read all rewrites the address as lower-case hex without leading zeros and shows data in upper
  // case, so 0A becomes a and 0x0A0A shows as A0A. Read one leaves typed text alone.
  EXPECT_EQ(page.view().address_text, "a");
  EXPECT_EQ(page.view().data_text, "A0A");

  page.set_address_text("0A");
  phy.values[0x0A] = 0xBEEF;
  phy.forget();
  page.read_one_click();
  // Read one touches only the addressed register and still selects its node, 11 for 0x0A.
  EXPECT_EQ(phy.reads, std::vector<int>{0x0A});
  EXPECT_EQ(page.view().address_text, "0A");
  EXPECT_EQ(page.view().data_text, "BEEF");
  EXPECT_EQ(marks(0x0A), "1011111011101111");
  EXPECT_EQ(page.list().selected(), 11);
}

TEST_F(RegistersPageTest, AddressTextPicksTheRegisterNode) {
  struct Case {
    const char* text;
    int node;  // 0: no register node selected
    int extra_read;
  };
  // An address that is no hex number selects no register (it read as 0,
  // BMCR, before) and the notice says why.
  for (const Case& c : {Case{"1f", 32, -1}, Case{"1F", 32, -1}, Case{"0x1f", 32, -1}, Case{"", 0, -1},
                        Case{"zz", 0, -1}, Case{"20", 0, 0x20}, Case{"170", 0, 0x170}}) {
    SCOPED_TRACE(c.text);
    phy.forget();
    page.set_address_text(c.text);
    page.read_all_click();
    // 20 and 170 are hex addresses past the 32 direct registers. No node is selected, and read all
    // reads that address once more after the 32.
    EXPECT_EQ(page.list().selected(), c.node);
    std::vector<int> expected = all_registers();
    if (c.extra_read >= 0) expected.push_back(c.extra_read);
    EXPECT_EQ(phy.reads, expected);
  }
}

TEST_F(RegistersPageTest, AddressWithoutANodeIsReadAndWrittenDirectly) {
  phy.values[0x20] = 0x1234;
  page.set_address_text("20");
  page.read_one_click();
  EXPECT_EQ(phy.reads, std::vector<int>{0x20});
  EXPECT_EQ(page.view().data_text, "1234");
  EXPECT_EQ(page.list().selected(), 0);
  EXPECT_EQ(page.view().address_text, "20");

  page.set_data_text("55");
  phy.forget();
  page.write_one_click();
  EXPECT_EQ(phy.writes, (std::vector<std::pair<int, int>>{{0x20, 0x55}}));
  // The refresh set, then the extended register itself for the data field.
  EXPECT_EQ(phy.reads, (std::vector<int>{0x00, 0x01, 0x04, 0x10, 0x11, 0x16, 0x17, 0x1A, 0x1B, 0x1C, 0x1F, 0x20}));
  EXPECT_EQ(page.view().data_text, "55");
  EXPECT_EQ(page.list().selected(), 0);
}

TEST_F(RegistersPageTest, WriteOneSendsTheLowSixteenBitsAndRefreshes) {
  page.set_address_text("4");
  page.set_data_text("12345");
  page.write_one_click();
  // 12345 is taken as hex and only its low sixteen bits, 0x2345, go out. Afterward a fixed refresh
  // set is read; 4 is in it, so it is not read twice.
  EXPECT_EQ(phy.writes, (std::vector<std::pair<int, int>>{{0x04, 0x2345}}));
  EXPECT_EQ(phy.reads, (std::vector<int>{0x00, 0x01, 0x04, 0x10, 0x11, 0x16, 0x17, 0x1A, 0x1B, 0x1C, 0x1F}));
  EXPECT_EQ(page.view().data_text, "2345");
  EXPECT_EQ(page.view().address_text, "4");
  EXPECT_EQ(marks(4), "0010001101000101");
}

TEST_F(RegistersPageTest, WriteOneOutsideTheRefreshSetReReadsTheWrittenRegister) {
  page.set_address_text("9");
  page.set_data_text("FFFFFFFF");  // wider than 16 bits: the low 16 go out
  page.write_one_click();
  EXPECT_EQ(phy.writes, (std::vector<std::pair<int, int>>{{0x09, 0xFFFF}}));
  // 9 is outside the refresh set, so it is read once more to update its marks.
  EXPECT_EQ(phy.reads.back(), 0x09);
  EXPECT_EQ(marks(9), "1111111111111111");
  EXPECT_EQ(page.view().data_text, "FFFF");
}

TEST_F(RegistersPageTest, BitEditsCallForTheMatchingWriteButton) {
  page.tab_shown();
  phy.forget();

  page.node_checked(bit_node_index(4, 3), true);
  EXPECT_EQ(page.view().address_text, "4");
  // Each checked bit is ORed into the marks from the last read: 0x0404 with bit 3 is 0x040C, then
  // bit 5 gives 0x042C. Nothing reaches the PHY until a write button.
  EXPECT_EQ(page.view().data_text, "40C");  // 0x0404 with bit 3 set
  page.node_checked(bit_node_index(4, 5), true);
  EXPECT_EQ(page.view().data_text, "42C");
  EXPECT_EQ(page.view().write_one.colour, kRegisterWritePendingColour);
  EXPECT_EQ(page.view().write_all.colour, kRegisterWriteAllInitialColour);

  // An edit to register 4 turns only write one pending; an edit to BMCR turns write all pending
  // too.
  page.node_checked(bit_node_index(0, 15), true);
  EXPECT_EQ(page.view().address_text, "0");
  EXPECT_EQ(page.view().write_one.colour, kRegisterWritePendingColour);
  EXPECT_EQ(page.view().write_all.colour, kRegisterWritePendingColour);
  EXPECT_EQ(page.view().edit_count, 2);
  EXPECT_TRUE(phy.reads.empty());
  EXPECT_TRUE(phy.writes.empty());

  // "Read register" restores the colours but keeps the count of edits.
  page.read_one_click();
  EXPECT_EQ(page.view().write_one.colour, kRegisterWriteColour);
  EXPECT_EQ(page.view().write_all.colour, kRegisterWriteColour);
  EXPECT_EQ(page.view().edit_count, 2);

  // Read all is what clears the edit count.
  page.read_all_click();
  EXPECT_EQ(page.view().edit_count, 0);
}

TEST_F(RegistersPageTest, RegisterNodeCheckExpandsAndCollapsesWithoutAccess) {
  // Node 5 is register 4's own node. Checking it only expands or collapses it and fills the
  // address, without counting an edit.
  page.node_checked(5, true);
  EXPECT_TRUE(page.list().expanded(5));
  EXPECT_EQ(page.view().address_text, "4");
  page.node_checked(5, false);
  EXPECT_FALSE(page.list().expanded(5));
  EXPECT_EQ(page.view().edit_count, 0);
  EXPECT_EQ(page.view().write_one.colour, kRegisterWriteColour);
  EXPECT_TRUE(phy.reads.empty());
  EXPECT_TRUE(phy.writes.empty());
}

TEST_F(RegistersPageTest, NodeClickSelectsAndFillsFieldsFromTheMarks) {
  // Register 0x1C was never read, so its marks start at 0 and the two checks give 0x8001.
  page.node_checked(bit_node_index(0x1C, 0), true);
  page.node_checked(bit_node_index(0x1C, 15), true);
  page.set_address_text("3");
  // Clicking a bit node selects it and fills both fields from its register's marks, replacing the
  // typed 3, with no read.
  page.node_clicked(bit_node_index(0x1C, 7));
  EXPECT_EQ(page.list().selected(), bit_node_index(0x1C, 7));
  EXPECT_EQ(page.view().address_text, "1c");
  EXPECT_EQ(page.view().data_text, "8001");
  EXPECT_TRUE(phy.reads.empty());
}

TEST_F(RegistersPageTest, WriteAllSendsEveryRegisterFromItsMarksThenTheAddress) {
  page.tab_shown();
  page.node_checked(bit_node_index(0x02, 15), true);  // edit: 0x0202 -> 0x8202
  page.set_address_text("170");
  page.set_data_text("1234");
  phy.forget();
  page.write_all_click();

  // Registers 0 to 31 go out in order from their marks, then the typed data to the typed address.
  // The reads cover all 32 and then 0x170.
  std::vector<std::pair<int, int>> expected;
  for (int a = 0; a < 32; ++a) expected.push_back({a, a == 0x10 ? 0x7815 : 0x101 * a});
  expected[2].second = 0x8202;
  expected.push_back({0x170, 0x1234});
  EXPECT_EQ(phy.writes, expected);
  std::vector<int> reads = all_registers();
  reads.push_back(0x170);
  EXPECT_EQ(phy.reads, reads);
  EXPECT_EQ(page.view().data_text, "1234");
  // 0x170 has no node, so nothing stays selected, and the sent edits no longer count.
  EXPECT_EQ(page.list().selected(), 0);
  EXPECT_EQ(page.view().edit_count, 0);
  EXPECT_EQ(page.view().write_all.colour, kRegisterWriteColour);
}

TEST_F(RegistersPageTest, WriteAllGivesTheAddressedRegisterTheDataValue) {
  page.tab_shown();
  page.set_address_text("11");
  page.set_data_text("ABCD");
  phy.forget();
  page.write_all_click();
  // The first pass already uses the data field for the addressed register instead of its marks,
  // and the final write repeats it, giving 32 + 1 writes.
  ASSERT_EQ(phy.writes.size(), 33u);
  EXPECT_EQ(phy.writes[0x11], (std::pair<int, int>{0x11, 0xABCD}));
  EXPECT_EQ(phy.writes[32], (std::pair<int, int>{0x11, 0xABCD}));
  EXPECT_EQ(page.view().address_text, "11");
  EXPECT_EQ(page.view().data_text, "ABCD");
}

TEST_F(RegistersPageTest, AFailedReadIsNotShownAsAValueButAllOnesIs) {
  phy.values[0x05] = 0xFFFF;  // a register that really reads all ones
  page.set_address_text("5");
  page.read_one_click();
  EXPECT_EQ(page.view().data_text, "FFFF");
  EXPECT_EQ(marks(5), "1111111111111111");
  EXPECT_EQ(page.view().notice, "");

  // A failed read keeps the marks, the image value and the typed field. Only last_read_failed and
  // the notice tell it apart from an all-ones read.
  phy.values[0x05] = -1;  // now the read fails: marks, entry and field stay
  page.set_data_text("12");
  page.read_one_click();
  EXPECT_EQ(page.view().data_text, "12");
  EXPECT_EQ(marks(5), "1111111111111111");
  EXPECT_EQ(image.value(5), 0xFFFF);
  EXPECT_TRUE(image.last_read_failed(5));
  EXPECT_EQ(page.view().notice, read_failure_notice({5}));
  EXPECT_NE(page.view().notice.find("register 5"), std::string::npos);

  // An extended register read that fails leaves the field as it was too.
  phy.values[0x170] = -1;
  page.set_address_text("170");
  page.read_one_click();
  EXPECT_EQ(page.view().data_text, "12");
  EXPECT_EQ(page.view().notice, read_failure_notice({0x170}));
}

TEST_F(RegistersPageTest, AWriteNeedsAValueTypedOrRead) {
  // The page comes up with BMCR unreadable: its field holds no value.
  phy.values[0x00] = -1;
  page.set_address_text("0");
  page.tab_shown();
  // With BMCR's read failed the field stays empty, and neither write button sends anything from
  // it.
  EXPECT_EQ(page.view().data_text, "");
  EXPECT_EQ(page.view().notice, read_failure_notice({0x00}));
  phy.forget();
  page.write_one_click();
  page.write_all_click();
  EXPECT_TRUE(phy.writes.empty());
  EXPECT_NE(page.view().notice.find(kNoDataNotice), std::string::npos);

  // A value read from another register is not carried over to one whose read failed.
  page.set_address_text("5");
  page.read_one_click();
  EXPECT_EQ(page.view().data_text, "505");
  // The field holds register 5's value, so a failed read of 0 clears it instead of leaving 0x0505
  // to go to BMCR.
  page.set_address_text("0");
  page.read_one_click();
  EXPECT_EQ(page.view().data_text, "");
  phy.forget();
  page.write_one_click();
  EXPECT_TRUE(phy.writes.empty());

  // Blank or whitespace-only data is refused with exactly the no-data notice.
  for (const char* text : {"", "  "}) {
    page.set_data_text(text);
    page.write_one_click();
    EXPECT_TRUE(phy.writes.empty()) << "'" << text << "'";
    EXPECT_EQ(page.view().notice, kNoDataNotice) << "'" << text << "'";
  }
  // A typed value goes out, even to a register whose read failed.
  page.set_data_text("3100");
  page.write_one_click();
  ASSERT_FALSE(phy.writes.empty());
  EXPECT_EQ(phy.writes.front(), (std::pair<int, int>{0x00, 0x3100}));
}

TEST_F(RegistersPageTest, WriteAllSkipsRegistersWhoseLastReadFailedAndSaysWhich) {
  phy.values[0x00] = -1;
  phy.values[0x1F] = -1;
  page.set_address_text("0");
  page.read_all_click();
  EXPECT_EQ(page.view().notice, read_failure_notice({0x00, 0x1F}));
  EXPECT_EQ(image.entry(0), "");  // never read: nothing stands for it

  phy.forget();
  page.set_address_text("0");
  page.set_data_text("FFFF");
  // Each register whose last read failed is skipped, the addressed one included, so the typed FFFF
  // goes nowhere. The notice lists the skipped addresses in lower-case hex.
  page.write_all_click();
  std::vector<int> written;
  for (const auto& [address, value] : phy.writes) written.push_back(address);
  std::vector<int> expected;
  for (int a = 1; a < 0x1F; ++a) expected.push_back(a);
  EXPECT_EQ(written, expected);  // neither BMCR nor 0x1F, and no second write to the address
  EXPECT_NE(page.view().notice.find(write_all_skipped_notice({0x00, 0x1F})), std::string::npos);
  EXPECT_NE(page.view().notice.find("0, 1f"), std::string::npos);

  // Once a read works again the register is written like the others.
  phy.values[0x00] = 0x1100;
  // Each read all updates the failure flag per register: 0 now reads, while 0x1F still fails.
  page.read_all_click();
  EXPECT_FALSE(image.last_read_failed(0));
  EXPECT_TRUE(image.last_read_failed(0x1F));
  phy.forget();
  page.write_all_click();
  ASSERT_FALSE(phy.writes.empty());
  EXPECT_EQ(phy.writes.front(), std::make_pair(0, 0x1100));
}

TEST_F(RegistersPageTest, AddressBeyondTheRegisterSpaceTouchesNothing) {
  page.tab_shown();
  phy.forget();
  // 10000 parses but exceeds 0xFFFF, so both write buttons refuse it with the range notice.
  page.set_address_text("10000");
  page.write_one_click();
  page.write_all_click();
  EXPECT_TRUE(phy.writes.empty());
  EXPECT_EQ(page.view().notice, kAddressOutOfRangeNotice);
  EXPECT_EQ(page.list().selected(), 0);

  page.set_address_text("1f");
  // The next successful operation clears the notice.
  page.read_one_click();
  EXPECT_EQ(page.view().notice, "");
}

// The Address and Data fields read typed hex whole: "0x10" is PHYSTS, and
// text that is not wholly a hex number is refused with the page's notice,
// nothing read or written for it.
TEST_F(RegistersPageTest, TypedAddressAndDataAreReadWholeOrRefused) {
  struct Case {
    const char* name;
    const char* address;
    const char* data;
    std::vector<std::pair<int, int>> first_write;  // empty: nothing written
    std::string notice;
  };
  const Case cases[] = {
      {"prefixed", "0x4", "0x1E1", {{4, 0x1E1}}, ""},
      {"upper prefix", "0X10", "0X7815", {{0x10, 0x7815}}, ""},
      {"blanks around", " 4 ", " 1e1 ", {{4, 0x1E1}}, ""},
      {"address letters", "zz", "1", {}, address_not_hex_notice("zz")},
      {"address prefix only", "0x", "1", {}, address_not_hex_notice("0x")},
      {"address junk after", "1G", "1", {}, address_not_hex_notice("1G")},
      {"data letters", "4", "zz", {}, data_not_hex_notice("zz")},
      {"data junk after", "4", "12G4", {}, data_not_hex_notice("12G4")},
      {"data beyond 16 bits: its low 16", "4", "0x12345", {{4, 0x2345}}, ""},
      {"data prefix only", "4", "0x", {}, data_not_hex_notice("0x")},
  };
  for (const Case& c : cases) {
    // Each case runs through both write buttons via a member-function pointer.
    for (auto click : {&RegistersPage::write_one_click, &RegistersPage::write_all_click}) {
      phy.forget();
      page.set_address_text(c.address);
      page.set_data_text(c.data);
      (page.*click)();
      if (c.first_write.empty()) {
        EXPECT_TRUE(phy.writes.empty()) << c.name;
      } else if (click == &RegistersPage::write_one_click) {
        ASSERT_FALSE(phy.writes.empty()) << c.name;
        EXPECT_EQ(phy.writes.front(), c.first_write.front()) << c.name;
      } else {
        // Write all: the addressed register takes the typed value.
        const auto& [address, value] = c.first_write.front();
        EXPECT_NE(std::find(phy.writes.begin(), phy.writes.end(), std::make_pair(address, value)), phy.writes.end())
            << c.name;
      }
      // Accepted text leaves no notice; refused text gives the notice naming that exact text.
      EXPECT_EQ(page.view().notice, c.notice) << c.name;
    }
  }

  // Read register: "0x10" reads PHYSTS, not BMCR; "zz" reads nothing.
  phy.forget();
  page.set_address_text("0x10");
  page.read_one_click();
  EXPECT_EQ(phy.reads, std::vector<int>{0x10});
  EXPECT_EQ(page.view().data_text, "7815");
  phy.forget();
  page.set_address_text("zz");
  page.read_one_click();
  EXPECT_TRUE(phy.reads.empty());
  EXPECT_EQ(page.view().notice, address_not_hex_notice("zz"));
}

TEST_F(RegistersPageTest, OperationButtonIsDisabledWhileItRuns) {
  int listener_calls = 0;
  // One operation gives exactly two listener calls, so the ignored nested clicks add none.
  page.set_busy_listener([&] { ++listener_calls; });
  bool all_disabled = true;
  // Each access checks that write all is disabled and clicks it again. 33 writes in total show
  // every nested click was dropped.
  phy.on_access = [&] {
    all_disabled = all_disabled && !page.view().write_all.enabled;
    // A second click arriving while the PHY is accessed is ignored.
    page.write_all_click();
  };
  page.write_all_click();
  EXPECT_TRUE(all_disabled);
  EXPECT_TRUE(page.view().write_all.enabled);
  EXPECT_EQ(listener_calls, 2);
  EXPECT_EQ(phy.writes.size(), 33u);
}

TEST_F(RegistersPageTest, DataFieldClickCallsForWriteOnlyOnTheRegistersTab) {
  // false stands for another tab being shown, and the click then changes nothing.
  page.data_field_clicked(false);
  EXPECT_EQ(page.view().write_one.colour, kRegisterWriteColour);
  page.data_field_clicked(true);
  EXPECT_EQ(page.view().write_one.colour, kRegisterWritePendingColour);
  EXPECT_EQ(page.view().write_all.colour, kRegisterWriteAllInitialColour);
}

TEST_F(RegistersPageTest, AddressTextIsLimitedToEightCharacters) {
  // Text past eight characters is cut, keeping the first eight.
  page.set_address_text("0000000001");
  EXPECT_EQ(page.view().address_text, "00000000");
}

}  // namespace
