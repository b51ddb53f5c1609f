/*
 * Treats a register image entry as a 16-character binary working copy of a direct register. A read
 * stores the register's result in the image, the edit functions rewrite characters of the entry,
 * and a write sends the entry's value to the PHY. Edits go through full_entry, so an entry of any
 * other length is first replaced by its value's text.
 */
#include "pages/register_working_copy.h"

#include <string>

#include "registers/register_map.h"

namespace phylab {

namespace {

// The entry as exactly 16 characters of "0" and "1".
std::string full_entry(const RegisterImage& image, int address) {
  const std::string& text = image.entry(address);
  if (text.size() == static_cast<size_t>(kBitsPerRegister)) return text;
  return register_text(image.value(address));
}

// Bit 15 is character 0 and bit 0 is character 15; e.g. bit 11 is index 4.
size_t char_index(int bit) { return static_cast<size_t>(kBitsPerRegister - 1 - bit); }

bool valid_bit(int bit) { return bit >= 0 && bit < kBitsPerRegister; }

}  // namespace

std::optional<uint16_t> read_working_copy(RegisterAccess& phy, RegisterImage& image, int address) {
  if (address < 0 || address >= kDirectRegisterCount) return std::nullopt;
  const RegisterRead read = phy.read(static_cast<uint16_t>(address));
  // store_read decides whether the read counts; on false the caller gets nothing.
  if (!image.store_read(address, read)) return std::nullopt;
  return read.value;
}

int32_t write_working_copy(RegisterAccess& phy, const RegisterImage& image, int address) {
  if (address < 0 || address >= kDirectRegisterCount) return -1;
  const auto value = static_cast<uint16_t>(static_cast<uint32_t>(image.value(address)) & 0xFFFFu);
  return phy.write(static_cast<uint16_t>(address), value) ? 0 : -1;
}

bool entry_bit(const RegisterImage& image, int address, int bit) {
  if (!valid_bit(bit)) return false;
  return full_entry(image, address)[char_index(bit)] == '1';
}

void set_entry_bit(RegisterImage& image, int address, int bit, bool value) {
  if (!valid_bit(bit)) return;
  std::string text = full_entry(image, address);
  text[char_index(bit)] = value ? '1' : '0';
  image.set_entry(address, std::move(text));
}

void set_entry_field(RegisterImage& image, int address, int high_bit, std::string_view bits) {
  std::string text = full_entry(image, address);
  int bit = high_bit;
  for (char c : bits) {
    // Characters that would run below bit 0 are dropped; e.g. high_bit 1 with "110" writes bits 1
    // and 0 only, and high_bit 16 writes nothing.
    if (!valid_bit(bit)) break;
    // Any character other than '1' writes '0'.
    text[char_index(bit)] = c == '1' ? '1' : '0';
    --bit;
  }
  image.set_entry(address, std::move(text));
}

}  // namespace phylab
