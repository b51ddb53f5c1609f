// The register list as a whole: fields, the dump file, restore, diff and
// the in-memory snapshot.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "registers/register_dump.h"
#include "registers/register_map.h"

namespace phylab {
namespace {

// A PHY whose registers keep what is written, except bits marked stuck;
// every access recorded as "r 04" / "w 04 01E1".
class RecordingPhy final : public RegisterAccess {
 public:
  RegisterRead read(uint16_t address) override {
    log.push_back("r " + hex(address));
    if (failing_reads.count(address)) return {};
    return {true, regs[address]};
  }
  bool write(uint16_t address, uint16_t value) override {
    log.push_back("w " + hex(address) + " " + hex(value, 4));
    const uint16_t stuck = stuck_bits.count(address) ? stuck_bits[address] : 0;
    regs[address] = static_cast<uint16_t>((regs[address] & stuck) | (value & ~stuck));
    return true;
  }
  static std::string hex(unsigned v, int digits = 2) {
    char b[8];
    std::snprintf(b, sizeof b, "%0*X", digits, v);
    return b;
  }
  std::map<uint16_t, uint16_t> regs;
  std::map<uint16_t, uint16_t> stuck_bits;
  std::set<uint16_t> failing_reads;
  std::vector<std::string> log;
};

RegisterDump full_dump(uint16_t value) {
  RegisterDump dump;
  for (uint16_t a = 0; a < kDirectRegisterCount; ++a) dump.push_back({a, value});
  return dump;
}

TEST(RegisterFields, BitsOfOneNameFormOneField) {
  const auto physcr = register_fields(0x11);
  const auto modes = std::find_if(physcr.begin(), physcr.end(), [](const RegisterField& f) { return f.name == "PS Modes"; });
  ASSERT_NE(modes, physcr.end());
  EXPECT_EQ(modes->bits_text(), "13:12");
  EXPECT_EQ(modes->value_of(0x2000), 2u);

  // A field whose bits the list writes with different access texts is still
  // one field: ANLPAR's selector ("R" is read only), PHYCR's LED CFG.
  auto named = [](int address, const std::string& name) {
    std::vector<std::string> found;
    for (const RegisterField& f : register_fields(address)) {
      if (f.name == name) found.push_back(f.bits_text() + " " + f.access);
    }
    return found;
  };
  EXPECT_EQ(named(0x05, "Selector"), (std::vector<std::string>{"4:0 RO"}));
  EXPECT_EQ(named(0x19, "LED CFG"), (std::vector<std::string>{"6:5 RW/RO"}));
  EXPECT_EQ(writable_mask(0x19), 0xC0C0);  // PHYCR: LED CFG[1] writable, LED CFG[0] not

  // Every register's fields cover bits 15..0 once, in order.
  for (int a = 0; a < kDirectRegisterCount; ++a) {
    SCOPED_TRACE(a);
    int next = 15;
    for (const RegisterField& f : register_fields(a)) {
      EXPECT_EQ(f.high, next);
      next = f.low - 1;
    }
    EXPECT_EQ(next, -1);
  }
  EXPECT_TRUE(register_fields(32).empty());
  EXPECT_EQ(writable_mask(0x00), 0xFF80);  // BMCR: bits 6:0 read only
  EXPECT_EQ(writable_mask(0x01), 0x0000);  // BMSR
}

// One rule for the bits a save keeps: the map's writable bits and the ones
// the program writes although the map marks them read-only.  BISCR bit 6
// ("Transmit in MII Loopback", RO in the list) is written by the loopback
// page, so a report's save and a dump file's restore both put it back.
TEST(RegisterMap, SavedBitsAreTheWritableOnesAndTheOnesTheProgramWrites) {
  EXPECT_EQ(writable_mask(0x16) & 0x0040, 0);
  EXPECT_EQ(saved_bits(0x16), writable_mask(0x16) | 0x0040);
  EXPECT_EQ(restore_check_mask(0x16) & 0x0040, 0x0040);
  for (int a = 0; a < kDirectRegisterCount; ++a) {
    if (a != 0x16) EXPECT_EQ(saved_bits(a), writable_mask(a)) << a;
  }
  // The report's save of BISCR in MII loopback with transmit on gets it back.
  RecordingPhy phy;
  phy.regs[0x16] = 0x0140;
  const RegisterSnapshot snapshot = save_registers(phy, writable_direct_registers());
  phy.regs[0x16] = 0x0100;
  EXPECT_TRUE(restore_registers(phy, snapshot).ok());
  EXPECT_EQ(phy.regs[0x16], 0x0140);
  // A dump file's restore checks the bit it wrote.
  RestoreStep step{0x16, 0x0140, true, uint16_t{0x0100}};
  EXPECT_FALSE(step.verified());
}

TEST(RegisterNames, NamesAnyCaseOrHexAddresses) {
  struct Case {
    const char* text;
    int address;  // -1: refused
  };
  const Case cases[] = {
      {"BMSR", 0x01}, {"bmsr", 0x01}, {"PhySts", 0x10}, {"0x10", 0x10}, {"10", 0x10},   {"1f", 0x1F},
      {"0X155", 0x155}, {"155", 0x155}, {"Reserved", -1}, {"", -1},      {"0x12345", -1}, {"BOGUS", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string why;
    const auto found = find_register(c.text, &why);
    if (c.address < 0) {
      EXPECT_FALSE(found);
      EXPECT_FALSE(why.empty());
    } else {
      ASSERT_TRUE(found) << why;
      EXPECT_EQ(*found, c.address);
    }
  }
  EXPECT_EQ(parse_register_value("0x796d"), 0x796D);
  EXPECT_EQ(parse_register_value("FFFF"), 0xFFFF);
  EXPECT_FALSE(parse_register_value("10000"));
  EXPECT_FALSE(parse_register_value("12g"));
}

TEST(DumpFile, SavedTextReadsBackTheSameDump) {
  RegisterDump dump = full_dump(0x1234);
  dump[5].value.reset();
  const std::string text = format_dump_file(dump);
  EXPECT_NE(text.find("\n0x01 BMSR 0x1234\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n0x05 ANLPAR unread\n"), std::string::npos) << text;
  const DumpParse back = parse_dump_file(text);
  ASSERT_TRUE(back.ok) << back.error;
  ASSERT_EQ(back.dump.size(), dump.size());
  for (size_t i = 0; i < dump.size(); ++i) {
    EXPECT_EQ(back.dump[i].address, dump[i].address);
    EXPECT_EQ(back.dump[i].value, dump[i].value);
  }
}

TEST(DumpFile, RefusesWhatWouldWriteTheWrongRegister) {
  struct Case {
    const char* name;
    const char* text;
    const char* error_part;
  };
  const Case cases[] = {
      {"name of another register", "0x04 BMCR 0x01E1\n", "line 1: register 0x04 is ANAR, not BMCR"},
      {"value too wide", "# c\n\n0x04 ANAR 0x101E1\n", "line 3: '0x101E1' is not a 16-bit value"},
      {"address outside the list", "0x20 ANAR 0x0000\n", "not a register address"},
      {"twice", "0x04 ANAR 1\n0x04 anar 2\n", "line 2: register ANAR appears twice"},
      {"missing value", "0x04 ANAR\n", "expected ADDRESS NAME VALUE"},
      {"nothing in it", "# only a comment\n\n", "no register in the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DumpParse parsed = parse_dump_file(c.text);
    EXPECT_FALSE(parsed.ok);
    EXPECT_TRUE(parsed.dump.empty());
    EXPECT_NE(parsed.error.find(c.error_part), std::string::npos) << parsed.error;
  }
  const DumpParse lenient = parse_dump_file("  0x04   anar   01e1   # trailing comment\r\n");
  ASSERT_TRUE(lenient.ok) << lenient.error;
  EXPECT_EQ(lenient.dump[0].value, 0x01E1);
  // A file an editor saved with a UTF-8 byte order mark; only at the start.
  const DumpParse marked = parse_dump_file("\xEF\xBB\xBF" "0x04 ANAR 0x01E1\n");
  ASSERT_TRUE(marked.ok) << marked.error;
  EXPECT_EQ(marked.dump[0].address, 0x04);
  EXPECT_FALSE(parse_dump_file("0x04 ANAR 0x01E1\n\xEF\xBB\xBF" "0x05 ANLPAR 0x0000\n").ok);
}

TEST(RestoreOrder, WritesEveryWritableRegisterButTheDangerousOnesBmcrLast) {
  const auto& order = restore_order();
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.back(), 0x00);
  auto position = [&](uint16_t a) { return std::find(order.begin(), order.end(), a) - order.begin(); };
  EXPECT_LT(position(0x04), position(0x00));  // advertisement before the restart
  EXPECT_LT(position(0x1B), position(0x16));  // PRBS gap and length before the control
  EXPECT_LT(position(0x1C), position(0x16));
  for (uint16_t a = 0; a < kDirectRegisterCount; ++a) {
    SCOPED_TRACE(register_map()[a].name);
    const bool restored = std::find(order.begin(), order.end(), a) != order.end();
    EXPECT_EQ(restored, restore_skip_reason(a).empty());
    if (restored) {
      EXPECT_NE(writable_mask(a), 0);
    } else if (writable_mask(a) != 0) {
      // A writable register left out is left out for a named reason.
      EXPECT_NE(restore_skip_reason(a), "no writable bit");
    }
  }
  for (uint16_t never : {0x0D, 0x0E, 0x1E, 0x1F}) EXPECT_FALSE(restore_skip_reason(never).empty());
}

TEST(Restore, WritesInOrderAndReadsEachBack) {
  RecordingPhy phy;
  RegisterDump saved = full_dump(0x0000);
  saved[0x00].value = 0x9140;  // BMCR with Reset set: never written
  saved[0x04].value = 0x01E1;
  saved[0x19].value.reset();   // unread in the file: skipped
  phy.stuck_bits[0x18] = 0x0001;  // LEDCR bit 0 does not take the write
  phy.regs[0x18] = 0x0001;
  phy.failing_reads.insert(0x17);

  const std::vector<RestoreStep> steps = restore_register_dump(phy, saved);

  std::vector<std::string> expected;
  for (uint16_t a : restore_order()) {
    if (a == 0x19) continue;
    const uint16_t value = a == 0x00 ? 0x1140 : a == 0x04 ? 0x01E1 : 0x0000;
    expected.push_back("w " + RecordingPhy::hex(a) + " " + RecordingPhy::hex(value, 4));
    expected.push_back("r " + RecordingPhy::hex(a));
  }
  EXPECT_EQ(phy.log, expected);

  ASSERT_EQ(steps.size(), restore_order().size() - 1);
  for (const RestoreStep& step : steps) {
    SCOPED_TRACE(step.address);
    EXPECT_TRUE(step.write_ok);
    EXPECT_EQ(step.verified(), step.address != 0x18 && step.address != 0x17);
    EXPECT_EQ(step.read_back.has_value(), step.address != 0x17);
  }
}

TEST(Restore, SelfClearingBitsDoNotCountAsDifferences) {
  RestoreStep bmcr{0x00, 0x1340, true, 0x1140};  // Restart Auto-Negotiation read back clear
  EXPECT_TRUE(bmcr.verified());
  RestoreStep status{0x10, 0x0000, true, 0x0715};  // no writable bit: nothing to compare
  EXPECT_TRUE(status.verified());
  RestoreStep anar{0x04, 0x01E1, true, 0x0061};
  EXPECT_FALSE(anar.verified());
}

TEST(Diff, ListsDifferingFieldsAndUnreadRegisters) {
  const RegisterDump saved{{0x00, 0x3100}, {0x04, 0x0061}, {0x05, std::nullopt}, {0x11, 0x0108}};
  const RegisterDump now{{0x00, 0x3100}, {0x04, 0x01E1}, {0x05, 0x41E1}, {0x11, std::nullopt}};
  const auto differences = diff_register_dumps(saved, now);
  ASSERT_EQ(differences.size(), 3u);
  EXPECT_EQ(differences[0].address, 0x04);
  std::vector<std::string> fields;
  for (const FieldDifference& f : differences[0].fields)
    fields.push_back(f.field.name + " " + std::to_string(f.saved) + "->" + std::to_string(f.now));
  EXPECT_EQ(fields, (std::vector<std::string>{"100Base-TX FD 0->1", "100Base-TX HD 0->1"}));
  EXPECT_EQ(differences[1].address, 0x05);
  EXPECT_TRUE(differences[1].fields.empty());
  EXPECT_EQ(differences[2].address, 0x11);
  EXPECT_FALSE(differences[2].now);
  EXPECT_TRUE(diff_register_dumps(saved, saved).size() == 1u);  // only the unread one
}

TEST(Snapshot, PutsBackOnlyWhatChangedInTheRestoreOrderAndKeepsTheOtherBits) {
  RecordingPhy phy;
  for (const SnapshotRegister& r : writable_direct_registers()) phy.regs[r.address] = 0x0000;
  phy.regs[0x00] = 0x3100;
  phy.regs[0x04] = 0x01E1;
  phy.regs[0x16] = 0x0000;
  phy.regs[0x0170] = 0x0ABC;
  std::vector<SnapshotRegister> which = writable_direct_registers();
  which.push_back(whole_register(0x0170));
  phy.failing_reads.insert(0x1A);  // not saved, and said so
  const RegisterSnapshot snapshot = save_registers(phy, which);
  EXPECT_EQ(snapshot.unreadable, std::vector<uint16_t>{0x1A});
  phy.failing_reads.clear();

  // The work: loopback on in BISCR and BMCR (with BMCR's reset and restart
  // left set), advertisement changed and a bit a restore does not own set
  // (ANAR 14 is read-only), an extended register moved.
  phy.regs[0x16] = 0x0004;
  phy.regs[0x00] = 0xF300;
  phy.regs[0x04] = 0x0061 | 0x4000;
  phy.regs[0x0170] = 0x0001;
  EXPECT_EQ(compare_with_snapshot(phy, snapshot).size(), 4u);
  phy.log.clear();

  const RestoreOutcome outcome = restore_registers(phy, snapshot);
  EXPECT_TRUE(outcome.ok()) << describe_difference(outcome.differences.front());
  std::vector<std::string> writes;
  for (const std::string& entry : phy.log) {
    if (entry[0] == 'w') writes.push_back(entry);
  }
  // Extended first, ANAR before BISCR before BMCR; BMCR's reset and restart
  // written 0, ANAR's read-only bit 14 as it reads now.
  EXPECT_EQ(writes, (std::vector<std::string>{"w 170 0ABC", "w 04 41E1", "w 16 0000", "w 00 3100"}));

  phy.regs[0x16] = 0x0008;
  phy.failing_reads.insert(0x04);
  const auto differences = compare_with_snapshot(phy, snapshot);
  ASSERT_EQ(differences.size(), 2u);
  EXPECT_EQ(describe_difference(differences[0]), "0x04 saved 01E1, could not be read");
  EXPECT_EQ(describe_difference(differences[1]), "0x16 saved 0000, now 0008");
}

}  // namespace
}  // namespace phylab
