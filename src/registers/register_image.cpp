/*
 * Keeps one text entry and one read-failure flag for each direct register, indexed by address.
 * Every public method first checks the address with direct, so an address outside 0..31 neither
 * stores nor reads anything. Values go in through register_text and come out through
 * binary_text_to_long, so the entry text is the only stored copy of a value.
 */
#include "registers/register_image.h"

#include "util/hex_text.h"
#include "util/strict_conversions.h"

namespace phylab {

namespace {
bool direct(int address) { return address >= 0 && address < kDirectRegisterCount; }
}  // namespace

std::string register_text(int32_t value) {
  // Masking first: a read that answers -1 (or a signed 16-bit value) must show
  // its 16 bits, not the digits of a negative number.
  return to_binary_text(static_cast<double>(static_cast<uint32_t>(value) & 0xFFFFu), 15);
}

const std::string& RegisterImage::entry(int address) const {
  // A function-local static outlives every call, so a reference can still be returned for a bad
  // address.
  static const std::string none;
  return direct(address) ? entries_[static_cast<size_t>(address)] : none;
}

bool RegisterImage::set_entry(int address, std::string text) {
  if (!direct(address)) return false;
  entries_[static_cast<size_t>(address)] = std::move(text);
  return true;
}

int32_t RegisterImage::value(int address) const { return binary_text_to_long(entry(address)); }

bool RegisterImage::set_value(int address, int32_t value) { return set_entry(address, register_text(value)); }

bool RegisterImage::store_read(int address, const RegisterRead& read) {
  if (!direct(address)) return false;
  // The flag is written before the ok test, so a failed read marks the register and the next good
  // read clears the mark.
  read_failed_[static_cast<size_t>(address)] = !read.ok;
  return read.ok && set_value(address, read.value);
}

bool RegisterImage::last_read_failed(int address) const {
  return direct(address) && read_failed_[static_cast<size_t>(address)];
}

}  // namespace phylab
