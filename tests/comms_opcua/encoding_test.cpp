// The OPC UA binary codec, node-id texts and status names, against byte strings written out by
// hand from the encoding rules.
#include <gtest/gtest.h>

#include "base/unicode.hpp"
#include "comms_opcua/encoding.hpp"
#include "comms_opcua/status.hpp"

namespace velmor::opcua {
namespace {

// Gives uppercase pairs with one space between them, the form the expected strings below use. The
// cast to an unsigned byte comes before the shift because plain char may be signed: 0xCD would
// otherwise shift as a negative number and index outside kDigits. With it, 0xCD picks digits 12
// and 13, "CD".
std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[static_cast<std::uint8_t>(c) >> 4U];
    out += kDigits[static_cast<std::uint8_t>(c) & 0xFU];
  }
  return out;
}

// Takes ints so that values above 0x7F can stand in a braced list without a narrowing error; the
// cast keeps the low eight bits. Zero bytes survive, since the string grows by push_back and not
// from a C string.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (const int v : values) out.push_back(static_cast<char>(v));
  return out;
}

std::string failure_text(const Error& error) {
  return error.text();
}

// The form follows from the size of both numbers. Id 85 in namespace 0 fits the two-byte form; 461
// is 0x01CD, too big for one byte, so form 01 carries it as CD 01, low byte first. Namespace 256
// does not fit form 01's single namespace byte, and 70000 does not fit its 16-bit id, so both move
// to form 02.
TEST(OpcuaEncoding, NodeIdsTakeTheirSmallestForm) {
  const struct {
    NodeId id;
    std::string expected;
  } cases[] = {
      {NodeId::numeric(0, 85), "00 55"},
      {NodeId::numeric(0, 461), "01 00 CD 01"},
      {NodeId::numeric(0, 446), "01 00 BE 01"},
      {NodeId::numeric(1, 1), "01 01 01 00"},
      {NodeId::numeric(256, 1), "02 00 01 01 00 00 00"},
      {NodeId::numeric(0, 70000), "02 00 00 70 11 01 00"},
      {NodeId::string(4, ""), "03 04 00 00 00 00 00"},
      {NodeId::string(2, "ab"), "03 02 00 02 00 00 00 61 62"},
  };
  for (const auto& c : cases) {
    Buffer out;
    encode_node_id(out, c.id);
    EXPECT_EQ(hex(out), c.expected) << format_node_id(c.id);
    OpcuaReader reader(out);
    EXPECT_EQ(read_node_id(reader).value(), c.id);
  }
  // A null String identifier reads as an empty one; encodings above 5 do not exist.
  const std::string null_text_wire = bytes({0x03, 0x04, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});
  // The length FF FF FF FF is -1 as a signed number, which marks a null string; namespace 4 is
  // still kept.
  OpcuaReader null_text(null_text_wire);
  EXPECT_EQ(read_node_id(null_text).value(), NodeId::string(4, ""));
  const std::string six_wire = bytes({0x06, 0x00});
  OpcuaReader six(six_wire);
  EXPECT_EQ(failure_text(read_node_id(six).error()),
            "a NodeId with encoding 6, which OPC UA does not have");
  // An expanded id's namespace URI and server index are read past.
  const std::string expanded_wire = bytes(
      {0xC0 | 0x01, 0x02, 0x10, 0x00, 0x01, 0x00, 0x00, 0x00, 0x61, 0x07, 0x00, 0x00, 0x00, 0x99});
  // The top bits of 0xC1 announce a namespace URI (0x80) and a server index (0x40), and the low
  // bits choose form 01: namespace 2, id 0x0010. After those come the one-character URI "a" and
  // the index 7. The last byte, 0x99, belongs to nothing, so one byte left over shows that both
  // extras were skipped exactly.
  OpcuaReader expanded(expanded_wire);
  EXPECT_EQ(read_expanded_node_id(expanded).value(), NodeId::numeric(2, 16));
  EXPECT_EQ(expanded.remaining(), 1U);
}

