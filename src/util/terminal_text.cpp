#include "util/terminal_text.h"

#include <cstddef>

namespace phylab {

namespace {

// The length of the well-formed UTF-8 sequence at text[at] (2 to 4), or 0.
size_t utf8_sequence(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

void append_escaped(std::string& out, unsigned char c) {
  static const char digits[] = "0123456789ABCDEF";
  switch (c) {
    case '\r': out += "\\r"; return;
    case '\n': out += "\\n"; return;
    default: break;
  }
  out += "\\x";
  out += digits[c >> 4];
  out += digits[c & 0xF];
}

}  // namespace

size_t printable_character(std::string_view text, size_t at) {
  if (at >= text.size()) return 0;
  const unsigned char c = static_cast<unsigned char>(text[at]);
  if ((c >= 0x20 && c < 0x7F) || c == '\t') return 1;
  const size_t length = c >= 0x80 ? utf8_sequence(text, at) : 0;
  // U+0080..U+009F are the C1 controls (CSI among them), written C2 80..9F.
  const bool c1 = length == 2 && c == 0xC2 && static_cast<unsigned char>(text[at + 1]) <= 0x9F;
  return c1 ? 0 : length;
}

std::string printable_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const size_t length = printable_character(text, at);
    if (length > 0) {
      out.append(text.substr(at, length));
      at += length;
      continue;
    }
    // A C1 control is escaped whole (both bytes of its UTF-8), anything else
    // byte by byte.
    const size_t n = utf8_sequence(text, at) == 2 ? 2 : 1;
    for (size_t i = 0; i < n; ++i) append_escaped(out, static_cast<unsigned char>(text[at + i]));
    at += n;
  }
  return out;
}

}  // namespace phylab
