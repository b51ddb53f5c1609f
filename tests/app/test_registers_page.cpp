// The Registers page against the simulated bench: every register access is
// checked in the chassis' record of MII transactions.
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <cstdio>

#include "app/control_array.h"
#include "app/registers_page_widget.h"
#include "app_fixture.h"

using namespace phylab;
using namespace phylab::app;
using namespace phylab::app::testing;

namespace {

// The colour a write button turns when edits are waiting to be written (kPending), and the colour
// it turns back to after a read (kPlain).
const QColor kPending(0xFF, 0x00, 0x00);
const QColor kPlain(0xC0, 0xC0, 0xFF);

// Builds the Registers page on the simulated bench's session and shows it. SetUp stops if the base
// fixture failed fatally, since session_ cannot be used then.
class AppRegistersPage : public BenchSessionTest {
 protected:
  void SetUp() override {
    BenchSessionTest::SetUp();
    if (HasFatalFailure()) return;
    page_ = std::make_unique<RegistersPageWidget>(*session_);
    page_->show();
  }
  void TearDown() override {
    // The page is destroyed before the base tear-down, so it never outlives the session it refers
    // to.
    page_.reset();
    BenchSessionTest::TearDown();
  }
  template <typename W>
  W* control(const char* name) {
    W* w = page_->findChild<W*>(name);
    EXPECT_TRUE(w) << name;
    return w;
  }
  QLineEdit* address() { return control<QLineEdit>("txtRegAddress"); }
  QLineEdit* data() { return control<QLineEdit>("txtRegData"); }
  QPushButton* button(const char* name) { return control<QPushButton>(name); }
  void type_into(QLineEdit* edit, const char* text) {
    // The edit is cleared first, and the text then arrives as key presses, as a user's typing
    // would.
    edit->clear();
    QTest::keyClicks(edit, text);
  }
  void click(const char* name) { QTest::mouseClick(button(name), Qt::LeftButton); }
  // The register value its 16 bit nodes show.
  uint16_t marks(int address) {
    uint16_t value = 0;
    for (int bit = 15; bit >= 0; --bit) {
      if (page_->node(bit_node_index(address, bit))->checkState(0) == Qt::Checked) value |= uint16_t(1u << bit);
    }
    return value;
  }

  std::unique_ptr<RegistersPageWidget> page_;
};

}  // namespace

// Showing the page reads registers 0 to 31 once each, in order, without writing anything. It then
// selects node 17, the node of register 0x10, and shows its address and its value as upper-case
// hex with no prefix.
TEST_F(AppRegistersPage, TabSwitchReadsAllAndShowsPhysts) {
  page_->page_shown();
  const std::vector<sim::MiiTransaction> reads = mii_reads();
  ASSERT_EQ(reads.size(), 32u);
  for (unsigned a = 0; a < 32; ++a) EXPECT_EQ(reads[a].reg, a);
  EXPECT_TRUE(mii_writes().empty());

  EXPECT_EQ(page_->tree()->currentItem(), page_->node(17));
  EXPECT_TRUE(page_->node(17)->isSelected());
  EXPECT_EQ(address()->text(), "10");
  const uint16_t physts = reads[0x10].value;
  EXPECT_EQ(data()->text(), QString::number(physts, 16).toUpper());
  EXPECT_EQ(marks(0x10), physts);
  EXPECT_EQ(marks(0x01), reads[1].value);
}

// Read all rewrites the typed 0A as a, in lower case with no leading zero, while reading one
// register leaves the text as typed. The log is cleared first so that exactly one read is counted.
TEST_F(AppRegistersPage, ReadAllRewritesTheAddressReadOneKeepsIt) {
  type_into(address(), "0A");
  click("read_all_registers");
  EXPECT_EQ(address()->text(), "a");
  EXPECT_EQ(mii_reads().size(), 32u);

  type_into(address(), "0A");
  chassis().clear_mii_log();
  click("read_from_reg");
  EXPECT_EQ(address()->text(), "0A");
  const std::vector<sim::MiiTransaction> reads = mii_reads();
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].reg, 0x0Au);
  EXPECT_EQ(data()->text(), QString::number(reads[0].value, 16).toUpper());
}