TEST(OpcuaEncoding, VariantsEncodeAndDecode) {
  // Encodes as 84, the array bit 0x80 plus type 4, then the count 3 and the bare elements: the
  // type is written once, not per element. -2 becomes FE FF.
  const Variant int16s = Variant::array(
      {Variant::of(std::int16_t{1}), Variant::of(std::int16_t{-2}), Variant::of(std::int16_t{3})});
  const struct {
    Variant value;
    std::string expected;
    std::string name;
  } cases[] = {
      {Variant{}, "00", "nothing"},
      {Variant::of(true), "01 01", "Boolean"},
      {Variant::of(std::int32_t{-2}), "06 FE FF FF FF", "Int32"},
      {Variant::of(2.5), "0B 00 00 00 00 00 00 04 40", "Double"},
      {Variant::string(std::nullopt), "0C FF FF FF FF", "String"},
      {Variant::string(""), "0C 00 00 00 00", "String"},
      {Variant::of(NodeId::numeric(0, 12)), "11 00 0C", "NodeId"},
      {int16s, "84 03 00 00 00 01 00 FE FF 03 00", "Int16[3]"},
      {Variant::array({}), "80 00 00 00 00", "an empty array"},
  };
  // Checks each value in both directions. Nothing may remain after decoding, which catches a
  // reader that returns the right value but stops short.
  for (const auto& c : cases) {
    Buffer out;
    encode_variant(out, c.value);
    EXPECT_EQ(hex(out), c.expected) << c.name;
    EXPECT_EQ(OpcuaType::name(c.value), c.name);
    OpcuaReader reader(out);
    EXPECT_EQ(read_variant(reader).value(), c.value) << c.name;
    EXPECT_EQ(reader.remaining(), 0U);
  }
  // An array whose first element is an empty array names no element type; nested arrays are
  // named inside out.
  Buffer nested;
  // The inner array offers no scalar type to put in the low bits, so the first byte is the array
  // bit alone.
  encode_variant(nested, Variant::array({Variant::array({})}));
  EXPECT_EQ(hex(nested).substr(0, 2), "80");
  // The inner length comes first: two arrays of three Int16 each give [3] and then [2].
  EXPECT_EQ(OpcuaType::name(Variant::array({int16s, int16s})), "Int16[3][2]");
  EXPECT_EQ(OpcuaType::name(Variant::other(13)), "built-in type 13");
}

TEST(OpcuaEncoding, UnusualVariantsOnTheWire) {
  const struct {
    std::string wire;
    Variant expected;
    std::size_t left;
  } cases[] = {
      // The dimensions bit on a scalar is ignored.
      {bytes({0x4B, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}), Variant::of(1.0), 0},
      // A null array is an empty one.
      {bytes({0x86, 0xFF, 0xFF, 0xFF, 0xFF}), Variant::array({}), 0},
      // Two dimensions: the elements are dropped and only the type is kept.
      {bytes({0xC6, 6, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0,
              5,    0, 0, 0, 6, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0}),
       Variant::other(6), 0},
      // A DateTime is not decoded, and its eight bytes stay unread.
      {bytes({0x0D, 1, 2, 3, 4, 5, 6, 7, 8}), Variant::other(13), 8},
      // Invalid UTF-8 becomes U+FFFD.
      {bytes({0x0C, 3, 0, 0, 0, 'a', 0xFF, 'b'}),
       Variant::string("a\xEF\xBF\xBD"
                       "b"),
       0},
  };
  for (const auto& c : cases) {
    OpcuaReader reader(c.wire);
    // For the two-dimensional row, 0xC6 is the array bit, the dimensions bit and type 6. Six Int32
    // elements follow, then the dimension count 2 and the sizes 2 and 3; all of it must be
    // consumed although the values are dropped, or whatever follows in a message would be read
    // from the wrong place.
    EXPECT_EQ(read_variant(reader).value(), c.expected) << hex(c.wire);
    EXPECT_EQ(reader.remaining(), c.left) << hex(c.wire);
  }
  EXPECT_EQ(OpcuaType::name(Variant::other(6)), "built-in type 6");

  // Counts past the limit fail before any element is read; short bodies say what is missing.
  const std::string huge_wire = bytes({0x86, 0x41, 0x42, 0x0F, 0x00});
  // The count bytes are 0x000F4241, or 1000001, and no element follows. A reader that began on the
  // elements first would report a message ending early instead.
  OpcuaReader huge(huge_wire);
  EXPECT_EQ(failure_text(read_variant(huge).error()),
            "an array of 1000001 elements; the message is not what it claims");
  const std::string short_int_wire = bytes({0x06, 0x01});
  // An Int32 needs four bytes and one is there, hence 3 missing.
  OpcuaReader short_int(short_int_wire);
  EXPECT_EQ(failure_text(read_variant(short_int).error()),
            "the message ends 3 bytes early; is this an OPC UA server?");
}

TEST(OpcuaEncoding, DataValuesAndDiagnostics) {
  // Mask 0x02 announces a status and no value; the status is stored low byte first, so 00 00 34 80
  // reads as 0x80340000.
  const std::string status_only_wire = bytes({0x02, 0x00, 0x00, 0x34, 0x80});
  OpcuaReader status_only(status_only_wire);
  const DataValue bad = read_data_value(status_only).value();
  EXPECT_FALSE(bad.value);
  EXPECT_EQ(bad.status, kBadNodeIdUnknown);
  const std::string empty_wire = bytes({0x00});
  // With an empty mask the status falls back to 0, which means Good.
  OpcuaReader empty(empty_wire);
  const DataValue nothing = read_data_value(empty).value();
  EXPECT_FALSE(nothing.value);
  EXPECT_EQ(nothing.status, 0U);
  // Value, both time stamps and both picosecond counts.
  const std::string full_wire =
      bytes({0x3D, 0x01, 0x01, 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9, 0x77});
  // Mask 0x3D sets the value bit, two time stamp bits and two picosecond bits, but not the status
  // bit. After the two-byte Boolean come 8 + 8 + 2 + 2 bytes to skip, leaving the trailing 0x77.
  OpcuaReader full(full_wire);
  EXPECT_EQ(read_data_value(full).value().value, Variant::of(true));
  EXPECT_EQ(full.remaining(), 1U);

  // Inner diagnostic infos nested three deep, each with a symbolic id, an additional text and
  // an inner status, are skipped to the last byte.
  std::string diagnostics;
  // Bit 0x40 says that an inner info follows, so the first two levels use 0x71 and the last 0x31.
  // The inner info is the final field of its parent, which is why the levels can simply be
  // appended one after another, 15 bytes each.
  for (int level = 0; level < 3; ++level) {
    diagnostics += bytes({level < 2 ? 0x71 : 0x31, 1, 0, 0, 0, 2, 0, 0, 0, 'h', 'i', 9, 9, 9, 9});
  }
  diagnostics += "!";
  OpcuaReader reader(diagnostics);
  ASSERT_TRUE(skip_diagnostic_info(reader).ok());
  EXPECT_EQ(reader.rest(), "!");
}

