/*
 * Checks the fixed node tree that lists the 32 direct registers and their bits against the
 * register map, the index arithmetic between node, address and bit, and RegisterImage's
 * per-register marks. Nodes 1 to 32 are the registers; from node 33 each register gets sixteen bit
 * nodes, bit 15 first. A table row that skips or repeats a bit therefore shifts every later key
 * and text, and the layout test fails.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "registers/register_image.h"
#include "registers/register_map.h"

using namespace phylab;

namespace {

struct NodeCase {
  const char* name;
  int index;
  const char* key;
  const char* text;
};

class RegisterNodeText : public ::testing::TestWithParam<NodeCase> {};

TEST_P(RegisterNodeText, KeyAndTextAreExact) {
  const NodeCase& c = GetParam();
  // Node indexes are one-based, so node i is at slot i - 1.
  const RegisterNode& node = register_nodes().at(static_cast<size_t>(c.index - 1));
  EXPECT_EQ(node.index, c.index);
  EXPECT_EQ(node.key, c.key);
  EXPECT_EQ(node.text, c.text);
}

// Bit nodes follow 33 + 16 * address + (15 - bit), so swscr1_bit9 is 33 + 144 + 6 = 183. Texts are
// compared blank for blank, trailing blanks included.
INSTANTIATE_TEST_SUITE_P(
    Rows, RegisterNodeText,
    ::testing::Values(
        NodeCase{"bmcr", 1, "0x00", "0x00 - BMCR"},
        NodeCase{"swscr2", 11, "reg_A", "0x0A - SWSCR2"},
        NodeCase{"btscr", 27, "reg_1A", "0x1A - 10BTSCR"},
        NodeCase{"phyrcr", 32, "reg_1F", "0x1F - PHYRCR"},
        NodeCase{"bmcr_bit15", 33, "reg_0_bit_15", "15 RW Reset"},
        NodeCase{"bmcr_bit10_trailing", 38, "reg_0_bit_10", "10 RW Isolate "},
        NodeCase{"bmcr_bit9_one_blank", 39, "reg_0_bit_9", " 9 RW Restart Auto-Negotiation "},
        NodeCase{"bmcr_bit0_one_blank", 48, "reg_0_bit_0", " 0 RO Reserved"},
        NodeCase{"bmsr_bit2", 62, "reg_1_bit_2", " 2  RO Link Status"},
        NodeCase{"phyidr1_trailing", 33 + 16 * 2 + 15, "reg_2_bit_0", " 0  RO OUI_MSB "},
        NodeCase{"anlpar_bit4_r", 33 + 16 * 5 + 11, "reg_5_bit_4", " 4  R Selector "},
        NodeCase{"anlpar_bit3", 33 + 16 * 5 + 12, "reg_5_bit_3", " 3  RO Selector "},
        NodeCase{"swscr1_bit9_two_blanks", 33 + 16 * 9 + 6, "reg_9_bit_9", " 9  SRW RMII Enhanced Mode"},
        NodeCase{"swscr1_an1", 33 + 16 * 9 + 3, "reg_9_bit_12", "12 SRW AN[1]"},
        NodeCase{"swscr1_an0", 33 + 16 * 9 + 4, "reg_9_bit_11", "11 SRW AN[0]"},
        NodeCase{"swscr2_bit9_key", 33 + 16 * 10 + 6, "reg_A_bit_9", " 9  SRW cfg_ftsp_sf_find_edge_en"},
        NodeCase{"squelch0", 33 + 16 * 26 + 6, "reg_1A_bit_9", " 9  RW Squelch[0]"},
        NodeCase{"bist_error7", 33 + 16 * 27, "reg_1B_bit_15", "15 RO BIST Error Count[7]"},
        NodeCase{"bist_ipg0", 33 + 16 * 27 + 15, "reg_1B_bit_0", " 0  RW BIST IPG Length[0]"},
        NodeCase{"phycr_literal_index", 33 + 16 * 25 + 9, "reg_19_bit_6", " 6  RW LED CFG[1]"},
        NodeCase{"bicsr2_bit9", 33 + 16 * 28 + 6, "reg_1C_bit_9", " 9  RW BIST Packet Length"},
        NodeCase{"biscr_bit0_trailing", 33 + 16 * 22 + 15, "reg_16_bit_0", " 0  RW PCS Input Loopback "},
        NodeCase{"cdcr_inner_blank", 33 + 16 * 30 + 11, "reg_1E_bit_4", " 4  RO pbo_fail _status"},
        NodeCase{"last_node", 544, "reg_1F_bit_0", " 0  RO Reserved"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every node sits where the index rule puts it, under the right parent, with
// the spacing rule applied; a row of the table that does not cover bits 15..0
// exactly shows up here.
TEST(RegisterNodes, LayoutFollowsTheIndexRule) {
  const auto& nodes = register_nodes();
  ASSERT_EQ(nodes.size(), 544u);
  std::set<std::string> keys;
  for (int i = 1; i <= kRegisterNodeCount; ++i) {
    const RegisterNode& node = nodes[static_cast<size_t>(i - 1)];
    SCOPED_TRACE(node.key);
    EXPECT_EQ(node.index, i);
    EXPECT_TRUE(keys.insert(node.key).second) << "duplicate key";
    const int a = register_of_node(i);
    // Register nodes have parent 0 and show the map's caption. Bit nodes hang under node address +
    // 1.
    if (i <= 32) {
      EXPECT_EQ(node.parent, 0);
      EXPECT_EQ(a, i - 1);
      EXPECT_EQ(register_map()[static_cast<size_t>(a)].caption, node.text);
      continue;
    }
    const int bit = bit_of_node(i);
    EXPECT_EQ(node.parent, a + 1);
    EXPECT_EQ(bit_node_index(a, bit), i);
    // bits holds bit 15 first, so bit b is at slot 15 - b.
    const BitRecord& rec = register_map()[static_cast<size_t>(a)].bits[static_cast<size_t>(15 - bit)];
    EXPECT_EQ(rec.bit, bit);
    EXPECT_FALSE(rec.name.empty());
    // Two-digit bits take one blank after the number. One-digit bits take a leading blank, then
    // one blank for BMCR and two elsewhere, as in " 9 RW" against " 9  SRW".
    std::string prefix = bit >= 10 ? std::to_string(bit) + " "
                                   : " " + std::to_string(bit) + (a == 0 ? " " : "  ");
    EXPECT_EQ(node.text, prefix + rec.access + " " + rec.name + (node.text.back() == ' ' ? " " : ""));
  }
}

TEST(RegisterNodes, OnlyTheListedTextsEndInABlank) {
  // The trailing blanks come from the table itself, so the exact set is spelled out: single bits
  // plus whole runs in registers 2, 3, 4, 5, 7 and 8.
  std::set<std::string> expected = {"reg_0_bit_10", "reg_0_bit_9", "reg_4_bit_11", "reg_5_bit_11", "reg_16_bit_0"};
  for (int bit = 0; bit < 16; ++bit) {
    expected.insert("reg_2_bit_" + std::to_string(bit));
    expected.insert("reg_3_bit_" + std::to_string(bit));
    if (bit <= 4) {
      expected.insert("reg_4_bit_" + std::to_string(bit));
      expected.insert("reg_5_bit_" + std::to_string(bit));
    }
    if (bit <= 10) expected.insert("reg_7_bit_" + std::to_string(bit));
    if (bit <= 11) expected.insert("reg_8_bit_" + std::to_string(bit));
  }
  std::set<std::string> actual;
  for (const RegisterNode& node : register_nodes()) {
    if (node.text.back() == ' ') actual.insert(node.key);
  }
  EXPECT_EQ(actual, expected);
}

TEST(RegisterNodes, ReservedRegistersAreListedAsReadOnlyReserved) {
  for (int a : {0x0C, 0x0F, 0x1D}) {
    const RegisterRecord& reg = register_map()[static_cast<size_t>(a)];
    EXPECT_EQ(reg.name, "Reserved");
    for (const BitRecord& bit : reg.bits) {
      EXPECT_EQ(bit.access + " " + bit.name, "RO Reserved") << reg.caption << " bit " << bit.bit;
    }
  }
}

TEST(RegisterNodes, IndexMathAtTheEdges) {
  // first_bit_node(31) is 33 + 16 * 31 = 529. Bad node numbers give -1, and so does a register
  // node asked for its bit. An index built from a bad address or bit gives 0, meaning no node.
  EXPECT_EQ(register_of_node(32), 31);
  EXPECT_EQ(register_of_node(33), 0);
  EXPECT_EQ(bit_of_node(33), 15);
  EXPECT_EQ(register_of_node(544), 31);
  EXPECT_EQ(bit_of_node(544), 0);
  EXPECT_EQ(bit_of_node(32), -1);
  EXPECT_EQ(first_bit_node(31), 529);
  for (int bad : {0, 545, -3}) {
    EXPECT_EQ(register_of_node(bad), -1);
    EXPECT_EQ(bit_of_node(bad), -1);
  }
  EXPECT_EQ(register_node_index(32), 0);
  EXPECT_EQ(bit_node_index(0, 16), 0);
  EXPECT_EQ(first_bit_node(-1), 0);
}

TEST(RegisterImage, EntriesAndValues) {
  RegisterImage image;
  // A register never stored has an empty entry and reads as 0.
  EXPECT_EQ(image.entry(7), "");
  EXPECT_EQ(image.value(7), 0);  // never read
  // Only the low sixteen bits are kept, so 0x12345 is stored as 0x2345.
  EXPECT_TRUE(image.set_value(7, 0x12345));
  EXPECT_EQ(image.entry(7), "0010001101000101");
  EXPECT_TRUE(image.set_value(8, -1));  // a failed read keeps all 16 ones
  EXPECT_EQ(image.entry(8), "1111111111111111");
  EXPECT_EQ(image.value(8), 0xFFFF);
  // 32 is past the direct registers, so it is refused and nothing is stored.
  EXPECT_FALSE(image.set_entry(32, "1"));
  EXPECT_EQ(image.entry(32), "");
  EXPECT_EQ(image.value(-1), 0);
}

}  // namespace
