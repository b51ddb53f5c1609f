#include "util/json_writer.h"

#include <charconv>
#include <cmath>

namespace phylab {

namespace {

constexpr const char* kReplacement = "\\ufffd";

// Length of the valid UTF-8 sequence starting at text[i], or 0 when the
// bytes there are not one (overlong forms and surrogates included).
size_t utf8_sequence_length(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  size_t length = 0;
  uint32_t code = 0;
  // Lead bytes 0xC0 and 0xC1 are refused because they could only start overlong two-byte forms;
  // 0xF5 and above are refused because they would start values past U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is not valid.
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0u) != 0x80u) return 0;
    code = (code << 6) | (byte(i + k) & 0x3Fu);
  }
  // Three bytes decoding below 0x800 are overlong ("E0 80 80" gives 0), and 0xD800 to 0xDFFF are
  // surrogate halves.
  if (length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) return 0;
  // For example, "F4 90 80 80" decodes to 0x110000 and is refused.
  if (length == 4 && (code < 0x10000 || code > 0x10FFFF)) return 0;
  return length;
}

}  // namespace

std::string json_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20 || c == 0x7F) {
            static const char kHex[] = "0123456789abcdef";
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    const size_t length = utf8_sequence_length(text, i);
    // Only the one bad byte is replaced and the scan goes on at the next byte, so each stray
    // continuation byte gets its own replacement.
    if (length == 0) {
      out += kReplacement;
      ++i;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  out += '"';
  return out;
}

void JsonWriter::newline_indent(size_t depth) {
  // Compact output gets no line breaks; pretty output starts a new line with two blanks per open
  // level.
  if (style_ == Style::compact) return;
  out_ += '\n';
  out_.append(depth * 2, ' ');
}

void JsonWriter::before_value() {
  if (stack_.empty()) {
    // A second top-level value is still written, but the document is then marked as misused.
    if (done_) ok_ = false;
    done_ = true;
    return;
  }
  Level& top = stack_.back();
  // Inside an object, the comma and indentation were written by key(), so here the value only uses
  // up the waiting key.
  if (top.object) {
    if (!top.has_key) ok_ = false;
    top.has_key = false;
    return;
  }
  // Array elements get a comma before every element but the first.
  if (!top.empty) out_ += ',';
  top.empty = false;
  newline_indent(stack_.size());
}

JsonWriter& JsonWriter::key(std::string_view name) {
  // Refused outside an object, or while an earlier key still waits for its value.
  if (stack_.empty() || !stack_.back().object || stack_.back().has_key) {
    ok_ = false;
    return *this;
  }
  Level& top = stack_.back();
  if (!top.empty) out_ += ',';
  top.empty = false;
  top.has_key = true;
  newline_indent(stack_.size());
  out_ += json_quote(name);
  out_ += style_ == Style::pretty ? ": " : ":";
  return *this;
}

JsonWriter& JsonWriter::begin_object() {
  before_value();
  out_ += '{';
  // The new level is an object, empty, with no key waiting; before_value ran first, so the object
  // counts as a value of its parent.
  stack_.push_back({true, true, false});
  return *this;
}

JsonWriter& JsonWriter::begin_array() {
  before_value();
  out_ += '[';
  stack_.push_back({false, true, false});
  return *this;
}

JsonWriter& JsonWriter::end(bool object) {
  // Refused when nothing is open, when the kind does not match the begin, or when a key still
  // waits for its value.
  if (stack_.empty() || stack_.back().object != object || stack_.back().has_key) {
    ok_ = false;
    return *this;
  }
  const bool empty = stack_.back().empty;
  stack_.pop_back();
  // An empty container closes on its own line ("{}"); otherwise the bracket goes on a new line at
  // the parent's depth.
  if (!empty) newline_indent(stack_.size());
  out_ += object ? '}' : ']';
  return *this;
}

JsonWriter& JsonWriter::end_object() { return end(true); }
JsonWriter& JsonWriter::end_array() { return end(false); }

JsonWriter& JsonWriter::value(std::string_view text) {
  before_value();
  out_ += json_quote(text);
  return *this;
}

JsonWriter& JsonWriter::value(bool flag) {
  before_value();
  out_ += flag ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::value(double number) {
  // null() runs before_value itself, so this returns before calling it here; calling it twice
  // would use up a key twice or add an extra comma.
  if (!std::isfinite(number)) return null();
  before_value();
  char buffer[64];
  // to_chars without a precision gives the shortest text that reads back as the same double.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
  out_.append(buffer, result.ptr);
  return *this;
}

JsonWriter& JsonWriter::integer(int64_t number) {
  before_value();
  out_ += std::to_string(number);
  return *this;
}

JsonWriter& JsonWriter::unsigned_integer(uint64_t number) {
  before_value();
  out_ += std::to_string(number);
  return *this;
}

JsonWriter& JsonWriter::null() {
  before_value();
  out_ += "null";
  return *this;
}

JsonWriter& JsonWriter::raw_value(std::string_view json) {
  // The text is not checked, so malformed input makes a malformed document without changing ok().
  before_value();
  out_.append(json);
  return *this;
}

}  // namespace phylab
