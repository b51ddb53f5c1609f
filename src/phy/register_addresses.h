// The PHY's register addresses and the named bits the program uses, once.
// Direct registers (0x00..0x1F) carry the register map's names
// (registers/register_map.cpp; tests/registers checks every name and bit
// here against it); extended registers (0x20 up, reached through
// REGCR/ADDAR) are the ones the pages use.  A bit or field is its mask in
// the register; low_bit() and high_bit() give bit numbers where a caller
// wants them.  Header only, so every folder from src/phy up can use it.
#pragma once

#include <bit>
#include <cstdint>

namespace phylab::regs {

// Direct registers, in address order.
inline constexpr uint16_t kBmcr = 0x00;
inline constexpr uint16_t kBmsr = 0x01;
inline constexpr uint16_t kPhyIdr1 = 0x02;
inline constexpr uint16_t kPhyIdr2 = 0x03;
inline constexpr uint16_t kAnar = 0x04;
inline constexpr uint16_t kAnlpar = 0x05;
inline constexpr uint16_t kAner = 0x06;
inline constexpr uint16_t kAnnptr = 0x07;
inline constexpr uint16_t kAnlnptr = 0x08;
inline constexpr uint16_t kSwscr1 = 0x09;
inline constexpr uint16_t kSwscr2 = 0x0A;
inline constexpr uint16_t kSwscr3 = 0x0B;
inline constexpr uint16_t kRegcr = 0x0D;
inline constexpr uint16_t kAddar = 0x0E;
inline constexpr uint16_t kPhysts = 0x10;
inline constexpr uint16_t kPhyscr = 0x11;
inline constexpr uint16_t kMisr1 = 0x12;
inline constexpr uint16_t kMisr2 = 0x13;
inline constexpr uint16_t kFcscr = 0x14;
inline constexpr uint16_t kRecr = 0x15;
inline constexpr uint16_t kBiscr = 0x16;
inline constexpr uint16_t kRcsr = 0x17;
inline constexpr uint16_t kLedcr = 0x18;
inline constexpr uint16_t kPhycr = 0x19;
inline constexpr uint16_t k10BtScr = 0x1A;
inline constexpr uint16_t kBicsr1 = 0x1B;
inline constexpr uint16_t kBicsr2 = 0x1C;
inline constexpr uint16_t kCdcr = 0x1E;
inline constexpr uint16_t kPhyrcr = 0x1F;

// The last direct register; from 0x20 up a register is reached through
// REGCR/ADDAR.  MII addresses run from 0 to kLastPhyAddress.
inline constexpr uint16_t kLastDirectRegister = 0x1F;
inline constexpr unsigned kLastPhyAddress = 31;

// Extended registers the program uses.
inline constexpr uint16_t kPrbsPacketLength = 0x7B;
inline constexpr uint16_t kAnalogLoopbackB4 = 0xB4;
inline constexpr uint16_t kAnalogLoopbackB8 = 0xB8;
inline constexpr uint16_t kAlcdControl = 0x155;
inline constexpr uint16_t kTdrAveraging = 0x170;   // the pulse count, bits 11:8
inline constexpr uint16_t kTdrDistance = 0x180;    // 0x180..0x184
inline constexpr uint16_t kTdrAmplitude = 0x185;   // 0x185..0x189
inline constexpr uint16_t kTdrPeakFlags = 0x18A;
inline constexpr uint16_t kAlcdGain = 0x215;
inline constexpr uint16_t kAlcdFigure = 0x21D;

// The TDR engine's tuning fields, written before each run in this order, each
// a read-modify-write of its bits high_bit..low_bit only.  The device knows
// these registers by address alone.
struct TdrTuning {
  uint16_t reg;
  int high_bit;
  int low_bit;
  uint16_t value;
};
inline constexpr TdrTuning kTdrTuning[] = {
    {0x171, 3, 0, 12}, {0x173, 15, 8, 255}, {0x177, 15, 8, 24}, {0x176, 4, 0, 29},
    {0x175, 7, 4, 15}, {0x178, 3, 0, 9},    {0xAE, 8, 6, 3},
};

// BMCR
inline constexpr uint16_t kBmcrReset = 0x8000;
inline constexpr uint16_t kBmcrLoopback = 0x4000;
inline constexpr uint16_t kBmcrSpeed100 = 0x2000;      // Speed Selection
inline constexpr uint16_t kBmcrAnEnable = 0x1000;
inline constexpr uint16_t kBmcrPowerDown = 0x0800;
inline constexpr uint16_t kBmcrIsolate = 0x0400;
inline constexpr uint16_t kBmcrRestartAn = 0x0200;
inline constexpr uint16_t kBmcrFullDuplex = 0x0100;    // Duplex Mode
// BMSR
inline constexpr uint16_t kBmsrLink = 0x0004;
// What BMSR holds after reset with no link: the abilities, preamble
// suppression, auto-negotiation ability and extended capability.
inline constexpr uint16_t kBmsrAtReset = 0x7949;
// ANAR
inline constexpr uint16_t kAnar100Full = 0x0100;
inline constexpr uint16_t kAnar100Half = 0x0080;
inline constexpr uint16_t kAnar10Full = 0x0040;
inline constexpr uint16_t kAnar10Half = 0x0020;
inline constexpr uint16_t kAnarAbilities = 0x01E0;     // bits 8:5, 100 full down to 10 half
// ANER
inline constexpr uint16_t kAnerPartnerAnAble = 0x0001;
// REGCR: the function (15:14) with DEVAD 0x1F
inline constexpr uint16_t kRegcrAddressFunction = 0x001F;  // ADDAR takes an address
inline constexpr uint16_t kRegcrDataFunction = 0x401F;     // ADDAR reads and writes the data
// PHYSTS
inline constexpr uint16_t kPhystsMdix = 0x4000;
inline constexpr uint16_t kPhystsAnComplete = 0x0010;
inline constexpr uint16_t kPhystsLoopback = 0x0008;
inline constexpr uint16_t kPhystsFullDuplex = 0x0004;
inline constexpr uint16_t kPhystsSpeed10 = 0x0002;
inline constexpr uint16_t kPhystsLink = 0x0001;
// PHYSCR
inline constexpr uint16_t kPhyscrDisablePll = 0x8000;
inline constexpr uint16_t kPhyscrPowerSaving = 0x7000;  // bits 14:12, PS Enable and PS Modes[1:0]
// BISCR
inline constexpr uint16_t kBiscrPrbsField = 0xF000;     // bits 15:12, cleared by a stop
inline constexpr uint16_t kBiscrCountMode = 0x4000;
inline constexpr uint16_t kBiscrPrbsPackets = 0x2000;
inline constexpr uint16_t kBiscrGenerate = 0x1000;      // Packet Generation Enable
inline constexpr uint16_t kBiscrCheckerLock = 0x0800;
inline constexpr uint16_t kBiscrSyncLoss = 0x0400;      // latched, cleared by the read
inline constexpr uint16_t kBiscrTxInMiiLoopback = 0x0040;
inline constexpr uint16_t kBiscrLoopbackField = 0x007F;  // bits 6:0
// RCSR
inline constexpr uint16_t kRcsrRmiiMode = 0x0020;
// PHYCR
inline constexpr uint16_t kPhycrAutoMdix = 0x8000;
inline constexpr uint16_t kPhycrForceMdix = 0x4000;
inline constexpr uint16_t kPhycrPhyAddress = 0x001F;   // bits 4:0, the address strapped at power-up
// BICSR1: a write of bit 15 latches the error count into bits 15:8
inline constexpr uint16_t kBicsr1LatchErrors = 0x8000;
inline constexpr uint16_t kBicsr1ErrorCount = 0xFF00;   // bits 15:8, the latched count
inline constexpr uint16_t kBicsr1Gap = 0x00FF;          // bits 7:0, the packet gap in bytes
// BICSR2 / the packet length register
inline constexpr uint16_t kBicsr2PacketLength = 0x07FF;  // bits 10:0, in bytes
// CDCR
inline constexpr uint16_t kCdcrStart = 0x8000;          // Diagnostic Start
inline constexpr uint16_t kCdcrDone = 0x0002;
inline constexpr uint16_t kCdcrFail = 0x0001;
// PHYRCR
inline constexpr uint16_t kPhyrcrSoftwareReset = 0x8000;
inline constexpr uint16_t kPhyrcrSoftwareRestart = 0x4000;
// Extended: the analog loopback's companion fields, ALCD, TDR peak flags
inline constexpr uint16_t kB4AnalogField = 0x0C00;      // bits 11:10
inline constexpr uint16_t kB8AnalogField = 0x0018;      // bits 4:3
inline constexpr uint16_t kAlcdStart = 0x8002;          // the value that starts a measurement
inline constexpr uint16_t kAlcdDone = 0x1000;
inline constexpr uint16_t kTdrCrossA = 0x0020;
inline constexpr uint16_t kTdrCrossB = 0x0010;

// The PHY's own MII address from a PHYCR value: its 5-bit PHY ADDR field.
// The one decoder of it; the Summary page, the command line and the report
// all show this.
constexpr unsigned phy_address_of(uint16_t phycr) { return phycr & kPhycrPhyAddress; }

// Bit numbers of a mask's lowest and highest bit (a single bit: both).
constexpr int low_bit(uint16_t mask) { return std::countr_zero(mask); }
constexpr int high_bit(uint16_t mask) { return 15 - std::countl_zero(mask); }

}  // namespace phylab::regs
