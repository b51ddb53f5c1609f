/*
 * Tests JsonWriter, which builds a document from chained begin/end, key, value, field, null and
 * raw_value calls, in pretty or compact style, and also tests json_quote's string escaping. Output
 * is parsed back with nlohmann::json to show it is valid JSON. Misuse turns ok() false. complete()
 * holds only once a single top-level value has been finished without misuse.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>
#include "util/json_writer.h"

namespace phylab {
namespace {


// Pretty style indents two spaces per level and puts each member or element on its own line, with
// ": " after keys. Empty containers stay as [] or {} on one line. field is a key followed by its
// value.
TEST(JsonWriter, PrettyDocumentIndentsOneMemberPerLine) {
  JsonWriter json;
  json.begin_object();
  json.key("link").begin_object().field("text", "Up").field("register", "PHYSTS").field("value", "0x0015").end_object();
  json.key("count").value(3);
  json.key("errors").begin_array().end_array();
  json.key("rows").begin_array().value(true).null().end_array();
  json.end_object();
  EXPECT_TRUE(json.complete());
  EXPECT_EQ(json.str(),
            "{\n"
            "  \"link\": {\n"
            "    \"text\": \"Up\",\n"
            "    \"register\": \"PHYSTS\",\n"
            "    \"value\": \"0x0015\"\n"
            "  },\n"
            "  \"count\": 3,\n"
            "  \"errors\": [],\n"
            "  \"rows\": [\n"
            "    true,\n"
            "    null\n"
            "  ]\n"
            "}");
}

// Compact style has no spaces or line breaks.
TEST(JsonWriter, CompactDocumentIsOneLine) {
  JsonWriter json(JsonWriter::Style::compact);
  json.begin_object().field("a", 1).key("b").begin_array().value("x").value(false).end_array().key("c");
  json.begin_object().end_object().end_object();
  EXPECT_TRUE(json.complete());
  EXPECT_EQ(json.str(), R"({"a":1,"b":["x",false],"c":{}})");
}

TEST(JsonWriter, StringsAreEscapedAndReadBackUnchanged) {
  struct Case {
    const char* name;
    std::string text;
    std::string written;
  };
  const Case cases[] = {
      {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
      {"named controls", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {"other controls", std::string("\x01\x1f\x7f", 3), R"("\u0001\u001f\u007f")"},
      {"nul", std::string("a\0b", 3), R"("a\u0000b")"},
      {"utf-8 kept", "\xC2\xB5s \xE2\x82\xAC \xF0\x9F\x98\x80", "\"\xC2\xB5s \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      {"stray continuation byte", "a\x80z", R"("a\ufffdz")"},
      {"truncated sequence", "a\xE2\x82", R"("a\ufffd\ufffd")"},
      {"overlong slash", "\xC0\xAF", R"("\ufffd\ufffd")"},
      {"surrogate half", "\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"slash needs nothing", "a/b", R"("a/b")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(json_quote(c.text), c.written);
    // With exceptions turned off, a parse error yields a discarded value instead of throwing.
    const nlohmann::json parsed = nlohmann::json::parse(c.written, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded());
  }
  // Valid text survives the round trip byte for byte.
  const std::string text = std::string("tab\there \"q\" \\ \x01 \xE2\x82\xAC", 20);
  const nlohmann::json parsed = nlohmann::json::parse(json_quote(text), nullptr, false);
  ASSERT_FALSE(parsed.is_discarded());
  EXPECT_EQ(parsed.get<std::string>(), text);
}

// Integers are printed exactly across the whole 64-bit range. Doubles print in short form, with
// 1.0 as 1 and 1e21 as 1e+21. NaN, infinity and empty optionals become null, and a filled optional
// writes its contents.
TEST(JsonWriter, NumbersAndOptionals) {
  JsonWriter json(JsonWriter::Style::compact);
  json.begin_array();
  json.value(-5).value(uint16_t{65535}).value(std::numeric_limits<int64_t>::min());
  json.value(std::numeric_limits<uint64_t>::max());
  json.value(0.25).value(1.0).value(1e21).value(std::nan("")).value(std::numeric_limits<double>::infinity());
  json.value(std::optional<int>{}).value(std::optional<int>{7}).value(std::optional<std::string>{"s"});
  json.end_array();
  EXPECT_EQ(json.str(),
            "[-5,65535,-9223372036854775808,18446744073709551615,0.25,1,1e+21,null,null,null,7,\"s\"]");
  const nlohmann::json parsed = nlohmann::json::parse(json.str(), nullptr, false);
  ASSERT_FALSE(parsed.is_discarded());
  // Element 6 is 1e21 and must read back as that double.
  EXPECT_DOUBLE_EQ(parsed.at(6).get<double>(), 1e21);
}

// Every misuse leaves ok() false and complete() false. An unfinished but correct document stays
// ok() without being complete().
TEST(JsonWriter, MisuseTurnsOkFalse) {
  struct Case {
    const char* name;
    void (*use)(JsonWriter&);
  };
  const Case cases[] = {
      {"value in an object without a key", [](JsonWriter& j) { j.begin_object().value(1).end_object(); }},
      {"key in an array", [](JsonWriter& j) { j.begin_array().key("a").value(1).end_array(); }},
      {"key at top level", [](JsonWriter& j) { j.key("a"); }},
      {"two keys in a row", [](JsonWriter& j) { j.begin_object().key("a").key("b").value(1).end_object(); }},
      {"key without a value", [](JsonWriter& j) { j.begin_object().key("a").end_object(); }},
      {"wrong end", [](JsonWriter& j) { j.begin_object().end_array(); }},
      {"end with nothing open", [](JsonWriter& j) { j.value(1).end_object(); }},
      {"second top-level value", [](JsonWriter& j) { j.value(1).value(2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JsonWriter json;
    c.use(json);
    EXPECT_FALSE(json.ok());
    EXPECT_FALSE(json.complete());
  }
  JsonWriter open;
  open.begin_object();
  EXPECT_TRUE(open.ok());
  EXPECT_FALSE(open.complete());
}

// raw_value inserts finished JSON text as the value for the pending key without quoting it, and
// later fields follow with the usual separator.
TEST(JsonWriter, RawValueNestsAnotherDocument) {
  JsonWriter inner(JsonWriter::Style::compact);
  inner.begin_object().field("x", 1).end_object();
  JsonWriter outer(JsonWriter::Style::compact);
  outer.begin_object().key("inner").raw_value(inner.str()).field("y", 2).end_object();
  EXPECT_EQ(outer.str(), R"({"inner":{"x":1},"y":2})");
}

}  // namespace
}  // namespace phylab
