/*
 * Expands a fixed per-register text table into 32 register records of 16 bit records each, then
 * derives the 544 list nodes from those records. register_map builds its array on first call
 * through fill_bits, which parses each ';'-separated field. register_nodes builds its vector on
 * first call from register_map, so the map always exists first. The index helpers at the end
 * convert between node numbers, register addresses and bit numbers by arithmetic alone, and answer
 * 0 or -1 for anything out of range.
 */
#include "registers/register_map.h"

#include <cctype>
#include <cstdio>
#include <string_view>

#include "util/hex_text.h"

namespace phylab {

namespace {

// One row per register, in address order.  The fields run from bit 15 down,
// separated by ';'.  A field is "a K Name" for one bit or "a-b K Name" for bits
// a down to b sharing access text K and name; "Name[i]...[j]" numbers the
// bits Name[i] for bit a down to Name[j] for bit b.  A trailing '+' marks a
// node text that ends with one blank.
struct RegisterRow {
  const char* name;
  const char* fields;
};

// A row's position is its address: build_map reads kRows[a] for address a, so the rows must stay
// in address order and number exactly kDirectRegisterCount.
constexpr RegisterRow kRows[kDirectRegisterCount] = {
    {"BMCR",
     "15 RW Reset;14 RW Loopback;13 RW Speed Selection;12 RW Auto-Negotiation Enable;11 RW Power Down;"
     "10 RW Isolate+;9 RW Restart Auto-Negotiation+;8 RW Duplex Mode;7 RW Collision Test;6-0 RO Reserved"},
    {"BMSR",
     "15 RO 100Base-T4;14 RO 100Base-TX Full Duplex;13 RO 100Base-TX Half Duplex;12 RO 10 Mbps Full Duplex;"
     "11 RO 10 Mbps Half Duplex;10-7 RO Reserved;6 RO MF Preamble Suppression;5 RO Auto-Negotiation Complete;"
     "4 RO Remote Fault;3 RO Auto-Negotiation Ability;2 RO Link Status;1 RO Jabber Detect;0 RO Extended Capability"},
    {"PHYIDR1", "15-0 RO OUI_MSB+"},
    {"PHYIDR2", "15-10 RO OUI_LSB+;9-4 RO VNDR_MDL+;3-0 RO MDL_REV+"},
    {"ANAR",
     "15 RW NP;14 RO Reserved;13 RW RF;12 RW Reserved;11 RW ASM_DIR+;10 RW Pause;9 RW 100Base-T4;"
     "8 RW 100Base-TX FD;7 RW 100Base-TX HD;6 RW 10Base-T FD;5 RW 10Base-T HD;4-0 RW Selector+"},
    {"ANLPAR",
     "15 RO NP;14 RO ACK;13 RO RF;12 RO Reserved;11 RO ASM_DIR+;10 RO Pause;9 RO 100Base-T4;"
     "8 RO 100Base-TX FD;7 RO 100Base-TX HD;6 RO 10Base-T FD;5 RO 10Base-T HD;4 R Selector+;3-0 RO Selector+"},
    {"ANER",
     "15-5 RO Reserved;4 RO Parallel Detection Fault;3 RO Link Partner Next Page Able;"
     "2 RO Local Device Next Page Able;1 RO Page Received;0 RO Link Partner Auto-Negotiation Able"},
    {"ANNPTR", "15 RW Next Page;14 RO Reserved;13 RW Message Page;12 RW Acknowledge 2;11 RO Toggle;10-0 RW CODE+"},
    {"ANLNPTR", "15 RO Next Page;14 RO Acknowledge 1;13 RO Message Page;12 RO Acknowledge 2;11-0 RO CODE+"},
    {"SWSCR1",
     "15 RW Config Done;14 SRW Auto MDI-X Enable;13 SRW Auto-Negotiation Enable;12-11 SRW AN[1]...[0];"
     "10 SRW LED_CFG;9 SRW RMII Enhanced Mode;8 SRW TDR AUTORUN;7 SRW Link Loss Recovery;6 SRW Fast Auto MDI-X;"
     "5 SRW Robust Auto MDI-X;4 SRW Fast AN En;3-2 SRW Fast AN Sel[1]...[0];1 SRW Fast RXDV Detection;0 SRW INT OE"},
    {"SWSCR2",
     "15 SRW Reserved;14 SRW cfg_fiber_on;13 SRW cfg_ftsp_en;12 SRW cfg_ftsp_force_master;"
     "11 SRW cfg_ftsp_force_full;10 SRW cfg_ftsp_force_link;9 SRW cfg_ftsp_sf_find_edge_en;"
     "8-7 SRW cfg_ftsp_sf_edge_loc[1]...[0];6 SRW cfg_enh_pd_en;5 SRW cfg_adv_fd_en;4 SRW cfg_enh_led_link;"
     "3 SRW cfg_enh_link_lost_bhv;2 SRW cfg_idle_rx_err_dtct_en;1 SRW cfg_odd_nib_dtct_dis;"
     "0 SRW cfg_rmii_rcvrd_clk_en"},
    {"SWSCR3",
     "15-10 RO Reserved;9 SRW cfg_ffe_coeff_0_sc_bp;8 SRW cfg_pbo_mode_en;7 SRW cfg_quick_pbo_mode_en;"
     "6 SRW cfg_polarity_inv;5 SRW cfg_mdix_mirror;4 SRW cfg_bypass_4b5b;3-0 SRW cfg_fast_link_down[3]...[0]"},
    {"Reserved", "15-0 RO Reserved"},
    {"REGCR", "15-14 RW Function;13-5 RO Reserved;4-0 RW DEVAD"},
    {"ADDAR", "15-0 RW Addr/Data"},
    {"Reserved", "15-0 RO Reserved"},
    {"PHYSTS",
     "15 RO Reserved;14 RO MDI-X Mode;13 RO Receive Error Latch;12 RO Polarity Status;"
     "11 RO False Carrier Sense Latch;10 RO Signal Detect;9 RO Descramble Lock;8 RO Page Received;"
     "7 RO MII Interrupt;6 RO Remote Fault;5 RO Jabber Detect;4 RO Auto-Neg Status;3 RO Loopback Status;"
     "2 RO Duplex Status;1 RO Speed Status;0 RO Link Status"},
    {"PHYSCR",
     "15 RW Disable PLL;14 RW PS Enable;13-12 RW PS Modes[1]...[0];11 RW Scrambler Bypass;10 RW Reserved;"
     "9-8 RW Loopback FIFO Depth[1]...[0];7-5 RW Reserved;4 RW COL FD Enable;3 RW INT POL;2 RW tint;"
     "1 RW INT_EN;0 RW INT_OE"},
    {"MISR1",
     "15-14 RO Reserved;13 RO Link Status Changed INT;12 RO Speed Changed INT;11 RO Duplex Mode Changed INT;"
     "10 RO Auto-Negotiation Completed INT;9 RO False Carrier Counter half-full interrupt;"
     "8 RO Receive Error Counter half-full interrupt;7-6 RO Reserved;5 RW Link Status Changed EN;"
     "4 RW Speed Changed EN;3 RW Duplex Mode Changed EN;2 RW Auto-Negotiation Completed EN;"
     "1 RW Enable Interrupt on False Carrier Counter Register half-full event;"
     "0 RW Enable Interrupt on Receive Error Counter Register half-full event"},
    {"MISR2",
     "15 RO Reserved;14 RO AN Error INT;13 RO Page Rec INT;12 RO Loopback FIFO OF/UF INT;"
     "11 RO MDI Crossover Changed INT;10 RO Sleep Mode INT;9 RO Polarity Changed INT;8 RO Jabber INT;"
     "7 RW Reserved;6 RW AN Error EN;5 RW Page Rec EN;4 RW Loopback FIFO OF/UF EN;"
     "3 RW MDI Crossover Changed EN;2 RW Sleep Mode IN;1 RW Polarity Changed INT;0 RW Jabber INT"},
    {"FCSCR", "15-8 RO Reserved;7-0 RO False Carrier Event Counter[7]...[0]"},
    {"RECR", "15-0 RO RX Error Count"},
    {"BISCR",
     "15 RO Reserved;14 RW PRBS Count Mode;13 RW Generate PRBS Packets;12 RW Packet Generation Enable;"
     "11 RO PRBS Checker Lock;10 RO PRBS Checker Sync Loss;9 RO Packet Gen Status;8 RO Power Mode;"
     "7 RO Reserved;6 RO Transmit in MII Loopback;5 RO Reserved;4 RW Reverse Loopback;3 RW Analog Loopback;"
     "2 RW Digital Loopback;1 RW PCS Output Loopback (In 100Base-TX only);0 RW PCS Input Loopback+"},
    {"RCSR",
     "15-6 RO Reserved;5 RW RMII Mode;4 RW RMII Revision Select;3 RO RX FIFO Over Flow Status;"
     "2 RO RX FIFO Under Flow Status;1-0 RO Receive Elasticity Buffer Size[1]...[0]"},
    {"LEDCR",
     "15-11 RO Reserved;10-9 RW Blink Rate[1]...[0];8 RW LED Speed Polarity;7 RW LED Link Polarity;"
     "6 RW LED Active Polarity;5 RO Drive Speed LED;4 RW Drive Link LED;3 RW Drive Active LED;"
     "2 RW Speed LED On/Off Setting;1 RW Link LED On/Off Setting;0 RW Act LED On/Off Setting"},
    {"PHYCR",
     "15 RW Auto MDI/X Enable;14 RW Force MDI/X;13 RO Pause RX Status;12 RO Pause TX Status;"
     "11 RO MI Link Status;10-8 RO Reserved;7 RW Bypass LED Stretching;6 RW LED CFG[1];5 RO LED CFG[0];"
     "4-0 RO PHY ADDR"},
    {"10BTSCR",
     "15-14 RO Reserved;13 RW Receiver TH;12-9 RW Squelch[3]...[0];8 RO Reserved;7 RO NLP Disable;"
     "6-5 RO Reserved;4 RO Polarity Status;3-1 RO Reserved;0 RW Jabber Disable"},
    {"BICSR1", "15-8 RO BIST Error Count[7]...[0];7-0 RW BIST IPG Length[7]...[0]"},
    {"BICSR2", "15-11 RO Reserved;10-0 RW BIST Packet Length"},
    {"Reserved", "15-0 RO Reserved"},
    {"CDCR",
     "15 RW Diagnostic Start;14-10 RO Reserved;9-8 RO Link Quality[1]...[0];7 RO ftsp_top_done_status;"
     "6 RO ftsp_is_master_status;5 RO Reserved;4 RO pbo_fail _status;3-2 RO Reserved;1 RO Diagnostic Done;"
     "0 RO Diagnostic Fail"},
    {"PHYRCR", "15 RW Software Reset;14 RW Software Restart;13-0 RO Reserved"},
};

// Used only for keys, which carry no padding ("reg_1"), unlike the two-digit caption form.
std::string upper_hex(int value) { return to_hex(value); }

std::string two_digit_hex(int value) {
  char buf[8];
  // Always at least two digits for the caption, e.g. 10 gives "0A" and so the caption "0x0A -
  // SWSCR2".
  std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned>(value));
  return buf;
}

// Reads the leading decimal digits and advances the caller's view past them; with no digit it
// returns 0 and leaves the view unchanged. fill_bits relies on this advance to step from the high
// bit to the '-' and then to the blank.
int parse_number(std::string_view& s) {
  int n = 0;
  while (!s.empty() && std::isdigit(static_cast<unsigned char>(s.front()))) {
    n = n * 10 + (s.front() - '0');
    s.remove_prefix(1);
  }
  return n;
}

// Two-digit bits start at the margin and one-digit bits get a leading blank. For example, BMSR bit
// 5 gives " 5  RO Auto-Negotiation Complete", and BMCR bit 9 gives " 9 RW Restart Auto-Negotiation
// " with its marked trailing blank.
std::string bit_text(int address, int bit, const std::string& access, const std::string& name, bool trailing_blank) {
  std::string text;
  if (bit >= 10) {
    text = std::to_string(bit) + " ";
  } else {
    // BMCR keeps one blank after the digit; every other register has two.
    text = " " + std::to_string(bit) + (address == 0 ? " " : "  ");
  }
  text += access + " " + name;
  if (trailing_blank) text += ' ';
  return text;
}

// Expands one row into its 16 bit records.  The table is fixed, so a row that
// does not cover bits 15..0 exactly is a mistake caught by the tests.
void fill_bits(RegisterRecord& reg, std::string_view fields) {
  // next_bit is the bit the next field must start at, so fields are expected to cover 15 down to 0
  // in order.
  int next_bit = 15;
  while (!fields.empty()) {
    const size_t end = fields.find(';');
    std::string_view field = fields.substr(0, end);
    // The last field has no ';', so npos takes the rest and empties fields, which ends the loop.
    fields = end == std::string_view::npos ? std::string_view{} : fields.substr(end + 1);

    const int high = parse_number(field);
    int low = high;
    // A single-bit field has no '-', so low stays equal to high and the loop below runs once.
    if (!field.empty() && field.front() == '-') {
      field.remove_prefix(1);
      low = parse_number(field);
    }
    field.remove_prefix(1);  // blank
    // After the blank, the access text runs to the next blank and the name is everything after it,
    // blanks included. For example, "6 RO MF Preamble Suppression" gives access "RO" and name "MF
    // Preamble Suppression".
    const size_t blank = field.find(' ');
    const std::string access(field.substr(0, blank));
    std::string_view name = field.substr(blank + 1);
    // The '+' is cut from the name and survives only as the trailing-blank flag passed to
    // bit_text.
    const bool trailing_blank = !name.empty() && name.back() == '+';
    if (trailing_blank) name.remove_suffix(1);

    // "Name[i]...[j]": index i at bit `high`, counting down one per bit.
    int first_index = -1;
    // Example: "12-11 SRW AN[1]...[0]" finds "]...[" after "AN[1"; rfind gives the '[' before 1,
    // parse_number reads 1 as first_index, and the name is cut to "AN". A lone "[1]" with no
    // "]...[" stays part of the name.
    const size_t range = name.find("]...[");
    if (range != std::string_view::npos) {
      const size_t open = name.rfind('[', range);
      std::string_view digits = name.substr(open + 1);
      first_index = parse_number(digits);
      name = name.substr(0, open);
    }

    // The loop also stops once next_bit drops below 0, so a field reaching past bit 0 cannot write
    // beyond the 16 records.
    for (int bit = high; bit >= low && next_bit >= 0; --bit, --next_bit) {
      // A field that does not start at the expected bit ends the row, and its records and all
      // later ones keep their default values.
      if (bit != next_bit) return;
      std::string bit_name(name);
      // The index counts down with the bit: for AN, bit 12 becomes "AN[1]" and bit 11 becomes
      // "AN[0]".
      if (first_index >= 0) bit_name += "[" + std::to_string(first_index - (high - bit)) + "]";
      // Records are stored bit 15 first, so bit 15 goes to element 0 and bit 0 to element 15.
      BitRecord& rec = reg.bits[static_cast<size_t>(15 - bit)];
      rec.bit = bit;
      rec.access = access;
      rec.name = bit_name;
      // Register 4 bit 5 gives "reg_4_bit_5".
      rec.key = "reg_" + upper_hex(reg.address) + "_bit_" + std::to_string(bit);
      rec.text = bit_text(reg.address, bit, access, bit_name, trailing_blank);
    }
  }
}

std::array<RegisterRecord, kDirectRegisterCount> build_map() {
  std::array<RegisterRecord, kDirectRegisterCount> map;
  for (int a = 0; a < kDirectRegisterCount; ++a) {
    RegisterRecord& reg = map[static_cast<size_t>(a)];
    reg.address = a;
    reg.name = kRows[a].name;
    reg.caption = "0x" + two_digit_hex(a) + " - " + reg.name;
    // Register 0 alone gets "0x00"; every other key is "reg_" plus unpadded hex, so address 31
    // gives "reg_1F".
    reg.key = a == 0 ? "0x00" : "reg_" + upper_hex(a);
    fill_bits(reg, kRows[a].fields);
  }
  return map;
}

std::vector<RegisterNode> build_nodes() {
  const auto& map = register_map();
  std::vector<RegisterNode> nodes;
  // Every register node is pushed before any bit node, so element i - 1 holds node i, as the index
  // helpers assume.
  nodes.reserve(kRegisterNodeCount);
  for (const RegisterRecord& reg : map) {
    nodes.push_back({register_node_index(reg.address), 0, reg.key, reg.caption});
  }
  for (const RegisterRecord& reg : map) {
    for (const BitRecord& bit : reg.bits) {
      // Bit nodes are appended register by register, bit 15 first, matching bit_node_index, and
      // each names its register's node as parent.
      nodes.push_back({bit_node_index(reg.address, bit.bit), register_node_index(reg.address), bit.key, bit.text});
    }
  }
  return nodes;
}

}  // namespace

