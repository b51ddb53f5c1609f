#include "chassis/smb_chassis.h"

#include <utility>

#include "phy/register_addresses.h"

namespace phylab {

namespace {

constexpr int32_t kHub = 0;
constexpr int32_t kPort = 0;

bool direct_register(int reg) { return reg >= 0 && reg <= regs::kLastDirectRegister; }
bool valid_mii_address(int mii_address) {
  return mii_address >= 0 && mii_address <= static_cast<int>(regs::kLastPhyAddress);
}
// Extended register addresses travel as a 16-bit value through ADDAR.
bool valid_register(int reg) { return reg >= 0 && reg <= 0xFFFF; }
bool valid_value(int32_t value) { return value >= -32768 && value <= 0xFFFF; }

// Splits "host:port"; any other text is all host, on the chassis port.
std::pair<std::string, int32_t> split_chassis_address(const std::string& text) {
  const auto colon = text.find(':');
  if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos) {
    return {text, smartbits_api::kTcpPort};
  }
  const std::string digits = text.substr(colon + 1);
  if (digits.empty() || digits.size() > 5 ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return {text, smartbits_api::kTcpPort};
  }
  const int32_t port = std::stoi(digits);
  if (port < 1 || port > 65535) return {text, smartbits_api::kTcpPort};
  return {text.substr(0, colon), port};
}

}  // namespace

SmbChassis::SmbChassis(const SmartBitsLibrary& library, SmbResultLog& log, const PhySelections& selections)
    : library_(library), log_(log), selections_(selections) {}

int32_t SmbChassis::smb_link(const std::string& ip_address) {
  const auto [host, port] = split_chassis_address(ip_address);
  return logged(library_.NSSocketLink(host.c_str(), port, 0));
}

int32_t SmbChassis::smb_take_slot(int32_t library_slot) {
  int32_t result = logged(library_.HTSlotOwnership(kHub, library_slot));
  if (result < 0) return result;
  result = logged(library_.HTSlotReserve(kHub, library_slot));
  if (result < 0) return result;

  // Port mapping: controller types 4 and 6 need mode 1, the others mode 0.
  const int32_t controller = logged(library_.ETGetController());
  if (controller < 0) return controller;
  const int32_t mode = (controller == 4 || controller == 6) ? 1 : 0;
  result = logged(library_.NSSetPortMappingMode(mode));
  return result < 0 ? result : 0;
}

int32_t SmbChassis::smb_find_mii_address(int32_t library_slot) {
  uint16_t address = 0;
  uint16_t second = 0;
  if (logged(library_.HTFindMIIAddress(&address, &second, kHub, library_slot, kPort)) < 0) return -1;
  return address;
}

int32_t SmbChassis::smb_unlink() { return logged(library_.NSUnLink()); }

bool SmbChassis::select_extended(int mii_address, int reg) {
  return smb_write_mii(mii_address, regs::kRegcr, regs::kRegcrAddressFunction) == 0 &&
         smb_write_mii(mii_address, regs::kAddar, reg) == 0 &&
         smb_write_mii(mii_address, regs::kRegcr, regs::kRegcrDataFunction) == 0;
}

RegisterRead SmbChassis::read_mii(int mii_address, int reg) {
  if (!valid_mii_address(mii_address) || !valid_register(reg) || calls_ended()) return {};
  if (!direct_register(reg)) {
    // A failed set-up would leave REGCR/ADDAR pointing elsewhere; reading
    // ADDAR then would hand back some other register's value as this one's.
    if (!select_extended(mii_address, reg)) return {};
    reg = regs::kAddar;
  }
  uint16_t value = 0;
  if (logged(library_.HTReadMII(static_cast<uint16_t>(mii_address), static_cast<uint16_t>(reg), &value, kHub,
                                library_slot(), kPort)) < 0) {
    last_failed_call_ = "HTReadMII";
    return {};
  }
  return {true, value};
}

int32_t SmbChassis::smb_write_mii(int mii_address, int reg, int32_t value) {
  // Out-of-range numbers would be cut to 16 bits and could reach another PHY
  // or register, so they never go to the library.
  if (!valid_mii_address(mii_address) || !valid_register(reg) || !valid_value(value) || calls_ended()) return -1;
  if (!direct_register(reg)) {
    if (!select_extended(mii_address, reg)) return -1;
    reg = regs::kAddar;
  }
  const int32_t result = logged(library_.HTWriteMII(static_cast<uint16_t>(mii_address), static_cast<uint16_t>(reg),
                                                    static_cast<uint16_t>(value), kHub, library_slot(), kPort));
  if (result < 0) last_failed_call_ = "HTWriteMII";
  return result < 0 ? -1 : 0;
}

}  // namespace phylab
