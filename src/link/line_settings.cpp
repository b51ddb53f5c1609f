// Mode text of the serial line: "baud,parity,data,stop", e.g. "460800,n,8,1".
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "link/serial_device.h"

namespace phylab {

namespace {

// Only spaces and tabs are removed, so any other whitespace makes the field fail to parse.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Each comma ends a field, so "9600,n,8" gives three fields, and a trailing comma adds an empty
// last one.
std::vector<std::string_view> split_fields(std::string_view text) {
  std::vector<std::string_view> fields;
  for (;;) {
    const size_t comma = text.find(',');
    fields.push_back(trim(text.substr(0, comma)));
    if (comma == std::string_view::npos) return fields;
    text.remove_prefix(comma + 1);
  }
}

std::optional<uint32_t> parse_baud(std::string_view field) {
  // Nine digits at most keep value * 10 within uint32_t, since 999999999 fits.
  if (field.empty() || field.size() > 9) return std::nullopt;
  uint32_t value = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  // The old two-digit forms of the mode text stand for the classic rates.
  struct Short {
    uint32_t code, baud;
  };
  static constexpr Short kShortForms[] = {{11, 110},   {15, 150},   {30, 300},   {60, 600},  {12, 1200},
                                          {24, 2400},  {48, 4800},  {96, 9600},  {19, 19200}};
  // Only a field of exactly two digits is looked up: "96" gives 9600 and "19" gives 19200, while
  // "50" stays 50 and "9600" is taken as is.
  if (field.size() == 2) {
    for (const Short& s : kShortForms) {
      if (s.code == value) return s.baud;
    }
  }
  // Zero, written as "0" or "00", is no rate.
  if (value == 0) return std::nullopt;
  return value;
}

std::optional<Parity> parse_parity(std::string_view field) {
  if (field.size() != 1) return std::nullopt;
  // Case does not matter: "E" and "e" both give Even.
  switch (std::tolower(static_cast<unsigned char>(field[0]))) {
    case 'n': return Parity::None;
    case 'o': return Parity::Odd;
    case 'e': return Parity::Even;
    case 'm': return Parity::Mark;
    case 's': return Parity::Space;
    default: return std::nullopt;
  }
}

std::optional<uint8_t> parse_data_bits(std::string_view field) {
  // Only a single digit from 5 to 8 is accepted.
  if (field.size() != 1 || field[0] < '5' || field[0] > '8') return std::nullopt;
  return static_cast<uint8_t>(field[0] - '0');
}

// 1.5 stop bits have no POSIX setting; the line then uses 2.
std::optional<uint8_t> parse_stop_bits(std::string_view field) {
  if (field == "1") return 1;
  if (field == "1.5" || field == "2") return 2;
  return std::nullopt;
}

}  // namespace

std::optional<LineSettings> build_line_settings(const std::string& text) {
  const std::vector<std::string_view> fields = split_fields(text);
  // Exactly four fields are needed, and all four must parse or the whole text is refused. For
  // example, " 96 , E ,7,2" gives 9600, Even, 7 data bits and 2 stop bits.
  if (fields.size() != 4) return std::nullopt;
  const auto baud = parse_baud(fields[0]);
  const auto parity = parse_parity(fields[1]);
  const auto data_bits = parse_data_bits(fields[2]);
  const auto stop_bits = parse_stop_bits(fields[3]);
  if (!baud || !parity || !data_bits || !stop_bits) return std::nullopt;
  LineSettings settings;
  settings.baud = *baud;
  settings.parity = *parity;
  settings.data_bits = *data_bits;
  settings.stop_bits = *stop_bits;
  return settings;
}

}  // namespace phylab