// The data text is taken as hex, and only its low 16 bits are written: 0x12345 becomes 0x2345.
TEST_F(AppRegistersPage, WriteRegisterSendsTheLow16Bits) {
  type_into(address(), "4");
  type_into(data(), "12345");
  click("write_to_specific_reg");
  const std::vector<sim::MiiTransaction> writes = mii_writes();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].reg, 4u);
  EXPECT_EQ(writes[0].value, 0x2345);
  EXPECT_TRUE(button("write_to_specific_reg")->isEnabled());
}

// Edits in one register call only for the single-register write, edits in a second register call
// for write all too, and a read clears both marks.
TEST_F(AppRegistersPage, BitEditsCallForTheRightWriteButtons) {
  page_->page_shown();
  EXPECT_EQ(back_colour(button("write_to_registers")), QColor(0x80, 0x80, 0xFF));
  chassis().clear_mii_log();

  page_->node(bit_node_index(4, 3))->setCheckState(0, Qt::Checked);
  page_->node(bit_node_index(4, 5))->setCheckState(0, Qt::Unchecked);
  // Unticking and then reticking bit 5 counts as an edit in the same register, 4, so only one
  // register is marked.
  page_->node(bit_node_index(4, 5))->setCheckState(0, Qt::Checked);
  EXPECT_EQ(address()->text(), "4");
  EXPECT_EQ(back_colour(button("write_to_specific_reg")), kPending);
  EXPECT_NE(back_colour(button("write_to_registers")), kPending) << "edits in one register call for one write";

  page_->node(bit_node_index(0, 12))->setCheckState(0, Qt::Unchecked);
  EXPECT_EQ(back_colour(button("write_to_specific_reg")), kPending);
  EXPECT_EQ(back_colour(button("write_to_registers")), kPending) << "edits in two registers call for write all";
  EXPECT_TRUE(mii_writes().empty()) << "marks alone write nothing";

  click("read_from_reg");
  EXPECT_EQ(back_colour(button("write_to_specific_reg")), kPlain);
  EXPECT_EQ(back_colour(button("write_to_registers")), kPlain);

  QTest::mouseClick(data(), Qt::LeftButton);
  EXPECT_EQ(back_colour(button("write_to_specific_reg")), kPending) << "a click in the data field calls for a write";
}

// Node 5 is register 4's node. Ticking it expands it and fills in the address, and unticking it
// collapses it, with no MII access either way.
TEST_F(AppRegistersPage, CheckingARegisterNodeExpandsItWithoutAccess) {
  QTreeWidgetItem* anar = page_->node(5);
  anar->setCheckState(0, Qt::Checked);
  EXPECT_TRUE(anar->isExpanded());
  EXPECT_EQ(address()->text(), "4");
  anar->setCheckState(0, Qt::Unchecked);
  EXPECT_FALSE(anar->isExpanded());
  EXPECT_TRUE(chassis().mii_log().empty());
}

TEST_F(AppRegistersPage, WriteAllWritesEveryRegisterFromItsMarksThenTheAddress) {
  page_->page_shown();
  // One edit, so the marks differ from what the PHY holds.
  QTreeWidgetItem* bit = page_->node(bit_node_index(4, 6));
  // Inverting one bit makes sure at least one register's marks differ from what the PHY holds.
  bit->setCheckState(0, bit->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
  // The address 170 has no node in the 32-register tree and is handled as extended register
  // 0x0170, and the data 4096 is read as hex 0x4096.
  type_into(address(), "170");
  type_into(data(), "4096");
  // The expected values are taken from the marks just before the write, since write all writes
  // exactly what the boxes show.
  uint16_t expected[32];
  for (int a = 0; a < 32; ++a) expected[a] = marks(a);
  chassis().clear_mii_log();

  click("write_to_registers");
  const std::vector<sim::MiiTransaction> writes = mii_writes();
  ASSERT_GE(writes.size(), 32u);
  for (unsigned a = 0; a < 32; ++a) {
    EXPECT_EQ(writes[a].reg, a);
    EXPECT_EQ(writes[a].value, expected[a]) << "register " << a;
  }
  // Then the data once more to extended register 0x170, through REGCR and
  // ADDAR: its address first, then the data.
  ASSERT_GE(writes.size(), 36u);
  // Each pair is a register and a value, and the first and third values written to register 13
  // differ only in the 0x4000 bit.
  const std::pair<unsigned, uint16_t> extended[] = {{13, 0x001F}, {14, 0x0170}, {13, 0x401F}, {14, 0x4096}};
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(writes[32 + k].reg, extended[k].first) << k;
    EXPECT_EQ(writes[32 + k].value, extended[k].second) << k;
  }
  EXPECT_EQ(page_->tree()->selectedItems().size(), 0) << "an address without a node leaves no register selected";
}

