// The simulated controller's answers, byte by byte, and the `ethernet_ip` link against it over
// loopback.
#include "comms_enip/fake_logix.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>

#include "comms/eip_link.hpp"
#include "comms/open_link.hpp"
#include "comms_enip/encapsulation.hpp"
#include "comms_enip/enip_support.hpp"
#include "comms_enip/wire.hpp"
#include "toml/value.hpp"

namespace velmor::enip {
namespace {

using test_support::bytes;
using test_support::dint;

// Element i holds the value i, so dints(5) is 0, 1, 2, 3, 4 and a value read back tells which
// element it came from.
LogixValue dints(std::size_t count) {
  std::vector<LogixValue> elements;
  for (std::size_t i = 0; i < count; ++i) elements.push_back(dint(static_cast<std::int64_t>(i)));
  return LogixValue::array(std::move(elements));
}

// `name` must be one that logix_tag_path accepts, since the result is unwrapped without a check.
std::string path_of(std::string_view name) {
  return logix_tag_path(name).value();
}
// A Read Tag request: service 0x4C, the path's length, the path, then the element count. The
// length is in 16-bit words, which works because the path encoder pads its segments to an even
// size: "Results[3]" encodes to 12 bytes, so the length byte is 6.
std::string read_request(std::string_view name, std::uint16_t count) {
  std::string data;
  put_le16(data, count);
  const std::string path = path_of(name);
  return bytes({0x4C, static_cast<int>(path.size() / 2)}) + path + data;
}
// A Write Tag request, service 0x4D. `data` is everything after the path: type code, element count
// and the values, so a test can send a type or count that does not match the tag.
std::string write_request(std::string_view name, std::string_view data) {
  const std::string path = path_of(name);
  return bytes({0x4D, static_cast<int>(path.size() / 2)}) + path + std::string(data);
}

// Feeds CIP messages straight to fake_cip_answer, without sockets or encapsulation. The five tags
// cover an array, a bool, an integer, a real and a string.
class FakeCip : public ::testing::Test {
 protected:
  FakeCip() {
    tags_.tags = {{"Results", dints(5)},
                  {"Flag", LogixValue::boolean(true)},
                  {"Count", dint(4)},
                  {"Speed", LogixValue::real32(1.5F)},
                  {"Text", LogixValue::string("hi")}};
  }
  std::string answer(std::string_view message) { return fake_cip_answer(message, tags_); }

