// What the simulated PHY's parts share: the register addresses and bits the
// model serves, each register's reset value and writable bits, and the
// small helpers of its arithmetic.  Included by the model's own files only.
#pragma once

#include <array>
#include <cstdint>
#include <limits>

#include "sim/phy/phy_model.h"

namespace phylab::sim::phy_registers {

enum : unsigned {
  kBmcr = 0x00,
  kBmsr = 0x01,
  kPhyIdr1 = 0x02,
  kPhyIdr2 = 0x03,
  kAnar = 0x04,
  kAnlpar = 0x05,
  kAner = 0x06,
  kAnnptr = 0x07,
  kSwscr1 = 0x09,
  kSwscr2 = 0x0A,
  kSwscr3 = 0x0B,
  kRegcr = 0x0D,
  kAddar = 0x0E,
  kPhysts = 0x10,
  kPhyscr = 0x11,
  kMisr1 = 0x12,
  kMisr2 = 0x13,
  kBiscr = 0x16,
  kRcsr = 0x17,
  kLedcr = 0x18,
  kPhycr = 0x19,
  k10btscr = 0x1A,
  kBicsr1 = 0x1B,
  kBicsr2 = 0x1C,
  kCdcr = 0x1E,
  kPhyrcr = 0x1F,
};

// BMCR
inline constexpr uint16_t kBmcrReset = 0x8000;
inline constexpr uint16_t kBmcrLoopback = 0x4000;
inline constexpr uint16_t kBmcrSpeed100 = 0x2000;
inline constexpr uint16_t kBmcrAnEnable = 0x1000;
inline constexpr uint16_t kBmcrPowerDown = 0x0800;
inline constexpr uint16_t kBmcrIsolate = 0x0400;
inline constexpr uint16_t kBmcrRestartAn = 0x0200;
inline constexpr uint16_t kBmcrFullDuplex = 0x0100;

// ANAR / ANLPAR technology bits
inline constexpr uint16_t kAd100Full = 0x0100;
inline constexpr uint16_t kAd100Half = 0x0080;
inline constexpr uint16_t kAd10Full = 0x0040;
inline constexpr uint16_t kAd10Half = 0x0020;
inline constexpr uint16_t kAdPause = 0x0400;
inline constexpr uint16_t kAdAsymPause = 0x0800;
inline constexpr uint16_t kAdAck = 0x4000;
inline constexpr uint16_t kSelector8023 = 0x0001;

// BISCR
inline constexpr uint16_t kBiscrCountMode = 0x4000;
inline constexpr uint16_t kBiscrPrbsPackets = 0x2000;
inline constexpr uint16_t kBiscrGenerate = 0x1000;
inline constexpr uint16_t kBiscrTxInMiiLoopback = 0x0040;
inline constexpr uint16_t kBiscrReverse = 0x0010;
inline constexpr uint16_t kBiscrAnalog = 0x0008;
inline constexpr uint16_t kBiscrDigital = 0x0004;
inline constexpr uint16_t kBiscrPcsOutput = 0x0002;
inline constexpr uint16_t kBiscrPcsInput = 0x0001;

// PHYSCR
inline constexpr uint16_t kPhyscrPllOff = 0x8000;
inline constexpr uint16_t kPhyscrPsEnable = 0x4000;
inline constexpr uint16_t kPhyscrIntEnable = 0x0002;

// MISR1 / MISR2 status bits
inline constexpr uint16_t kMisr1LinkChanged = 0x2000;
inline constexpr uint16_t kMisr1SpeedChanged = 0x1000;
inline constexpr uint16_t kMisr1DuplexChanged = 0x0800;
inline constexpr uint16_t kMisr1AnDone = 0x0400;
inline constexpr uint16_t kMisr2AnError = 0x4000;
inline constexpr uint16_t kMisr2PageReceived = 0x2000;
inline constexpr uint16_t kMisr2MdixChanged = 0x0800;
inline constexpr uint16_t kMisr2Sleep = 0x0400;

// Extended registers with a meaning of their own.
inline constexpr uint16_t kExtPacketLength = 0x007B;
inline constexpr uint16_t kExtAnalogB4 = 0x00B4;
inline constexpr uint16_t kExtAnalogB8 = 0x00B8;
inline constexpr uint16_t kExtAlcd = 0x0155;
inline constexpr uint16_t kExtTdrAveraging = 0x0170;
inline constexpr uint16_t kExtTdrFirst = 0x0180;
inline constexpr uint16_t kExtTdrLast = 0x018A;
inline constexpr uint16_t kExtAlcdGain = 0x0215;
inline constexpr uint16_t kExtAlcdFigure = 0x021D;
inline constexpr uint16_t kExtAlcdKept = 0xE00F;  // 0x155 bits kept as written
inline constexpr unsigned kVendorDevad = 0x1F;

// Per register: the value after reset, the bits a write changes, and
// read-only bits that always read the same.
struct RegLayout {
  uint16_t reset;
  uint16_t writable;
  uint16_t fixed;
};

inline constexpr std::array<RegLayout, 32> kRegs = {{
    {0x3100, 0x7D80, 0x0000},  // 00 BMCR (reset and restart handled apart)
    {0x0000, 0x0000, 0x7949},  // 01 BMSR
    {0x0000, 0x0000, kPhyId1},  // 02 PHYIDR1
    {0x0000, 0x0000, kPhyId2},  // 03 PHYIDR2
    {0x01E1, 0xBFFF, 0x0000},  // 04 ANAR
    {0x0000, 0x0000, 0x0000},  // 05 ANLPAR
    {0x0000, 0x0000, 0x0004},  // 06 ANER: local device next-page able
    {0x2001, 0xB7FF, 0x0000},  // 07 ANNPTR
    {0x0000, 0x0000, 0x0000},  // 08 ANLNPTR
    {0x7800, 0xFFFF, 0x0000},  // 09 SWSCR1: auto MDI-X, auto-negotiation, all abilities
    {0x0000, 0xFFFF, 0x0000},  // 0A SWSCR2
    {0x0000, 0x03FF, 0x0000},  // 0B SWSCR3
    {0x0000, 0x0000, 0x0000},  // 0C reserved
    {0x0000, 0xC01F, 0x0000},  // 0D REGCR
    {0x0000, 0x0000, 0x0000},  // 0E ADDAR (handled apart)
    {0x0000, 0x0000, 0x0000},  // 0F reserved
    {0x0000, 0x0000, 0x0000},  // 10 PHYSTS
    {0x0108, 0xFFFF, 0x0000},  // 11 PHYSCR
    {0x0000, 0x003F, 0x0000},  // 12 MISR1
    {0x0000, 0x00FF, 0x0000},  // 13 MISR2
    {0x0000, 0x0000, 0x0000},  // 14 FCSCR
    {0x0000, 0x0000, 0x0000},  // 15 RECR
    {0x0000, 0x705F, 0x0000},  // 16 BISCR
    {0x0000, 0x0030, 0x0001},  // 17 RCSR: elasticity buffer 01
    {0x0400, 0x07DF, 0x0000},  // 18 LEDCR
    {0x8000, 0xC0C0, 0x0000},  // 19 PHYCR
    {0x0000, 0x3E01, 0x0000},  // 1A 10BTSCR
    {0x007D, 0x00FF, 0x0000},  // 1B BICSR1
    {0x05EE, 0x07FF, 0x0000},  // 1C BICSR2
    {0x0000, 0x0000, 0x0000},  // 1D reserved
    {0x0000, 0x0000, 0x0000},  // 1E CDCR (handled apart)
    {0x0000, 0x0000, 0x0000},  // 1F PHYRCR (self-clearing)
}};

inline constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

inline uint16_t bit_if(bool on, uint16_t mask) { return on ? mask : 0; }

// Data bytes a second's worth of line carries, per millisecond.
inline double bytes_per_ms(int speed_mbps) { return speed_mbps == 100 ? 12500.0 : 1250.0; }

}  // namespace phylab::sim::phy_registers