// The tree has 32 register nodes at indexes 1 to 32, followed by 16 bit nodes per register from
// bit 15 down to bit 0, starting at index 33. For example, register 1 bit 2 is 33 + 16 + 13 = 62,
// and register 0x1F bit 0 is 33 + 31 * 16 + 15 = 544.
TEST_F(AppRegistersPage, NodesCarryTheMapsKeysAndTexts) {
  QTreeWidget* tree = page_->tree();
  ASSERT_EQ(tree->topLevelItemCount(), 32);
  int bits = 0;
  for (int i = 0; i < 32; ++i) bits += tree->topLevelItem(i)->childCount();
  // 32 registers times 16 bits gives 512 bit nodes.
  EXPECT_EQ(bits, 512);
  struct Row {
    int index;
    const char* key;
    const char* text;
  };
  const Row rows[] = {
      {1, "0x00", "0x00 - BMCR"},
      {11, "reg_A", "0x0A - SWSCR2"},
      {39, "reg_0_bit_9", " 9 RW Restart Auto-Negotiation "},
      {183, "reg_9_bit_9", " 9  SRW RMII Enhanced Mode"},
      {62, "reg_1_bit_2", " 2  RO Link Status"},
      {544, "reg_1F_bit_0", " 0  RO Reserved"},
  };
  for (const Row& row : rows) {
    QTreeWidgetItem* item = page_->node(row.index);
    ASSERT_TRUE(item) << row.index;
    EXPECT_EQ(item->data(0, Qt::UserRole).toString(), row.key) << row.index;
    EXPECT_EQ(item->text(0), row.text) << row.index;
    EXPECT_EQ(item->toolTip(0), row.text) << row.index;  // the whole text, however narrow the tree
    EXPECT_TRUE(item->flags() & Qt::ItemIsUserCheckable) << row.index;
  }
  EXPECT_EQ(page_->node(62)->parent(), page_->node(2));
}

// The value column shows what each read found, the value ticked boxes would
// write, and a read that failed; it never shows a stale value as read.
TEST_F(AppRegistersPage, ValueColumnShowsWhatWasReadAndWhatWouldBeWritten) {
  // Returns the value column of a register's top-level node.
  const auto value = [this](int address) {
    return page_->node(register_node_index(address))->text(RegistersPageWidget::kValueColumn).toStdString();
  };
  EXPECT_EQ(value(1), "") << "nothing read yet";
  click("read_all_registers");
  const std::vector<sim::MiiTransaction> reads = mii_reads();
  ASSERT_EQ(reads.size(), 32u);
  for (int a : {0x00, 0x01, 0x02, 0x03, 0x1F}) {
    char hex[8];
    // Each value is formatted as 0x followed by four upper-case hex digits, which fits the 8-byte
    // buffer along with its terminator.
    std::snprintf(hex, sizeof hex, "0x%04X", reads[static_cast<size_t>(a)].value);
    EXPECT_EQ(value(a), hex) << a;
  }

  // A box of ANAR cleared: the column says what "Write all" would write.
  const uint16_t anar = reads[4].value;
  QTreeWidgetItem* bit5 = page_->node(bit_node_index(4, 5));
  ASSERT_EQ(bit5->checkState(0), (anar & 0x20) ? Qt::Checked : Qt::Unchecked);
  // Inverts bit 5 (mask 0x20) from its read state. For example, a read value of 0x01E1 would then
  // show 0x01E1, to write 0x01C1.
  bit5->setCheckState(0, (anar & 0x20) ? Qt::Unchecked : Qt::Checked);
  char edited[40];
  std::snprintf(edited, sizeof edited, "0x%04X, to write 0x%04X", anar, anar ^ 0x20);
  EXPECT_EQ(value(4), edited);

  // Makes the simulated chassis refuse every MII read, so the next read all fails. clear_faults
  // then restores normal reads on the bench.
  sim_->bench->set_chassis_refusal("HTReadMII", -28);
  click("read_all_registers");
  EXPECT_EQ(value(1), "read failed");
  sim_->bench->clear_faults();
}
