// The quick read of one member of a JSON object, held against nlohmann's full parse: whatever it
// decides, the full parse must decide the same.
#include "base/json_member.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmor {
namespace {

using Kind = JsonMemberKind;

// What the full parse says of the member `full`: undecided for a text that is not JSON.
JsonMember parsed_member(const std::string& document, std::string& text) {
  const nlohmann::json parsed = nlohmann::json::parse(document, nullptr, false);
  if (parsed.is_discarded()) return {};
  if (!parsed.is_object()) return {Kind::not_object, {}, false};
  const auto found = parsed.find("full");
  if (found == parsed.end()) return {Kind::missing, {}, false};
  if (!found->is_string()) return {Kind::not_text, {}, false};
  text = found->get<std::string>();
  return {Kind::text, text, false};
}

// When the quick read decides, the full parse agrees.
void expect_agreement(const std::string& document) {
  const JsonMember quick = scan_json_member(document, "full");
  if (quick.kind == Kind::undecided) return;
  std::string text;
  const JsonMember full = parsed_member(document, text);
  EXPECT_EQ(static_cast<int>(quick.kind), static_cast<int>(full.kind)) << document;
  EXPECT_EQ(quick.text(), full.text()) << document;
}

TEST(JsonMember, FindsTheMemberOrSaysWhyNot) {
  const struct {
    std::string document;
    Kind kind;
    std::string text;  // with its escapes undone
  } cases[] = {
      {R"({"full":"data:image/png;base64,iVBO"})", Kind::text, "data:image/png;base64,iVBO"},
      {" \r\n\t{ \"a\" : [1, -2.5e3, {\"full\": 0}], \"b\":\"\\u00e9\\n\", \"full\" : \"x\" } \n",
       Kind::text, "x"},
      {R"({"full":"first","full":"last"})", Kind::text, "last"},  // the last one counts
      {R"({"full":"first","full":7})", Kind::not_text, ""},
      {R"({"full":"","fullness":null})", Kind::text, ""},
      {R"({"picture":"x","café":true})", Kind::missing, ""},
      {R"({})", Kind::missing, ""},
      {R"({"full":{"full":"x"}})", Kind::not_text, ""},
      {R"([{"full":"x"}])", Kind::not_object, ""},
      {R"("full")", Kind::not_object, ""},
      {"-0.5e-7", Kind::not_object, ""},
      {"123456789012345678901234567890", Kind::not_object, ""},  // read as a double
      // Left to the full parser: not JSON, or not settled here.
      {"", Kind::undecided, ""},
      {R"({"full":"x",})", Kind::undecided, ""},
      {R"({"full":"x"} {})", Kind::undecided, ""},
      {R"({"full":"x")", Kind::undecided, ""},
      {R"({'full':"x"})", Kind::undecided, ""},
      {R"({"full":"a\"\\\/\b\f\n\r\t|\u00e9\u20AC\ud83d\ude00\u0000"})", Kind::text,
       std::string("a\"\\/\b\f\n\r\t|\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\0", 20)},
      {"{\"full\":\"caf\xC3\xA9\"}", Kind::text, "caf\xC3\xA9"},
      {R"({"f\u0075ll":"x"})", Kind::undecided, ""},  // an escape in a key
      {"\xEF\xBB\xBF{\"full\":\"x\"}", Kind::undecided, ""},
      {"{\"full\":\"x\",\"n\":1e400}", Kind::undecided, ""},
      {"{\"full\":\"x\",\"n\":01}", Kind::undecided, ""},
      {"{\"full\":\"x\",\"n\":\"\\ud800\"}", Kind::undecided, ""},
      {"{\"full\":\"x\",\"n\":\"\xED\xA0\x80\"}", Kind::undecided, ""},  // a surrogate in UTF-8
      {"{\"full\":\"x\",\"n\":\"\xC0\xAF\"}", Kind::undecided, ""},      // an overlong form
      {"{\"full\":\"a\tb\"}", Kind::undecided, ""},
      {"{\"full\":\"x\",\"n\":tru}", Kind::undecided, ""},
      {std::string(300, '[') + std::string(300, ']'), Kind::undecided, ""},  // too deep
  };
  for (const auto& c : cases) {
    const JsonMember member = scan_json_member(c.document, "full");
    EXPECT_EQ(static_cast<int>(member.kind), static_cast<int>(c.kind)) << c.document;
    EXPECT_EQ(member.text(), c.text) << c.document;
    expect_agreement(c.document);
  }
}

// Every damaged copy of an answer the quick read settles, the full parse settles alike.
TEST(JsonMember, AgreesWithTheFullParseOnDamagedAnswers) {
  const std::string answer =
      "{\"at\":[1,-0.25,2e5,true,false,null],\"full\":\"data:image/png;base64,iVB\\/\\u00e9Rw0=\","
      "\"how\":{\"note\":\"caf\xC3\xA9 \\\"\\u00e9\\ud83d\\ude00\\/\"},\"n\":12345678901234567890}";
  expect_agreement(answer);
  const std::string bytes = "{}[]\":,\\ 0-9.eE+atfnu\x80\xC3\xED\xF4\x01";
  std::mt19937 random(111);
  for (int round = 0; round < 20000; ++round) {
    std::string damaged = answer;
    const int changes = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < changes; ++i) {
      const std::size_t at = random() % damaged.size();
      const char byte = bytes[random() % bytes.size()];
      switch (random() % 3) {
        case 0:
          damaged[at] = byte;
          break;
        case 1:
          damaged.insert(at, 1, byte);
          break;
        default:
          damaged.erase(at, 1);
          break;
      }
    }
    expect_agreement(damaged);
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace velmor
