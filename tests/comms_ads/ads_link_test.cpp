// The `ads` link against the simulated ADS device (and, for short answers, a scripted PLC).
#include <gtest/gtest.h>

#include "comms/ads_link.hpp"
#include "comms/open_link.hpp"
#include "comms_ads/fake.hpp"
#include "responder.hpp"

namespace velmor::comms {
namespace {

using ads::Bytes;

// The symbols the simulated PLC publishes. Their order matters: tests read stored bytes by handle,
// which is 100 plus the position, so `MAIN.nCount` at position 3 has handle 103, and one test
// looks at entry 8. Their number appears as 12 in the expected texts. The second array has a space
// after ARRAY and starts at 0, so both spellings of an array type are covered.
const std::vector<ads::FakeAdsPoint> kPoints = {
    {"MAIN.Trigger", "BOOL"},
    {"MAIN.Busy", "BOOL"},
    {"MAIN.Done", "BOOL"},
    {"MAIN.nCount", "DINT"},
    {"MAIN.fX", "REAL"},
    {"MAIN.nBig", "ULINT"},
    {"MAIN.sText", "STRING(20)"},
    {"MAIN.afX", "ARRAY[1..10] OF REAL"},
    {"MAIN.afY", "ARRAY [0..23] OF LREAL"},
    {"MAIN.nByte", "BYTE"},
    {"MAIN.stPart", "ST_Part"},
    {"MAIN.abFlags", "ARRAY[1..4] OF BOOL"},
};

// Each call starts a separate device on a port the system picks, so no test sees values written by
// another. The last argument is the first handle, on which the tests that read stored bytes
// depend.
ads::FakeAdsDevice start(bool running = true,
                         const std::vector<ads::FakeAdsPoint>& points = kPoints) {
  return ads::start_fake_ads_device("127.0.0.1:0", points, running, 100).value();
}

// The port differs for each device and so has to be passed in. The time-out is a parameter because
// one test needs zero.
LinkProfile profile(std::uint16_t port, std::int64_t timeout_ms = 2000) {
  LinkProfile link;
  link.name = "plc";
  link.protocol = "ads";
  link.settings.add("host", toml::Value::string("127.0.0.1"));
  link.settings.add("tcp_port", toml::Value::integer(port));
  link.settings.add("net_id", toml::Value::string("127.0.0.1.1.1"));
  link.settings.add("source_net_id", toml::Value::string("10.1.2.3.1.1"));
  link.settings.add("timeout_ms", toml::Value::integer(timeout_ms));
  return link;
}

// Keeps the concrete AdsLink type, whose symbol lookup and suggestions the tests call. The EXPECT
// puts the reason for a failed open in the log before the value is taken.
std::unique_ptr<AdsLink> open(const ads::FakeAdsDevice& device) {
  Result<std::unique_ptr<AdsLink>> link = open_ads_link(profile(device.port()));
  EXPECT_TRUE(link.ok()) << (link.ok() ? "" : link.error().text());
  return std::move(link).value();
}

FieldType list_of(FieldType element, int length) {
  return FieldType::list_of(element, length).value();
}

TEST(AdsLink, OpensOnlyAPlcInRun) {
  ads::FakeAdsDevice running = start();
  Result<std::unique_ptr<Link>> link = open_link(profile(running.port()));
  ASSERT_TRUE(link.ok()) << link.error().text();
  // The 12 is the size of kPoints. Describing an open link and probing a profile must give the
  // same sentence.
  EXPECT_EQ((*link)->describe(), "the PLC at 127.0.0.1 is in Run and publishes 12 symbols");
  EXPECT_EQ(probe_link(profile(running.port())).value(),
            "the PLC at 127.0.0.1 is in Run and publishes 12 symbols");

  // The device still answers but reports Stop, so this is a refusal by the link and not a failed
  // connection.
  ads::FakeAdsDevice stopped = start(false);
  EXPECT_EQ(open_link(profile(stopped.port())).error().text(),
            "the PLC at 127.0.0.1 is in state Stop, not Run. A handshake with a stopped PLC "
            "would wait for a trigger nothing will raise.");

  // A zero time-out is taken by the settings and refused by the connection.
  EXPECT_EQ(open_link(profile(running.port(), 0)).error().text(),
            "no PLC answered at 127.0.0.1:" + std::to_string(running.port()) +
                " (cannot set a 0 duration timeout): check its address and port");
  LinkProfile missing = profile(running.port());
  missing.settings = toml::Table();
  // The first 44 characters are exactly the expected text, so the rest of the message may change
  // without failing this test.
  EXPECT_EQ(open_link(missing).error().message().substr(0, 44),
            "link 'plc' speaks ADS, which needs the PLC's");
}

TEST(AdsLink, FieldsMatchTheDeclarations) {
  ads::FakeAdsDevice device = start();
  std::unique_ptr<AdsLink> link = open(device);
  struct Case {
    const char* name;
    FieldType type;
    const char* expected;  // "" when it matches
  };
  // Held outside the table because the cases store plain char pointers; the string has to live as
  // long as they do.
  const std::string real_list =
      "'MAIN.afX' is ARRAY[1..10] OF REAL in the PLC, and the field is a list of 24 real. Declare "
      "it ARRAY[1..24] OF REAL or LREAL there, or change the field's `length` or type.";
  // A field matches by kind and not by width: an int accepts ULINT, a verdict accepts DINT, and a
  // list of real accepts LREAL elements. Lists must also agree in length, counted from the bounds,
  // so [0..23] matches 24. Names are found whatever their case. For a mismatch, the message
  // proposes a declaration built from the field, with its own length in the bounds.
  const std::vector<Case> cases = {
      {"main.TRIGGER", FieldType::boolean(), ""},
      {"MAIN.nCount", FieldType::verdict(), ""},
      {"MAIN.nBig", FieldType::integer(), ""},
      {"MAIN.sText", FieldType::string(), ""},
      {"MAIN.afX", list_of(FieldType::real(), 10), ""},
      {"MAIN.afY", list_of(FieldType::real(), 24), ""},
      {"MAIN.fX", FieldType::integer(),
       "'MAIN.fX' is REAL in the PLC, and the field is int. Declare it INT or DINT there, or "
       "change the field's type."},
      {"MAIN.nBig", FieldType::real(),
       "'MAIN.nBig' is ULINT in the PLC, and the field is real. Declare it REAL or LREAL there, or "
       "change the field's type."},
      {"MAIN.nCount", FieldType::string(),
       "'MAIN.nCount' is DINT in the PLC, and the field is string. Declare it STRING(n) there, or "
       "change the field's type."},
      {"MAIN.Done", FieldType::verdict(),
       "'MAIN.Done' is BOOL in the PLC, and the field is verdict. Declare it INT (none 0, pass 1, "
       "warn 2, fail 3) there, or change the field's type."},
      {"MAIN.afX", list_of(FieldType::real(), 24), real_list.c_str()},
      {"MAIN.afX", list_of(FieldType::integer(), 10),
       "'MAIN.afX' is ARRAY[1..10] OF REAL in the PLC, and the field is a list of 10 int. Declare "
       "it ARRAY[1..10] OF INT or DINT there, or change the field's `length` or type."},
      {"MAIN.fX", list_of(FieldType::verdict(), 1),
       "'MAIN.fX' is REAL in the PLC, and the field is a list of 1 verdict. Declare it "
       "ARRAY[1..1] OF INT (none 0, pass 1, warn 2, fail 3) there, or change the field's `length` "
       "or type."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Status checked = link->check(c.name, c.type);
    EXPECT_EQ(checked.ok() ? "" : checked.error().text(), c.expected);
  }
  // A lookup in another case still returns the symbol as the PLC spells it.
  EXPECT_EQ(link->find_symbol("main.trigger")->symbol.name, "MAIN.Trigger");
}

TEST(AdsLink, UnknownNamesSuggestTheNearest) {
  ads::FakeAdsDevice device =
      start(true, {{"MAIN.Trigger", "BOOL"}, {"MAIN.Busy", "BOOL"}, {"MAIN.Done", "BOOL"}});
  std::unique_ptr<AdsLink> link = open(device);
  // The nearest name comes first, and the second argument limits how many are returned. Case is
  // ignored: `main.dome` is one letter away from `MAIN.Done`.
  EXPECT_EQ(link->suggest_symbols("MAIN.Trigr", 3),
            (std::vector<std::string>{"MAIN.Trigger", "MAIN.Busy", "MAIN.Done"}));
  EXPECT_EQ(link->suggest_symbols("main.dome", 1), (std::vector<std::string>{"MAIN.Done"}));
  const std::string expected =
      "the PLC has no symbol 'MAIN.Trigr'. Did you mean: MAIN.Trigger, MAIN.Busy, MAIN.Done?";
  // Checking a field and asking for a point's type must fail with the same text for an unknown
  // name.
  EXPECT_EQ(link->check("MAIN.Trigr", FieldType::boolean()).error().text(), expected);
  EXPECT_EQ(link->point_type("MAIN.Trigr").error().text(), expected);

  // With no symbols there is nothing to suggest, and the question is left out of the message.
  ads::FakeAdsDevice empty = start(true, {});
  EXPECT_EQ(open(empty)->check("MAIN.x", FieldType::boolean()).error().text(),
            "the PLC has no symbol 'MAIN.x'.");
}

TEST(AdsLink, ValuesTravelBothWays) {
  ads::FakeAdsDevice device = start();
  std::unique_ptr<AdsLink> link = open(device);
  std::vector<LinkValue> reals;
  for (int i = 0; i < 24; ++i) reals.push_back(LinkValue::real(i * 0.5));
  struct Case {
    const char* name;
    LinkValue value;
    FieldType type;
  };
  // The REAL value is 1.5 because a 32-bit float holds it exactly; 0.1 would come back changed. A
  // ULINT takes -1 as its 64 bits and gives -1 back. The second text is 19 bytes, the most this
  // STRING(20) takes, and being written last it is the one found in the device below.
  const std::vector<Case> cases = {
      {"MAIN.Trigger", LinkValue::boolean(true), FieldType::boolean()},
      {"MAIN.nCount", LinkValue::integer(-123456), FieldType::integer()},
      {"MAIN.nBig", LinkValue::integer(-1), FieldType::integer()},
      {"MAIN.nByte", LinkValue::integer(255), FieldType::integer()},
      {"MAIN.fX", LinkValue::real(1.5), FieldType::real()},
      {"MAIN.sText", LinkValue::str("part 7 ok"), FieldType::string()},
      {"MAIN.sText", LinkValue::str("nineteen bytes long"), FieldType::string()},
      {"MAIN.afY", LinkValue::list(reals), list_of(FieldType::real(), 24)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(link->write(c.name, c.value).ok());
    EXPECT_EQ(link->read(c.name, c.type).value(), c.value);
  }
  // The bytes on the PLC side: little-endian, a STRING padded with zeros to its length.
  EXPECT_EQ(device.value(103), (Bytes{0xC0, 0x1D, 0xFE, 0xFF}));
  // Nineteen characters over twenty zeros leave one zero at the end.
  Bytes text(20, 0);
  const std::string nineteen = "nineteen bytes long";
  std::copy(nineteen.begin(), nineteen.end(), text.begin());
  EXPECT_EQ(device.value(106), text);
}

TEST(AdsLink, ValuesThatDoNotFitAreRefusedBeforeWriting) {
  ads::FakeAdsDevice device = start();
  std::unique_ptr<AdsLink> link = open(device);
  // Each entry breaks a different limit: 300 is above a BYTE's 255, a real is no DINT, and the
  // first text is one byte too long. The second text has 19 characters but 20 bytes, as `é` takes
  // two, so the limit counts bytes. The list has 2 elements for an array of 10.
  const std::pair<const char*, LinkValue> refused[] = {
      {"MAIN.nByte", LinkValue::integer(300)},
      {"MAIN.nCount", LinkValue::real(1.5)},
      {"MAIN.sText", LinkValue::str("twenty bytes, no mor")},
      {"MAIN.sText", LinkValue::str("eighteen bytes ...\xC3\xA9")},
      {"MAIN.afX", LinkValue::list({LinkValue::real(1), LinkValue::integer(2)})},
  };
  std::vector<std::string> messages;
  // All the writes are tried before the events are examined, so the loop below covers every one of
  // them.
  for (const auto& [name, value] : refused)
    messages.push_back(link->write(name, value).error().text());
  EXPECT_EQ(messages,
            (std::vector<std::string>{
                "writing 300 to 'MAIN.nByte': 300 does not fit a BYTE",
                "'MAIN.nCount' is DINT in the PLC, and the field is real. Declare it "
                "REAL or LREAL there, or change the field's type.",
                "writing \"twenty bytes, no mor\" to 'MAIN.sText': 'twenty bytes, no mor' "
                "is 20 bytes, and the PLC's STRING(20) holds 19",
                "writing \"eighteen bytes ...\xC3\xA9\" to 'MAIN.sText': 'eighteen bytes "
                "...\xC3\xA9' is 20 bytes, and the PLC's STRING(20) holds 19",
                "'MAIN.afX' is ARRAY[1..10] OF REAL in the PLC, and the field is a list of "
                "2 real. Declare it ARRAY[1..2] OF REAL or LREAL there, or change the "
                "field's `length` or type.",
            }));
  // Nothing reached the PLC: not even a handle was asked for.
  while (std::optional<ads::FakeAdsEvent> event =
             device.next_event(std::chrono::milliseconds(100))) {
    // The loop ends once 100 ms pass without an event. Opening the link may have left events of
    // other kinds, so only these two are ruled out.
    EXPECT_NE(event->kind, ads::FakeAdsEvent::Kind::Write);
    EXPECT_NE(event->kind, ads::FakeAdsEvent::Kind::Resolve);
  }
}

TEST(AdsLink, EncodesOnlyValuesOfTheType) {
  using ads::AdsType;
  struct Case {
    const char* type;
    LinkValue value;
    std::string expected;  // the bytes in hex, or the failure
  };
  // Values are never converted between kinds: 2 is refused for a REAL and 1 for a BOOL. Integers
  // must fit the type's range, so -129 fails for a SINT, which ends at -128. A STRING(4) keeps its
  // last byte for the closing zero: `abc` becomes 61626300 and `abcd` is refused. The real 1.5 is
  // 3FC00000 in hex, sent with its lowest byte first.
  const std::vector<Case> cases = {
      {"DINT", LinkValue::real(1.5), "1.5 cannot be written to a DINT"},
      {"REAL", LinkValue::integer(2), "2 cannot be written to a REAL"},
      {"BOOL", LinkValue::integer(1), "1 cannot be written to a BOOL"},
      {"STRING(4)", LinkValue::boolean(true), "TRUE cannot be written to a STRING(4)"},
      {"BYTE", LinkValue::integer(300), "300 does not fit a BYTE"},
      {"SINT", LinkValue::integer(-129), "-129 does not fit a SINT"},
      {"UDINT", LinkValue::integer(-1), "-1 does not fit a DWORD"},
      {"WORD", LinkValue::integer(65535), "ffff"},
      {"LINT", LinkValue::integer(-2), "feffffffffffffff"},
      {"REAL", LinkValue::real(1.5), "0000c03f"},
      {"BOOL", LinkValue::boolean(true), "01"},
      {"STRING(4)", LinkValue::str("abc"), "61626300"},
      {"STRING(4)", LinkValue::str("abcd"), "'abcd' is 4 bytes, and the PLC's STRING(4) holds 3"},
      {"STRING(0)", LinkValue::str(""), ""},
      {"ST_Part", LinkValue::integer(1), "1 cannot be written to a ST_Part"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // The encoder needs only a type and a value, so no device is started here.
    Result<Bytes> bytes = AdsLink::encode_value(AdsType::parse(c.type), c.value);
    std::string got;
    if (!bytes.ok()) {
      got = bytes.error().text();
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      // Two digits for each byte, the high half first, so 0x3F gives `3f`.
      for (std::uint8_t b : *bytes) got += {kHex[b >> 4], kHex[b & 15]};
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST(AdsLink, DecodesThePlcBytes) {
  using ads::AdsType;
  struct Case {
    const char* type;
    Bytes bytes;
    std::string expected;  // the value's text, or the failure
  };
  // The type decides how equal bytes are read: FF FF is 65535 as a WORD and -1 as an INT. Eight FF
  // bytes give -1 even for a ULINT, matching what a write of -1 sends. A BOOL is true for the
  // nonzero byte 2. Text stops at the first zero, so the `c` after it is dropped, and so is a byte
  // past the declared length; a byte that is not valid UTF-8 becomes U+FFFD. Too few bytes are
  // refused with both counts.
  const std::vector<Case> cases = {
      {"SINT", {0xFF}, "-1"},
      {"USINT", {0xFF}, "255"},
      {"WORD", {0xFF, 0xFF}, "65535"},
      {"INT", {0xFF, 0xFF}, "-1"},
      {"UDINT", {0xFF, 0xFF, 0xFF, 0xFF}, "4294967295"},
      {"ULINT", Bytes(8, 0xFF), "-1"},
      {"BOOL", {2}, "TRUE"},
      {"REAL", {0, 0, 0xC0, 0x3F}, "1.5"},
      {"LREAL", {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}, "1.5"},
      {"STRING(4)", {'a', 'b', 0, 'c'}, "\"ab\""},
      {"STRING(3)",
       {'a', 0xFF, 'b', 'c'},
       "\"a\xEF\xBF\xBD"
       "b\""},
      {"DINT", {1, 2}, "the PLC sent 2 bytes for a DINT; it should be 4"},
      {"STRING(80)", Bytes(79, 'x'), "the PLC sent 79 bytes for a STRING(80); it should be 80"},
      {"ST_Part", Bytes(8, 0), "this client will not read the PLC type 'ST_Part'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Result<LinkValue> value = AdsLink::decode_value(AdsType::parse(c.type), c.bytes);
    EXPECT_EQ(value.ok() ? value->text() : value.error().text(), c.expected);
  }
}

TEST(AdsLink, ListsPointsAndTheirTypes) {
  ads::FakeAdsDevice device = start();
  std::unique_ptr<AdsLink> link = open(device);
  const std::vector<PointListing> points = link->list_points().value();
  ASSERT_EQ(points.size(), kPoints.size());
  // The listing passes on the PLC's own type text, including the space after ARRAY.
  EXPECT_EQ(points[8], (PointListing{"MAIN.afY", "ARRAY [0..23] OF LREAL"}));
  // The bounds 0 and 23 make 24 elements, and LREAL becomes the same field type as REAL.
  EXPECT_EQ(link->point_type("main.afy").value(), list_of(FieldType::real(), 24));
  EXPECT_EQ(link->point_type("MAIN.nByte").value(), FieldType::integer());
  EXPECT_EQ(link->point_type("MAIN.sText").value(), FieldType::string());
  EXPECT_EQ(link->point_type("MAIN.Busy").value(), FieldType::boolean());
  EXPECT_EQ(link->point_type("MAIN.stPart").error().text(),
            "'MAIN.stPart' is ST_Part in the PLC, which this client neither reads nor writes. Name "
            "one of its members.");
  // A single BOOL can be read, as MAIN.Busy shows, but an array of them has no field type here.
  EXPECT_EQ(link->point_type("MAIN.abFlags").error().text(),
            "'MAIN.abFlags' is ARRAY[1..4] OF BOOL in the PLC, which this client neither reads nor "
            "writes. Name one of its members.");
}

// A PLC whose answers to a value's Read are shorter than the value.
TEST(AdsLink, ShortReadsNameBothCounts) {
  using ads::test::PeerConnection;
  // The last number of an entry is the value's size in bytes: ten REALs of 4 bytes make 40, and a
  // DINT has 4. The peer's lambda refers to this table, so it is declared first and outlives the
  // peer.
  ads::Bytes table;
  ads::append_symbol_entry(table, {"MAIN.afX", "ARRAY[1..10] OF REAL", "", 0x4040, 0, 40});
  ads::append_symbol_entry(table, {"MAIN.nCount", "DINT", "", 0x4040, 0, 4});
  // Plays just enough of a PLC for the link to open, then answers value reads too briefly. The
  // order of the branches matters: the upload info and the symbol table are recognized by their
  // group before the general Read branch, which would otherwise cut them to two bytes as well.
  ads::test::ScriptedPeer peer([&](PeerConnection& c) {
    while (std::optional<ads::test::Request> r = c.next()) {
      if (r->first == ads::kRouterPortRequest) {
        c.send({0x00, 0x10, 8, 0, 0, 0, 10, 0, 0, 9, 1, 1, 0x84, 0x80});
      }
      // Only frames with a zero here are answered as ADS commands.
      if (r->first != 0) continue;
      const std::uint16_t command = r->header.command;
      // Some requests carry fewer than four bytes of data; the size test keeps get_u32 from
      // reading past their end.
      const std::uint32_t group = r->data.size() >= 4 ? ads::get_u32(r->data, 0) : 0;
      Bytes info;
      // The count of entries, then the size of the table. The 2 must follow the entries appended
      // above.
      ads::put_u32(info, 2);
      ads::put_u32(info, static_cast<std::uint32_t>(table.size()));
      if (command == ads::kCommandReadState) {
        // The state must read as Run, or open_ads_link would refuse the PLC before any value is
        // read.
        c.answer(*r, PeerConnection::ok_data({5, 0, 0, 0}));
      } else if (command == ads::kCommandReadWrite) {
        // Every name gets the handle 1. That is enough because the reads of values all get the
        // same answer.
        c.answer(*r, PeerConnection::read_data({1, 0, 0, 0}));
      } else if (group == ads::kGroupSymbolUploadInfo) {
        c.answer(*r, PeerConnection::read_data(info));
      } else if (group == ads::kGroupSymbolTable) {
        c.answer(*r, PeerConnection::read_data(table));
      } else if (command == ads::kCommandRead) {
        // Two bytes whatever was asked for, which is shorter than both symbols.
        c.answer(*r, PeerConnection::read_data(Bytes(2, 0)));
      } else {
        c.answer(*r, PeerConnection::ok_data());
      }
    }
  });
  Result<std::unique_ptr<AdsLink>> link = open_ads_link(profile(peer.port()));
  ASSERT_TRUE(link.ok()) << link.error().text();
  // A list is measured as a whole against 10 times 4 bytes, and the message names the symbol.
  EXPECT_EQ((*link)->read("MAIN.afX", list_of(FieldType::real(), 10)).error().text(),
            "the PLC sent 2 bytes for 'MAIN.afX', a list of 10 real; it should be 40");
  // A single value fails with the decoder's own message, which names the type and not the symbol.
  EXPECT_EQ((*link)->read("MAIN.nCount", FieldType::integer()).error().text(),
            "the PLC sent 2 bytes for a DINT; it should be 4");
}

}  // namespace
}  // namespace velmor::comms
