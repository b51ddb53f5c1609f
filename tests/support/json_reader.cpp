/*
 * Parses one JSON document by recursive descent into a JsonValue tree. run() skips blanks, reads
 * one value and rejects anything after it. value() dispatches on the first character to the
 * object, array, string, literal or number readers, each advancing the shared offset pos_. The
 * first failure's reason is kept in error_, and run() adds where reading stopped. Lookups on the
 * finished tree return a shared null value for a missing key or index instead of failing.
 */
#include "json_reader.h"

#include <cstdlib>

namespace phylab::testing {

namespace {

// Every missing member or index refers to this value, so the references returned stay valid for
// the whole program.
const JsonValue kNull;

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  JsonParse run() {
    JsonParse result;
    blanks();
    if (!value(result.value, 0)) {
      result.error = error_ + " at offset " + std::to_string(pos_);
      return result;
    }
    blanks();
    if (pos_ != text_.size()) {
      result.error = "text after the document at offset " + std::to_string(pos_);
      return result;
    }
    result.ok = true;
    return result;
  }

 private:
  bool fail(std::string why) {
    if (error_.empty()) error_ = std::move(why);
    return false;
  }
  void blanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\n' || text_[pos_] == '\r' || text_[pos_] == '\t'))
      ++pos_;
  }
  // substr stops at the text's end, so a truncated "tru" compares unequal instead of reading past
  // it.
  bool literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return fail("expected " + std::string(word));
    pos_ += word.size();
    return true;
  }

  bool value(JsonValue& out, int depth) {
    // Each array or object level adds one to depth, and a value deeper than 64 fails before
    // recursing further.
    if (depth > 64) return fail("nested too deep");
    if (pos_ >= text_.size()) return fail("unexpected end");
    const char c = text_[pos_];
    if (c == '{') return object(out, depth);
    if (c == '[') return array(out, depth);
    if (c == '"') {
      out.kind = JsonValue::Kind::string;
      return string(out.string);
    }
    if (c == 't' || c == 'f') {
      out.kind = JsonValue::Kind::boolean;
      out.boolean = c == 't';
      return literal(c == 't' ? "true" : "false");
    }
    if (c == 'n') {
      out.kind = JsonValue::Kind::null;
      return literal("null");
    }
    // Any other first character is tried as a number, so a stray character fails there with
    // "expected a value".
    return number(out);
  }

  // Follows JSON's number grammar: an optional minus, then a lone 0 or digits, then an optional
  // fraction and exponent. A plus sign or a leading '.' fails. In "01" the 0 ends the number and
  // the 1 is left for the caller to reject.
  bool number(JsonValue& out) {
    const size_t start = pos_;
    auto digits = [&] {
      const size_t from = pos_;
      while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
      return pos_ - from;
    };
    if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
    if (pos_ < text_.size() && text_[pos_] == '0') {
      ++pos_;
    } else if (digits() == 0) {
      return fail("expected a value");
    }
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      if (digits() == 0) return fail("expected digits after '.'");
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (digits() == 0) return fail("expected an exponent");
    }
    out.kind = JsonValue::Kind::number;
    out.number_text = std::string(text_.substr(start, pos_ - start));
    // The digits are kept as written next to the double that strtod may round.
    out.number = std::strtod(out.number_text.c_str(), nullptr);
    return true;
  }

  // Encodes a code point as one to four UTF-8 bytes; U+00E9 gives C3 A9.
  static void append_utf8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  // Reads exactly four hex digits of either case, advancing pos_ past each one.
  bool hex4(unsigned& code) {
    if (pos_ + 4 > text_.size()) return fail("short \\u escape");
    code = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = text_[pos_++];
      code <<= 4;
      if (h >= '0' && h <= '9') code |= static_cast<unsigned>(h - '0');
      else if (h >= 'a' && h <= 'f') code |= static_cast<unsigned>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F') code |= static_cast<unsigned>(h - 'A' + 10);
      else return fail("bad \\u escape");
    }
    return true;
  }

  bool string(std::string& out) {
    ++pos_;  // the opening quote
    while (true) {
      if (pos_ >= text_.size()) return fail("unterminated string");
      const auto c = static_cast<unsigned char>(text_[pos_++]);
      if (c == '"') return true;
      // Unescaped bytes below 0x20 are refused; bytes of 0x80 and above pass through unchecked.
      if (c < 0x20) return fail("raw control character in a string");
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (pos_ >= text_.size()) return fail("unterminated escape");
      const char e = text_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned code = 0;
          if (!hex4(code)) return false;
          if (code >= 0xD800 && code <= 0xDBFF) {
            unsigned low = 0;
            if (text_.substr(pos_, 2) != "\\u") return fail("lone high surrogate");
            pos_ += 2;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return fail("bad low surrogate");
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          } else if (code >= 0xDC00 && code <= 0xDFFF) {
            return fail("lone low surrogate");
          }
          append_utf8(out, code);
          break;
        }
        default:
          return fail("unknown escape");
      }
    }
  }

  // Each element is added first and parsed in place. A trailing comma as in [1,] fails because
  // value() meets ']' and reports "expected a value".
  bool array(JsonValue& out, int depth) {
    out.kind = JsonValue::Kind::array;
    ++pos_;
    blanks();
    if (pos_ < text_.size() && text_[pos_] == ']') {
      ++pos_;
      return true;
    }
    while (true) {
      blanks();
      out.array.emplace_back();
      if (!value(out.array.back(), depth + 1)) return false;
      blanks();
      if (pos_ >= text_.size()) return fail("unterminated array");
      const char c = text_[pos_++];
      if (c == ']') return true;
      if (c != ',') return fail("expected ',' or ']'");
    }
  }

  bool object(JsonValue& out, int depth) {
    out.kind = JsonValue::Kind::object;
    ++pos_;
    blanks();
    if (pos_ < text_.size() && text_[pos_] == '}') {
      ++pos_;
      return true;
    }
    while (true) {
      blanks();
      if (pos_ >= text_.size() || text_[pos_] != '"') return fail("expected a key");
      std::string key;
      if (!string(key)) return false;
      // Duplicate keys are found by a linear scan over the members read so far.
      for (const auto& member : out.members) {
        if (member.first == key) return fail("duplicate key \"" + key + "\"");
      }
      blanks();
      if (pos_ >= text_.size() || text_[pos_] != ':') return fail("expected ':'");
      ++pos_;
      blanks();
      // The member is appended before its value is parsed, so the value is built in place. On
      // failure the half-built member stays, but ok remains false.
      out.members.push_back(JsonMember{std::move(key), JsonValue{}});
      if (!value(out.members.back().second, depth + 1)) return false;
      blanks();
      if (pos_ >= text_.size()) return fail("unterminated object");
      const char c = text_[pos_++];
      if (c == '}') return true;
      if (c != ',') return fail("expected ',' or '}'");
    }
  }

  std::string_view text_;
  size_t pos_ = 0;
  std::string error_;
};

}  // namespace

// A linear search that stops at the first match; the parser never stores two equal keys.
bool JsonValue::has(std::string_view key) const {
  for (const auto& member : members) {
    if (member.first == key) return true;
  }
  return false;
}

const JsonValue& JsonValue::operator[](std::string_view key) const {
  for (const auto& member : members) {
    if (member.first == key) return member.second;
  }
  return kNull;
}

// An index past the end gives the shared null, and so does any index on a non-array, whose array
// is empty.
const JsonValue& JsonValue::operator[](size_t index) const { return index < array.size() ? array[index] : kNull; }

std::vector<std::string> JsonValue::keys() const {
  std::vector<std::string> out;
  for (const auto& member : members) out.push_back(member.first);
  return out;
}

std::string JsonValue::kind_name() const {
  switch (kind) {
    case Kind::null: return "null";
    case Kind::boolean: return "boolean";
    case Kind::number: return "number";
    case Kind::string: return "string";
    case Kind::array: return "array";
    case Kind::object: return "object";
  }
  // Reached only by a Kind value outside the six named ones.
  return "null";
}

JsonParse parse_json(std::string_view text) { return Parser(text).run(); }

}  // namespace phylab::testing
