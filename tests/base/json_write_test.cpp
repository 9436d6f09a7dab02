/*
 * Pins the exact text of the JSON writers. json_text and json_write take a whole nlohmann value
 * and write its members sorted by key, while JsonStream writes members in the order of its calls
 * and hands whole values to the same sorted form. Both writing calls append to a string the caller
 * owns, so some tests start with a prefix that must survive. Expected texts are compared byte by
 * byte, so a change in spacing, number form or escapes fails here.
 */
#include "base/json_write.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace velmor {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

TEST(JsonWrite, SortsKeysByByteAtEveryDepth) {
  // ordered_json keeps insertion order, here z, B, a, so the sorted output has to come from the
  // writer.
  ordered_json inner;
  inner["z"] = 1;
  inner["B"] = 2;
  inner["a"] = 3;
  ordered_json value;
  value["zeta"] = ordered_json::array({inner, ordered_json::object()});
  value["\xC3\xA9"] = true;  // 'é' sorts after every ASCII key
  value["alpha"] = inner;
  value["Alpha"] = nullptr;
  value["alpha2"] = "x";
  // 'A' (0x41) comes before 'a' (0x61), and "alpha" before "alpha2" because a prefix sorts first.
  EXPECT_EQ(json_text(value), R"({"Alpha":null,"alpha":{"B":2,"a":3,"z":1},"alpha2":"x",)"
                              R"("zeta":[{"B":2,"a":3,"z":1},{}],"é":true})");
  // Plain json already holds its keys sorted; both kinds of value must give the same text.
  EXPECT_EQ(json_text(json(value)), json_text(value));
}

TEST(JsonWrite, NumbersKeepTheirKind) {
  struct Case {
    json value;
    const char* text;
  };
  // A whole double keeps ".0", so 5.0 does not read back as an integer. Large and small doubles
  // are written out without an exponent, and infinities and NaN become null because JSON has no
  // form for them.
  const Case cases[] = {
      {json(5), "5"},
      {json(-7), "-7"},
      {json(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {json(5.0), "5.0"},
      {json(-0.0), "-0.0"},
      {json(0.1 + 0.2), "0.30000000000000004"},
      {json(1e21), "1000000000000000000000.0"},
      {json(1e-7), "0.0000001"},
      {json(std::numeric_limits<double>::infinity()), "null"},
      {json(-std::numeric_limits<double>::infinity()), "null"},
      {json(std::numeric_limits<double>::quiet_NaN()), "null"},
      {json::array({1, 2.5, false, nullptr}), "[1,2.5,false,null]"},
      {json::array(), "[]"},
      {json::object(), "{}"},
  };
  for (const Case& c : cases) EXPECT_EQ(json_text(c.value), c.text) << c.text;
}

TEST(JsonWrite, EscapesEveryControlCharacter) {
  struct Case {
    std::string in;
    const char* out;
  };
  // Bytes that are not valid UTF-8 become U+FFFD. The cut-off pair E2 82 gives a single one, and
  // the newline after it is still escaped on its own.
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"say \"hi\" \\ bye", R"("say \"hi\" \\ bye")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\0\x01\x1f\x7f", 4), R"("\u0000\u0001\u001f\u007f")"},
      {"\x0b\x1b", R"("\u000b\u001b")"},
      {"/", R"("/")"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      {"\xC2\x80\xC2\x9F", "\"\xC2\x80\xC2\x9F\""},  // C1 controls are not JSON controls
      {"a\xFF"
       "b",
       "\"a\xEF\xBF\xBD"
       "b\""},
      {"\xE2\x82\n", "\"\xEF\xBF\xBD\\n\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json_text(json(c.in)), c.out) << testing::PrintToString(c.in);
  }
  // Keys are escaped the same way.
  json keyed;
  keyed["a\nb"] = 1;
  EXPECT_EQ(json_text(keyed), R"({"a\nb":1})");
}

TEST(JsonWrite, IndentedLayoutAndOtherEscapes) {
  const json value = {{"b", json::array({1, json::object(), json::array()})},
                      {"a", {{"x", "\b\f\x7F\x01"}}}};
  // Empty containers stay closed on one line even when indented.
  EXPECT_EQ(json_text(value, JsonStyle{.indent = 2}),
            "{\n  \"a\": {\n    \"x\": \"\\b\\f\\u007f\\u0001\"\n  },\n"
            "  \"b\": [\n    1,\n    {},\n    []\n  ]\n}");
  // Unnamed backspace and form feed, and U+007F left as it is; compact unless indented.
  const JsonStyle plain{.escapes = {.backspace_formfeed_named = false, .delete_escaped = false}};
  EXPECT_EQ(json_text(value, plain),
            "{\"a\":{\"x\":\"\\u0008\\u000c\x7F\\u0001\"},\"b\":[1,{},[]]}");
  EXPECT_EQ(json_text(json("x"), JsonStyle{.indent = 2}), "\"x\"");
}

TEST(JsonWrite, AppendsAndReadsBack) {
  json value = {{"name", "cam\t1"}, {"gain", 2.0}, {"ids", {3, 1, 2}}, {"on", true}};
  std::string out = "x=";
  json_write(out, value);
  EXPECT_EQ(out, R"(x={"gain":2.0,"ids":[3,1,2],"name":"cam\t1","on":true})");
  // substr(2) drops the "x=" that json_write left in front.
  EXPECT_EQ(json::parse(out.substr(2)), value);
}

TEST(JsonStream, WritesMembersInTheOrderGiven) {
  std::string out = ">";
  JsonStream stream(out);
  // Each call returns the stream, so calls chain; commas and colons are the stream's work, as the
  // expected text shows.
  stream.begin_object().key("z").integer(std::int64_t{-1}).key("a").begin_array();
  stream.integer(std::uint64_t{18446744073709551615u}).null().boolean(false).begin_object();
  stream.end_object().begin_array().end_array().end_array();
  stream.key("a").string("x\x7f").key("v").value(json{{"b", 1}, {"a", 2.0}}).end_object();
  // Keys may repeat; a whole value inside keeps the writer's own form.
  EXPECT_EQ(out, R"(>{"z":-1,"a":[18446744073709551615,null,false,{},[]],"a":"x\u007f",)"
                 R"("v":{"a":2.0,"b":1}})");
}

TEST(JsonStream, WholeFloatsAsIntegers) {
  // Whole doubles lose their ".0", and negative zero its sign; fractions and NaN are written as
  // before.
  const std::pair<double, const char*> cases[] = {
      {2.0, "2"},
      {-0.0, "0"},
      {0.1, "0.1"},
      {-12.25, "-12.25"},
      {1e15, "1000000000000000"},
      {1.5e20, "150000000000000000000"},
      {1.5e-7, "0.00000015"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
  };
  for (const auto& [value, text] : cases) {
    std::string out;
    JsonStream(out, WholeFloat::as_integer).number(value);
    EXPECT_EQ(out, text);
  }
  std::string nested;
  // The setting reaches into nested values: the double 5.0 and the integer 5 come out alike.
  JsonStream(nested, WholeFloat::as_integer).value(json::array({5.0, 5}));
  EXPECT_EQ(nested, "[5,5]");
  std::string kept;
  // Without the setting, a stream keeps the ".0" and the sign.
  JsonStream(kept).number(-0.0);
  EXPECT_EQ(kept, "-0.0");
}

}  // namespace
}  // namespace velmor
