// A strict JSON reader for tests: parses a document into a tree, so a test
// can check what the program printed (and that it is JSON at all).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace phylab::testing {

struct JsonMember;  // a key and its value, below

struct JsonValue {
  enum class Kind { null, boolean, number, string, array, object };
  Kind kind = Kind::null;
  bool boolean = false;
  double number = 0.0;
  std::string number_text;  // the number as written
  std::string string;
  std::vector<JsonValue> array;
  // In document order.  A struct of its own rather than a std::pair: a pair
  // of a type still being defined is refused by clang with libstdc++.
  std::vector<JsonMember> members;

  bool is_null() const { return kind == Kind::null; }
  bool is_object() const { return kind == Kind::object; }
  bool is_array() const { return kind == Kind::array; }
  bool is_string() const { return kind == Kind::string; }
  bool is_number() const { return kind == Kind::number; }
  bool is_bool() const { return kind == Kind::boolean; }
  bool has(std::string_view key) const;
  // The member `key`; a null value when there is none.
  const JsonValue& operator[](std::string_view key) const;
  const JsonValue& operator[](size_t index) const;
  std::vector<std::string> keys() const;
  // "null", "boolean", "number", "string", "array", "object"
  std::string kind_name() const;
};

struct JsonMember {
  std::string first;  // the key
  JsonValue second;
};

struct JsonParse {
  bool ok = false;
  std::string error;  // where and what, when not ok
  JsonValue value;
};

// One JSON document, blanks around it allowed, nothing else after it.
JsonParse parse_json(std::string_view text);

}  // namespace phylab::testing