  // Writes answered by the fake change this table, so later requests in the same test see them.
  // GoogleTest builds a new fixture for each test, which brings the starting values back.
  FakeTags tags_;
};

// A reply starts with the request's service plus 0x80, a zero byte, the status, and the number of
// extended status words. On success the type code and the values follow, low byte first.
TEST_F(FakeCip, ReadTag) {
  // Two elements from index 3 are the last two of five, with the values 3 and 4.
  EXPECT_EQ(answer(read_request("Results[3]", 2)),
            bytes({0xCC, 0, 0, 0, 0xC4, 0, 3, 0, 0, 0, 4, 0, 0, 0}));
  // Three elements from index 3 would need index 5, which does not exist. The status is 0xFF with
  // one extended word, 0x2105, sent as 05 21.
  EXPECT_EQ(answer(read_request("Results[3]", 3)), bytes({0xCC, 0, 0xFF, 1, 0x05, 0x21}));
  // Ten elements are asked of a single bool and one comes back: for a scalar, this count does not
  // cause the 0x2105 error. True travels as 0xFF.
  EXPECT_EQ(answer(read_request("Flag", 10)), bytes({0xCC, 0, 0, 0, 0xC1, 0, 0xFF}));
  // A count of 0 is answered like a count of 1, with the first element, whose value is 0.
  EXPECT_EQ(answer(read_request("Results", 0)), bytes({0xCC, 0, 0, 0, 0xC4, 0, 0, 0, 0, 0}));
  EXPECT_EQ(answer(read_request("Nothing", 1)), bytes({0xCC, 0, 0x05, 0}));
  // Count exists but is not an array, so indexing it gets the same status 0x05 as an unknown name.
  EXPECT_EQ(answer(read_request("Count[0]", 1)), bytes({0xCC, 0, 0x05, 0}));
  // 70000 is past 65535 and so takes the 32-bit element segment. The fake answers status 0x04
  // here, not the 0x2105 it gives for a range that runs past the end.
  EXPECT_EQ(answer(read_request("Results[70000]", 1)), bytes({0xCC, 0, 0x04, 0}));
}

TEST_F(FakeCip, WriteTag) {
  // The value is a REAL 2.5, four bytes like a DINT, so the type code 0xCA is what gives the
  // mismatch away. The answer is 0xFF with extended status 0x2107.
  EXPECT_EQ(answer(write_request("Count", bytes({0xCA, 0, 1, 0, 0, 0, 0x20, 0x40}))),
            bytes({0xCD, 0, 0xFF, 1, 0x07, 0x21}));
  // A refused write must leave the old value in place.
  EXPECT_EQ(tags_.tags["Count"], dint(4));
  EXPECT_EQ(answer(write_request("Count", bytes({0xC4, 0, 1, 0, 9, 0, 0, 0}))),
            bytes({0xCD, 0, 0, 0}));
  EXPECT_EQ(tags_.tags["Count"], dint(9));

  // Three values from index 2 fill elements 2, 3 and 4, exactly to the end of the array. Elements
  // 0 and 1 must keep their values.
  const std::string three = bytes({0xC4, 0, 3, 0, 7, 0, 0, 0, 8, 0, 0, 0, 9, 0, 0, 0});
  EXPECT_EQ(answer(write_request("Results[2]", three)), bytes({0xCD, 0, 0, 0}));
  EXPECT_EQ(tags_.tags["Results"],
            LogixValue::array({dint(0), dint(1), dint(7), dint(8), dint(9)}));
  // Sixteen zero bytes are four DINTs. Starting at index 2 they would reach index 5, one past the
  // end.
  const std::string four = bytes({0xC4, 0, 4, 0}) + std::string(16, '\0');
  EXPECT_EQ(answer(write_request("Results[2]", four)), bytes({0xCD, 0, 0xFF, 1, 0x05, 0x21}));
  // Three REALs would fit the range from index 2, so the refusal here comes from the type alone.
  const std::string reals = bytes({0xCA, 0, 3, 0}) + std::string(12, '\0');
  EXPECT_EQ(answer(write_request("Results[2]", reals)), bytes({0xCD, 0, 0xFF, 1, 0x07, 0x21}));
  EXPECT_EQ(answer(write_request("Nothing", bytes({0xC4, 0, 1, 0, 0, 0, 0, 0}))),
            bytes({0xCD, 0, 0x05, 0}));

  // A string is written as a structure: the marker 0x02A0, the handle 0x0FCE, the count 1, then a
  // 32-bit text length of 3 and the characters.
  std::string text = bytes({0xA0, 0x02, 0xCE, 0x0F, 1, 0, 3, 0, 0, 0, 'a', 'b', 'c'});
  // The 3 characters and 81 zeros make 84 bytes: the 82 of a full STRING and 2 of padding. The
  // length field, not the zeros, decides where the text ends.
  text.append(81, '\0');
  EXPECT_EQ(answer(write_request("Text", text)), bytes({0xCD, 0, 0, 0}));
  EXPECT_EQ(tags_.tags["Text"], LogixValue::string("abc"));
}

TEST_F(FakeCip, ServicesAndMalformedMessages) {
  const std::string read = read_request("Count", 1);
  // An Unconnected Send (0x52) to the Connection Manager, class 6 instance 1, carrying the read
  // inside it. The length of the inner message must come before its bytes.
  std::string routed = bytes({0x52, 2, 0x20, 0x06, 0x24, 0x01, 0x0A, 0x0E});
  put_le16(routed, static_cast<std::uint16_t>(read.size()));
  // The route follows the inner message: one word long, a reserved zero, then port 1 and slot 0.
  // The inner read is 12 bytes, an even size, so no pad byte is needed before the route.
  routed += read + bytes({1, 0, 1, 0});
  // The answer is the inner read's own, with service 0xCC and not 0xD2.
  EXPECT_EQ(answer(routed), bytes({0xCC, 0, 0, 0, 0xC4, 0, 4, 0, 0, 0}));
  // The inner length claims 50 bytes and 12 follow. The inner request cannot be taken out, so the
  // error carries the outer service, 0xD2, with status 0x13 for too little data.
  std::string overrun = bytes({0x52, 2, 0x20, 0x06, 0x24, 0x01, 0x0A, 0x0E, 50, 0});
  overrun += read;
  EXPECT_EQ(answer(overrun), bytes({0xD2, 0, 0x13, 0}));
  // An unsupported service gets status 0x08, with its own code plus 0x80 in front.
  EXPECT_EQ(answer(bytes({0x4B, 0})), bytes({0xCB, 0, 0x08, 0}));
  // An empty message has no service to echo, so the reply's first byte is 0 plus 0x80.
  EXPECT_EQ(answer(""), bytes({0x80, 0, 0x13, 0}));
  EXPECT_EQ(answer(bytes({0x4C})), bytes({0xCC, 0, 0x13, 0}));
  // The path length claims 5 words, which is 10 bytes, and 2 are there.
  EXPECT_EQ(answer(bytes({0x4C, 5, 0x91, 1})), bytes({0xCC, 0, 0x13, 0}));
}

// The request asks the symbol class, 0x6B, for instances from 3 on, with two attributes: 1, the
// name, and 2, the type. The start is inclusive, so Count and Flag are left out and Results comes
// first.
TEST_F(FakeCip, ListingFromAStartInstance) {
  // Name order: Count 1, Flag 2, Results 3, Speed 4, Text 5.
  const std::string reply =
      answer(bytes({0x55, 3, 0x20, 0x6B, 0x25, 0x00, 3, 0, 2, 0, 1, 0, 2, 0}));
  std::string expected = bytes({0xD5, 0, 0, 0});
  // One entry is a 32-bit instance number, a 16-bit name length, the name without padding, and the
  // 16-bit type word.
  const auto add = [&](std::uint32_t id, std::string_view name, std::uint16_t type) {
    put_le32(expected, id);
    put_le16(expected, static_cast<std::uint16_t>(name.size()));
    expected.append(name);
    put_le16(expected, type);
  };
  // 0x20C4 is DINT, 0xC4, with the bit 0x2000 that marks a one-dimensional array.
  add(3, "Results", 0x20C4);
  add(4, "Speed", 0x00CA);
  // 0x8FCE is the structure bit 0x8000 with the STRING handle 0xFCE in the low 12 bits.
  add(5, "Text", 0x8FCE);
  EXPECT_EQ(reply, expected);
}

// cip_path_tag_name undoes logix_tag_path. An empty path is an empty name, while a path it cannot
// read as a name gives nullopt: an element with no name before it, a name length of 5 with one
// character present, and a class segment.
TEST(FakeCipPath, TagNames) {
  EXPECT_EQ(cip_path_tag_name(path_of("Results[3]")), "Results[3]");
  EXPECT_EQ(cip_path_tag_name(path_of("Program:Main.Counts[2]")), "Program:Main.Counts[2]");
  EXPECT_EQ(cip_path_tag_name(path_of("A[300]")), "A[300]");
  EXPECT_EQ(cip_path_tag_name(""), "");
  EXPECT_EQ(cip_path_tag_name(bytes({0x28, 1})), std::nullopt);
  EXPECT_EQ(cip_path_tag_name(bytes({0x91, 5, 'a'})), std::nullopt);
  EXPECT_EQ(cip_path_tag_name(bytes({0x20, 0x6B})), std::nullopt);
}

// The link against the controller over loopback.
class FakeLink : public ::testing::Test {
 protected:
  // A failed ASSERT here makes GoogleTest skip the test body, so the tests can use fake_ and link_
  // without checking them again.
  void SetUp() override {
    std::vector<std::pair<std::string, LogixValue>> tags = {
        {"Ints", dints(120)},
        {"Ints121", dints(121)},
        {"Reals", LogixValue::array(std::vector<LogixValue>(10, LogixValue::real32(0.5F)))},
        {"Small", LogixValue::of_integer(LogixKind::Sint, 0)},
        {"Unsigned", LogixValue::of_integer(LogixKind::Udint, 4000000000LL)},
        {"Count", dint(-12)},
        {"Wide", LogixValue::lreal(0.1)},
        {"Text", LogixValue::string("")},
        {"Huge", LogixValue::other(0x00C9, false, 0)},
        {"__Diag", dint(0)},
        {"_Private", LogixValue::boolean(false)},
        {"Count", dint(5)},  // the later of two equal names is kept
    };
    // Port 0 lets the system pick a free port. open() asks fake_ for that port, so fake_ must be
    // set before the first call.
    Result<std::unique_ptr<FakeLogixController>> fake =
        start_fake_logix_controller("127.0.0.1:0", std::move(tags));
    ASSERT_TRUE(fake) << fake.error().text();
    fake_ = std::move(*fake);
    link_ = open("0");
    ASSERT_NE(link_, nullptr);
  }