// Blanks around the text are trimmed and a missing namespace means 0. Just the first semicolon
// separates the namespace, so `a;b=c` stays whole as a name.
TEST(OpcuaEncoding, NodeIdTexts) {
  const struct {
    std::string text;
    std::optional<NodeId> parsed;
    std::string failure;
  } cases[] = {
      {"  ns=4;s=GVL_Vision.stRequest ", NodeId::string(4, "GVL_Vision.stRequest"), ""},
      {"i=0085", NodeId::numeric(0, 85), ""},
      {"ns=+2;i=1001", NodeId::numeric(2, 1001), ""},
      {"s=", NodeId::string(0, ""), ""},
      {"ns=1;s=a;b=c", NodeId::string(1, "a;b=c"), ""},
      {"ns=;i=1", std::nullopt,
       "'ns=;i=1': the namespace is a number: cannot parse integer from empty string"},
      {"ns=70000;i=1", std::nullopt,
       "'ns=70000;i=1': the namespace is a number: number too large to fit in target type"},
      {"ns=+;i=1", std::nullopt,
       "'ns=+;i=1': the namespace is a number: invalid digit found in string"},
      {"ns=4s=x", std::nullopt, "'ns=4s=x': `ns=` is followed by `;`"},
      {"i=x1", std::nullopt, "'i=x1': `i=` is a number: invalid digit found in string"},
      {"ns=4;", std::nullopt, "not"},
      {"ns=4;s", std::nullopt, "not"},
      {"GVL.x", std::nullopt, "not"},
      {"g=00112233445566778899aabbccddeeff", std::nullopt, "not"},
  };
  for (const auto& c : cases) {
    Result<NodeId> parsed = parse_node_id(c.text);
    if (c.parsed) {
      ASSERT_TRUE(parsed.ok()) << c.text;
      EXPECT_EQ(*parsed, *c.parsed);
      continue;
    }
    ASSERT_FALSE(parsed.ok()) << c.text;
    // "not" in the table stands for the general message, which quotes the trimmed text.
    if (c.failure == "not") {
      EXPECT_EQ(failure_text(parsed.error()),
                "'" + trim(c.text) +
                    "' is not an OPC UA node id. Write it as the server shows it: "
                    "`ns=4;s=GVL_Vision.stRequest` for a named node, `ns=2;i=1001` for a "
                    "numbered one.");
    } else {
      EXPECT_EQ(failure_text(parsed.error()), c.failure);
    }
  }
  // Formatting prints the 16 bytes in stored order without dashes. The parser refuses this form,
  // as the last row of the table shows, so such an id does not survive a round trip through text.
  NodeId guid{3, NodeId::Kind::Guid, 0,
              bytes({0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC,
                     0xDD, 0xEE, 0xFF})};
  EXPECT_EQ(format_node_id(guid), "ns=3;g=00112233445566778899aabbccddeeff");
  EXPECT_EQ(format_node_id(NodeId{0, NodeId::Kind::Opaque, 0, ""}), "b=");
  EXPECT_EQ(format_node_id(NodeId::numeric(0, 85)), "i=85");
  EXPECT_EQ(format_node_id(NodeId::string(4, "GVL.x")), "ns=4;s=GVL.x");
}

TEST(OpcuaStatus, NamesAndTheFallback) {
  // A name is looked up by the upper 16 bits, so 0x80341234 reads as 0x80340000 does. The fallback
  // prints the whole code with eight digits, low half included.
  const std::pair<std::uint32_t, std::string> cases[] = {
      {0x80340000, "BadNodeIdUnknown"},   {0x80341234, "BadNodeIdUnknown"},
      {0x800A00FF, "BadTimeout"},         {0x80740000, "BadTypeMismatch"},
      {0x80010000, "BadUnexpectedError"}, {0x80560000, "BadTooManySessions"},
      {0x80030000, "status 0x80030000"},  {0x00000000, "status 0x00000000"},
      {0x40000000, "status 0x40000000"},  {0x0000ABCD, "status 0x0000ABCD"},
  };
  for (const auto& [code, name] : cases) EXPECT_EQ(status_name(code), name);
}

}  // namespace
}  // namespace velmor::opcua
