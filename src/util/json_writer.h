// A small JSON writer for the program's machine-readable output: objects,
// arrays, strings, numbers, booleans and null, written in order into one text.
//
//   JsonWriter json;
//   json.begin_object();
//   json.key("link").begin_object().field("text", "Up").field("value", "0x0015").end_object();
//   json.key("errors").begin_array().end_array();
//   json.end_object();
//   std::cout << json.str() << '\n';
//
// Pretty output indents by two blanks, one member per line; compact output is
// one line without blanks (one document per line, as a watch loop prints).
// Strings are escaped as JSON asks; bytes that are not valid UTF-8 become
// U+FFFD, so the document is always valid UTF-8.  A number that is not finite
// is written as null.
//
// Misuse (a value in an object without its key, a key outside an object, an
// end that does not match its begin, a second top-level value) does not throw:
// the writer goes on and ok() turns false, which the caller's tests catch.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace phylab {

class JsonWriter {
 public:
  enum class Style { pretty, compact };
  explicit JsonWriter(Style style = Style::pretty) : style_(style) {}

  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  // The key of the next member; only inside an object.
  JsonWriter& key(std::string_view name);

  JsonWriter& value(std::string_view text);
  JsonWriter& value(const char* text) { return value(std::string_view(text ? text : "")); }
  JsonWriter& value(const std::string& text) { return value(std::string_view(text)); }
  JsonWriter& value(bool flag);
  JsonWriter& value(double number);
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  JsonWriter& value(T number) {
    if constexpr (std::signed_integral<T>) return integer(static_cast<int64_t>(number));
    else return unsigned_integer(static_cast<uint64_t>(number));
  }
  // The value, or null when there is none.
  template <typename T>
  JsonWriter& value(const std::optional<T>& maybe) {
    return maybe ? value(*maybe) : null();
  }
  JsonWriter& null();
  // Text that already is one JSON value, inserted as it is (a document made by
  // another writer, say).  The caller vouches for it.
  JsonWriter& raw_value(std::string_view json);

  // key(name) followed by value(v).
  template <typename T>
  JsonWriter& field(std::string_view name, const T& v) {
    key(name);
    return value(v);
  }
  JsonWriter& null_field(std::string_view name) {
    key(name);
    return null();
  }

  // True while the writer was used as JSON asks.
  bool ok() const { return ok_; }
  // One whole value written and every object and array closed.
  bool complete() const { return ok_ && done_ && stack_.empty(); }
  const std::string& str() const { return out_; }

 private:
  struct Level {
    bool object = false;
    bool empty = true;
    bool has_key = false;  // objects: a key waits for its value
  };

  JsonWriter& integer(int64_t number);
  JsonWriter& unsigned_integer(uint64_t number);
  // Separator and indentation before a value; false on misuse.
  void before_value();
  JsonWriter& end(bool object);
  void newline_indent(size_t depth);

  Style style_;
  std::string out_;
  std::vector<Level> stack_;
  bool ok_ = true;
  bool done_ = false;  // the top-level value is written (or begun)
};

// A JSON string literal for `text`, quotes included.
std::string json_quote(std::string_view text);

}  // namespace phylab