  // Opens another link to the same controller. ASSERT macros need a function returning void, so a
  // failure is recorded with EXPECT and nullptr is returned; callers must check for it.
  std::unique_ptr<comms::Link> open(std::string_view slot) {
    comms::LinkProfile profile{"plc", "ethernet_ip", {}};
    profile.settings.add("host", toml::Value::string("127.0.0.1"));
    profile.settings.add("port", toml::Value::integer(fake_->port()));
    profile.settings.add("slot", toml::Value::string(std::string(slot)));
    Result<std::unique_ptr<comms::Link>> link = comms::open_link(profile);
    EXPECT_TRUE(link) << link.error().text();
    return link ? std::move(*link) : nullptr;
  }

  // Members are destroyed in reverse order, so link_ goes before the controller it is connected
  // to.
  std::unique_ptr<FakeLogixController> fake_;
  std::unique_ptr<comms::Link> link_;
};

using comms::FieldType;
using comms::LinkValue;

FieldType list_of(FieldType element, int length) {
  return FieldType::list_of(element, length).value();
}

TEST_F(FakeLink, OpensAndDescribes) {
  EXPECT_EQ(link_->describe(), "Velmor fake Logix at 127.0.0.1:" + std::to_string(fake_->port()));
  // The value is 5 and not -12, because the later of the two Count entries replaced the first.
  EXPECT_EQ(link_->read("Count", FieldType::integer())->as_int(), 5);
  // 4000000000 is above the largest signed 32-bit value, 2147483647. Decoded as a DINT it would
  // come out as -294967296.
  EXPECT_EQ(link_->read("Unsigned", FieldType::integer())->as_int(), 4000000000LL);
  // Exact equality holds because the value stays 64 bits wide; a trip through a 32-bit REAL would
  // change 0.1.
  EXPECT_EQ(link_->read("Wide", FieldType::real())->as_real(), 0.1);
  EXPECT_EQ(link_->read("Count", FieldType::real()).error().text(),
            "'Count' is a DINT on the controller, which cannot be real");
  EXPECT_EQ(link_->read("Missing", FieldType::integer()).error().text(),
            "the controller has no tag 'Missing'. `velmor comms symbols` lists the ones it has.");
  // Unrouted, the same controller answers.
  std::unique_ptr<comms::Link> direct = open(" NoNe ");
  // The word for an unrouted link is accepted with spaces around it and in mixed case.
  ASSERT_NE(direct, nullptr);
  EXPECT_EQ(direct->read("Count", FieldType::integer())->as_int(), 5);
}

TEST_F(FakeLink, ListsInPiecesAndTheirCheck) {
  Result<LinkValue> ints = link_->read("Ints", list_of(FieldType::integer(), 120));
  ASSERT_TRUE(ints) << ints.error().text();
  ASSERT_EQ(ints->as_list().size(), 120U);
  // The last element shows that the pieces were joined in order and to the end.
  EXPECT_EQ(ints->as_list()[119].as_int(), 119);
  EXPECT_TRUE(link_->check("Ints", list_of(FieldType::integer(), 120)));
  // An equal length passes the check, and one element more on the controller does not, although
  // reading the first 120 would be possible.
  EXPECT_EQ(link_->check("Ints121", list_of(FieldType::integer(), 120)).error().text(),
            "'Ints121' holds more than 120 elements on the controller, and the field is a list of "
            "120 int: the ones past 120 would never be written, and would keep whatever they last "
            "held. Declare it DINT[120], or raise the field's `length`.");
  // Here the field is the longer side: 121 elements are asked of a tag with 120, and the
  // controller's 0x2105 status appears in the link's message.
  EXPECT_EQ(link_->read("Ints", list_of(FieldType::verdict(), 121)).error().text(),
            "the controller does not hold 121 elements at 'Ints' (the tag has fewer elements than "
            "asked for (status 0xFF, extended 0x2105)), and the field is a list of 121 verdict. "
            "Declare it INT[121] in the UDT.");
  EXPECT_EQ(link_->read("Reals", list_of(FieldType::integer(), 10)).error().text(),
            "'Reals' is a REAL[10] on the controller, which cannot be a list of 10 int");

  // The new values start at 1000, so none equals what dints(120) put there: element 50 goes from
  // 50 to 1050.
  std::vector<LinkValue> values;
  for (int i = 0; i < 120; ++i) values.push_back(LinkValue::integer(1000 + i));
  ASSERT_TRUE(link_->write("Ints", LinkValue::list(values)));
  EXPECT_EQ(fake_->tag("Ints")->elements[50], dint(1050));
  EXPECT_EQ(fake_->tag("Ints")->elements[119], dint(1119));
}

TEST_F(FakeLink, WritesRefusedBeforeSending) {
  struct Case {
    const char* tag;
    LinkValue value;
    const char* message;
  };
  // Each value just misses what the tag can hold: a SINT ends at 127, a UDINT starts at 0, a DINT
  // has no fractions, and a STRING holds 82 characters.
  const Case cases[] = {
      {"Small", LinkValue::integer(300), "'Small': 300 does not fit in the controller's SINT"},
      {"Unsigned", LinkValue::integer(-1), "'Unsigned': -1 does not fit in the controller's UDINT"},
      {"Count", LinkValue::real(2.5), "'Count': 2.5 cannot be written to a DINT"},
      {"Text", LinkValue::str(std::string(83, 'a')),
       "'Text': "
       "'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa' "
       "is 83 characters, and a Logix STRING holds 82"},
      {"Missing", LinkValue::integer(1),
       "the controller has no tag 'Missing'. `velmor comms symbols` lists the ones it has."},
  };
  for (const Case& c : cases) {
    const Status written = link_->write(c.tag, c.value);
    ASSERT_FALSE(written) << c.tag;
    EXPECT_EQ(written.error().text(), c.message);
  }
  // Exactly 82 characters still fit, the other side of the limit tested with 83 above.
  ASSERT_TRUE(link_->write("Text", LinkValue::str(std::string(82, 'b'))));
  EXPECT_EQ(fake_->tag("Text")->text, std::string(82, 'b'));
  ASSERT_TRUE(link_->write("Wide", LinkValue::real(2.25)));
  EXPECT_EQ(link_->read("Wide", FieldType::real())->as_real(), 2.25);
}

TEST_F(FakeLink, PointTypesAndListing) {
  EXPECT_EQ(*link_->point_type("Unsigned"), FieldType::integer());
  // For an array tag the point type is that of one element; the length is not part of it.
  EXPECT_EQ(*link_->point_type("Ints"), FieldType::integer());
  EXPECT_EQ(link_->point_type("Huge").error().text(),
            "'Huge' is type 0x00C9, which no field type carries");
  Result<std::vector<comms::PointListing>> points = link_->list_points();
  ASSERT_TRUE(points) << points.error().text();
  std::vector<std::string> names;
  for (const comms::PointListing& point : *points)
    names.push_back(point.name + " " + point.type_text);
  // The listing leaves out __Diag but keeps _Private, shows Count once, and gives arrays their
  // element type without a length. Names are in byte order, which puts the underscore after the
  // capital letters.
  EXPECT_EQ(names,
            (std::vector<std::string>{"Count DINT", "Huge 0x0C9", "Ints DINT", "Ints121 DINT",
                                      "Reals REAL", "Small SINT", "Text STRING", "Unsigned UDINT",
                                      "Wide LREAL", "_Private BOOL"}));
}

// Both links have their own connection but work on one tag table, so a write through the first
// shows up in a read through the second.
TEST_F(FakeLink, TwoLinksSeeEachOthersWrites) {
  std::unique_ptr<comms::Link> other = open("0");
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(link_->write("Count", LinkValue::integer(77)));
  EXPECT_EQ(other->read("Count", FieldType::integer())->as_int(), 77);
}

TEST_F(FakeLink, DroppingTheControllerEndsItsConnections) {
  fake_.reset();  // returns once the listener and every connection have ended
  Result<LinkValue> read = link_->read("Count", FieldType::integer());
  ASSERT_FALSE(read);
  // The text after this prefix is left unchecked.
  EXPECT_NE(read.error().text().find("the connection failed: "), std::string::npos)
      << read.error().text();
}

// Speaks the encapsulation protocol over a bare socket, to see the packets that the link hides.
// The order matters: identity needs no session, registering hands one out, and unregistering must
// come last because it ends the connection.
TEST_F(FakeLink, SessionCommands) {
  Result<Socket> connected = net::connect(test_support::loopback(fake_->port()),
                                          net::Clock::now() + std::chrono::seconds(5));
  ASSERT_TRUE(connected.ok()) << connected.error().text();
  const Socket socket = std::move(connected).value();
  ASSERT_TRUE(socket.set_blocking(true).ok());
  // Eight different bytes, so an echo that dropped or reordered one would not compare equal.
  const SenderContext context = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_TRUE(write_all(socket.fd(), encap_packet(kListIdentity, 0, context, {})).ok());
  PacketRead identity = read_encap_packet(socket.fd());
  ASSERT_TRUE(identity.packet);
  EXPECT_EQ(identity.packet->context, context);
  // The 6 bytes are the item count, item type and item length. The item's 51 are 34 bytes of fixed
  // fields and the 17 characters of "Velmor fake Logix".
  EXPECT_EQ(identity.packet->data.size(), 6U + 51);
  ASSERT_TRUE(
      write_all(socket.fd(), encap_packet(kRegisterSession, 0, context, bytes({1, 0, 0, 0}))).ok());
  PacketRead registered = read_encap_packet(socket.fd());
  ASSERT_TRUE(registered.packet);
  // The request went out with session 0; the handle comes back in the reply's header, while the
  // data repeats the protocol version and options sent.
  EXPECT_EQ(registered.packet->session, 0x12345678U);
  EXPECT_EQ(registered.packet->data, bytes({1, 0, 0, 0}));
  // UnRegisterSession ends the connection without an answer.
  ASSERT_TRUE(
      write_all(socket.fd(), encap_packet(kUnRegisterSession, 0x12345678, context, {})).ok());
  PacketRead after = read_encap_packet(socket.fd());
  ASSERT_FALSE(after.packet);
  // Ended tells a closed connection apart from other read failures.
  EXPECT_EQ(after.error.kind, IoFailure::Ended);
}

// With port and slot absent from the profile, the link's defaults must lead to the controller. The
// port is fixed, so the controller cannot start if another process already listens there.
TEST(FakeLinkDefaults, OnlyTheHostGiven) {
  // Port 44818 on an address of this test's own; requests go routed to slot 0.
  Result<std::unique_ptr<FakeLogixController>> fake =
      start_fake_logix_controller("127.0.0.22:44818", {{"Count", dint(3)}});
  ASSERT_TRUE(fake) << fake.error().text();
  comms::LinkProfile profile{"plc", "ethernet_ip", {}};
  // The spaces around the host are dropped, as the address in the probe's text shows.
  profile.settings.add("host", toml::Value::string(" 127.0.0.22 "));
  Result<std::string> probed = comms::probe_link(profile);
  ASSERT_TRUE(probed) << probed.error().text();
  EXPECT_EQ(*probed, "Velmor fake Logix at 127.0.0.22:44818");
  Result<std::unique_ptr<comms::Link>> link = comms::open_link(profile);
  ASSERT_TRUE(link) << link.error().text();
  EXPECT_EQ((*link)->read("Count", comms::FieldType::integer())->as_int(), 3);
}

}  // namespace
}  // namespace velmor::enip
