/*
 * Checks the two translations between the program's form and the wire: tag names into CIP path
 * bytes, and LogixValue to and from a type code followed by little-endian data. The expected bytes
 * are written out by hand, so an error made alike in encoding and decoding would still show. No
 * controller or connection takes part. Refused input is mostly checked by its exact error text,
 * because the message is part of what these functions promise.
 */
#include "comms_enip/logix_value.hpp"

#include <gtest/gtest.h>

#include <string>

#include "comms_enip/enip_support.hpp"

namespace velmor::enip {
namespace {

using test_support::bytes;

// A name segment is 0x91, the length, the characters, and a zero if the length is odd. The pad is
// not counted: "Results" has length 7 and takes 8 bytes after it, while "Line" needs no pad. Each
// part between dots gets its own segment.
TEST(LogixTagPath, SegmentsOfNames) {
  struct Case {
    std::string name;
    std::string path;
  };
  // An index takes the smallest form that holds it: 0x28 with one byte up to 255, 0x29 with a pad
  // and two bytes up to 65535, and 0x2A with a pad and four bytes above that. 70000 is 0x00011170,
  // sent as 70 11 01 00.
  const Case cases[] = {
      {"Results[3]", bytes({0x91, 7, 'R', 'e', 's', 'u', 'l', 't', 's', 0, 0x28, 3})},
      {"Line.Speed", bytes({0x91, 4, 'L', 'i', 'n', 'e', 0x91, 5, 'S', 'p', 'e', 'e', 'd', 0})},
      {"A[300]", bytes({0x91, 1, 'A', 0, 0x29, 0, 0x2C, 0x01})},
      {"A[70000]", bytes({0x91, 1, 'A', 0, 0x2A, 0, 0x70, 0x11, 0x01, 0x00})},
      {"A[+2]", bytes({0x91, 1, 'A', 0, 0x28, 2})},
      {"A[255]", bytes({0x91, 1, 'A', 0, 0x28, 0xFF})},
      {"A[256]", bytes({0x91, 1, 'A', 0, 0x29, 0, 0x00, 0x01})},
      {"A[4294967295]", bytes({0x91, 1, 'A', 0, 0x2A, 0, 0xFF, 0xFF, 0xFF, 0xFF})},
      {"Program:Main.Counts[2]",
       bytes({0x91, 12,  'P',  'r', 'o', 'g', 'r', 'a', 'm', ':', 'M',  'a',
              'i',  'n', 0x91, 6,   'C', 'o', 'u', 'n', 't', 's', 0x28, 2})},
  };
  for (const Case& c : cases) {
    Result<std::string> path = logix_tag_path(c.name);
    ASSERT_TRUE(path) << c.name << ": " << path.error().text();
    EXPECT_EQ(*path, c.path) << c.name;
  }
}

TEST(LogixTagPath, RefusedNames) {
  // An index is plain decimal digits with an optional plus sign, directly inside the brackets, and
  // nothing may follow the closing one. 4294967296 is one more than 32 bits can hold.
  for (const char* name :
       {"A[]", "A[-1]", "A[1,2]", "A[x]", "A[3", "A[ 3]", "A[+]", "A[4294967296]", "A[1]x"}) {
    Result<std::string> path = logix_tag_path(name);
    ASSERT_FALSE(path) << name;
    EXPECT_EQ(path.error().text(),
              "'" + std::string(name) + "': an element is written [n], such as Results[3]");
  }
  // "[3]" belongs here and not with the bad indexes: its index is well formed, but there is no
  // name before it.
  for (const char* name : {"A..B", ".A", "A.", "", "[3]"}) {
    Result<std::string> path = logix_tag_path(name);
    ASSERT_FALSE(path) << name;
    EXPECT_EQ(path.error().text(), "'" + std::string(name) +
                                       "' is not a tag name: every part between dots needs a name");
  }
  // A segment stores its name length in one byte, so 255 characters is the most a part can have.
  EXPECT_TRUE(logix_tag_path(std::string(255, 'a')));
  EXPECT_FALSE(logix_tag_path(std::string(256, 'a')));
}

TEST(LogixCodec, ValueBytesBothWays) {
  struct Case {
    LogixValue value;
    std::string bytes;
  };
  // Integers are two's complement in the width of their type: -300 in 16 bits is 65236, or 0xFED4,
  // sent as D4 FE. The unsigned kinds are tested at or near their largest values, where reading
  // them as signed would give a negative number.
  const Case cases[] = {
      {LogixValue::boolean(true), bytes({0xC1, 0, 0xFF})},
      {LogixValue::boolean(false), bytes({0xC1, 0, 0x00})},
      {LogixValue::of_integer(LogixKind::Sint, -2), bytes({0xC2, 0, 0xFE})},
      {LogixValue::of_integer(LogixKind::Int, -300), bytes({0xC3, 0, 0xD4, 0xFE})},
      {LogixValue::of_integer(LogixKind::Dint, 7), bytes({0xC4, 0, 7, 0, 0, 0})},
      {LogixValue::of_integer(LogixKind::Lint, -1),
       bytes({0xC5, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
      {LogixValue::of_integer(LogixKind::Usint, 200), bytes({0xC6, 0, 200})},
      {LogixValue::of_integer(LogixKind::Uint, 65535), bytes({0xC7, 0, 0xFF, 0xFF})},
      {LogixValue::of_integer(LogixKind::Udint, 4294967295LL),
       bytes({0xC8, 0, 0xFF, 0xFF, 0xFF, 0xFF})},
      {LogixValue::real32(1.5F), bytes({0xCA, 0, 0, 0, 0xC0, 0x3F})},
      {LogixValue::lreal(0.1), bytes({0xCB, 0, 0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F})},
      {LogixValue::array({LogixValue::of_integer(LogixKind::Dint, 1),
                          LogixValue::of_integer(LogixKind::Dint, -1)}),
       bytes({0xC4, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(logix_value_bytes(c.value), c.bytes) << LogixType::name(c.value);
    // An array's bytes are one type code and then the values, with no count, so they cannot be
    // told from a single DINT with extra bytes after it. logix_decode_list takes the count as an
    // argument for this reason.
    if (c.value.kind == LogixKind::Array) continue;
    Result<LogixValue> back = logix_decode_value(c.bytes);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, c.value) << LogixType::name(c.value);
  }
  // Any non-zero byte is true.
  EXPECT_EQ(*logix_decode_value(bytes({0xC1, 0, 0x01})), LogixValue::boolean(true));
}

// Builds a STRING reply whose length field need not match the text, so tests can send lengths that
// are too big, negative or cut short.
std::string string_reply(std::int32_t length, std::string_view text) {
  std::string out = bytes({0xA0, 0x02, 0xCE, 0x0F});
  // The shifts work on the unsigned form, so -5 becomes FB FF FF FF, low byte first.
  const auto n = static_cast<std::uint32_t>(length);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  out.append(text);
  return out;
}

TEST(LogixCodec, Strings) {
  const std::string written = logix_value_bytes(LogixValue::string(std::string(82, 'x')));
  // The marker, the handle, the length, then 82 characters and 2 bytes of padding: 92 bytes in
  // all.
  EXPECT_EQ(written.size(), 2U + 2 + 4 + 84);
  EXPECT_EQ(written.substr(4, 4), bytes({82, 0, 0, 0}));
  EXPECT_EQ(written.substr(8 + 82), bytes({0, 0}));

  const std::string hundred(100, 'y');
  // A length above the capacity is cut to 82, even though 100 characters are present. A negative
  // length gives an empty text.
  EXPECT_EQ(logix_decode_value(string_reply(100, hundred))->text, std::string(82, 'y'));
  EXPECT_EQ(logix_decode_value(string_reply(-5, hundred))->text, "");
  // 0xFF is not valid UTF-8 and becomes U+FFFD, which takes three bytes, so 3 bytes received make
  // a text of 5. The literal is split because the "b" would otherwise be read as another hex digit
  // of \xBD.
  EXPECT_EQ(logix_decode_value(string_reply(3, bytes({'a', 0xFF, 'b'})))->text,
            "a\xEF\xBF\xBD"
            "b");
  // 10 is within the capacity but 3 bytes follow, so this is an error and not a shortened text.
  Result<LogixValue> cut = logix_decode_value(string_reply(10, "abc"));
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().text(), "the controller's answer is shorter than its type says");
}

TEST(LogixCodec, TypesNoFieldCarries) {
  // The type code is kept and the eight value bytes are dropped, which is enough to name the type
  // in a message.
  const LogixValue ulint = *logix_decode_value(bytes({0xC9, 0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(ulint, LogixValue::other(0x00C9, false, 0));
  EXPECT_EQ(LogixType::name(ulint), "type 0x00C9");
  const LogixValue udt = *logix_decode_value(bytes({0xA0, 0x02, 0x34, 0x12, 9, 9}));
  EXPECT_EQ(LogixType::name(udt), "a structure (handle 0x1234)");
  // Encoding gives back the marker and the handle; the two data bytes were not kept.
  EXPECT_EQ(logix_value_bytes(udt), bytes({0xA0, 0x02, 0x34, 0x12}));
  EXPECT_EQ(LogixType::name(LogixValue::array({})), "an empty array");
  EXPECT_EQ(LogixType::name(LogixValue::array(std::vector<LogixValue>(3, LogixValue::real32(0)))),
            "REAL[3]");
  // Cut inside the type code, inside a DINT's four bytes, and before a structure's handle.
  for (const std::string& bad : {bytes({0xC4}), bytes({0xC4, 0, 1, 2, 3}), bytes({0xA0, 0x02})}) {
    EXPECT_FALSE(logix_decode_value(bad));
  }
}

TEST(LogixCodec, Lists) {
  // 36 bytes hold nine DINTs, and ten need 40. The list is refused whole, not returned with nine
  // elements.
  std::string ten = bytes({0xC4, 0});
  ten.append(36, '\0');
  Result<std::vector<LogixValue>> short_list = logix_decode_list(ten, 10);
  ASSERT_FALSE(short_list);
  EXPECT_EQ(short_list.error().text(), "the controller sent 36 bytes for 10 elements of DINT");
  // Now 41 bytes, one more than ten DINTs take.
  ten.append(5, '\0');  // extra bytes are ignored
  EXPECT_EQ(logix_decode_list(ten, 10)->size(), 10U);

  EXPECT_EQ(logix_decode_list(bytes({0xC4}), 1).error().text(),
            "the controller's answer has no type");
  // A STRING decodes as a single value but is refused as a list element, as is any structure.
  EXPECT_EQ(logix_decode_list(bytes({0xA0, 0x02, 0xCE, 0x0F}), 1).error().text(),
            "the controller holds 0x2A0 there, and a list is of numbers");
  EXPECT_EQ(logix_decode_list(bytes({0xC9, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 1).error().text(),
            "the controller holds 0x0C9 there, and a list is of numbers");
  const std::vector<LogixValue> reals = *logix_decode_list(bytes({0xCA, 0, 0, 0, 0xC0, 0x3F}), 1);
  EXPECT_EQ(reals, std::vector<LogixValue>{LogixValue::real32(1.5F)});
}

// Bit 0x8000 marks a structure, and the low 12 bits are the type code or handle. So 0x70C3 is INT
// once its upper bits are masked off, and 0x0FCE, without the structure bit, is not a STRING.
// Unknown codes print as three hex digits.
TEST(LogixTypeNames, SymbolTypeWords) {
  struct Case {
    std::uint16_t word;
    const char* name;
  };
  const Case cases[] = {{0x00C1, "BOOL"},  {0x20C4, "DINT"},   {0x00CB, "LREAL"},
                        {0x00C9, "0x0C9"}, {0x8FCE, "STRING"}, {0x8123, "structure"},
                        {0x0FCE, "0xFCE"}, {0x70C3, "INT"},    {0x0000, "0x000"}};
  for (const Case& c : cases) EXPECT_EQ(logix_type_code_name(c.word), c.name) << c.word;
}

}  // namespace
}  // namespace velmor::enip