const std::array<RegisterRecord, kDirectRegisterCount>& register_map() {
  // Built once on the first call and shared by every later caller.
  static const auto map = build_map();
  return map;
}

const std::vector<RegisterNode>& register_nodes() {
  static const auto nodes = build_nodes();
  return nodes;
}

bool is_register_node(int index) { return index >= 1 && index < kFirstBitNode; }

bool is_bit_node(int index) { return index >= kFirstBitNode && index <= kRegisterNodeCount; }

int register_of_node(int index) {
  if (is_register_node(index)) return index - 1;
  // Example: node 107 gives (107 - 33) / 16 = 4, so it belongs to register 4.
  if (is_bit_node(index)) return (index - kFirstBitNode) / kBitsPerRegister;
  return -1;
}

int bit_of_node(int index) {
  if (!is_bit_node(index)) return -1;
  // Node 107 gives 15 - 74 % 16 = 5, so it is bit 5 of register 4; node 544 gives bit 0 of
  // register 31.
  return 15 - (index - kFirstBitNode) % kBitsPerRegister;
}

int register_node_index(int address) {
  return address >= 0 && address < kDirectRegisterCount ? address + 1 : 0;
}

int first_bit_node(int address) {
  // 0 can mean "none" here because real bit nodes start at 33.
  return address >= 0 && address < kDirectRegisterCount ? kFirstBitNode + kBitsPerRegister * address : 0;
}

int bit_node_index(int address, int bit) {
  if (bit < 0 || bit > 15) return 0;
  const int first = first_bit_node(address);
  // Example: address 4 and bit 5 give 33 + 64 + 10 = 107.
  return first == 0 ? 0 : first + (15 - bit);
}

}  // namespace phylab
