// The fixed description of the PHY's 32 direct management registers and
// their 512 bits, and the 544 nodes of the register list built from it.
//
// Nodes are numbered by creation index from 1: nodes 1..32 are the registers
// (index = address + 1), nodes 33..544 their bits, register by register and
// bit 15 first, so bit n of register a is node 33 + 16a + (15 - n).
#pragma once

#include <array>
#include <string>
#include <vector>

namespace phylab {

inline constexpr int kDirectRegisterCount = 32;
inline constexpr int kBitsPerRegister = 16;
inline constexpr int kFirstBitNode = kDirectRegisterCount + 1;  // 33
inline constexpr int kRegisterNodeCount = kDirectRegisterCount + kDirectRegisterCount * kBitsPerRegister;  // 544

struct BitRecord {
  int bit = 0;             // 15 down to 0
  std::string access;      // "RW", "RO", "SRW" or "R"; display only
  std::string name;
  std::string key;         // "reg_4_bit_5"
  std::string text;        // the node text
};

struct RegisterRecord {
  int address = 0;
  std::string name;        // "BMCR"
  std::string caption;     // "0x00 - BMCR", the node text
  std::string key;         // "0x00", "reg_1" ... "reg_1F"
  std::array<BitRecord, kBitsPerRegister> bits;  // bit 15 first
};

struct RegisterNode {
  int index = 0;           // creation index, 1..544
  int parent = 0;          // 0 for a register node, else its register's node index
  std::string key;
  std::string text;
};

// The 32 registers in address order.  Built on first use, never changed.
const std::array<RegisterRecord, kDirectRegisterCount>& register_map();

// The 544 nodes in creation-index order: element i - 1 is node i.
const std::vector<RegisterNode>& register_nodes();

bool is_register_node(int index);  // 1..32
bool is_bit_node(int index);       // 33..544

// Register address of any node, or -1 for an index outside 1..544.
int register_of_node(int index);
// Bit number of a bit node, or -1 for a register node or an index out of range.
int bit_of_node(int index);

// Node of a register (address + 1), or 0 when the address has none.
int register_node_index(int address);
// Node of bit `bit` of register `address`, or 0 when either is out of range.
int bit_node_index(int address, int bit);
// The bit block of a register runs from its first node (bit 15) to first + 15
// (bit 0); 0 when the address has no node.
int first_bit_node(int address);

}  // namespace phylab
