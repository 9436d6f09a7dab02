/*
 * Follows a links file from its text to a working link: the TOML is read into a table of profiles,
 * each profile is checked against the rules of its protocol, and a good one is opened or probed.
 * Reading is lenient, as it keeps unknown keys and accepts protocol words that a later step
 * refuses. Most expectations are whole error texts, so a change of wording has to be made here
 * too. The last tests use the in-process memory link, whose tags belong to a named space and not
 * to the link object that wrote them.
 */
#include "comms/links_file.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "comms/comms_support.hpp"
#include "comms/memory_link.hpp"
#include "comms/modbus_link.hpp"
#include "comms/open_link.hpp"
#include "os/build_target.hpp"
#include "toml/parse.hpp"

namespace velmor::comms {
namespace {

using namespace std::chrono_literals;

using test_support::failure;

// The links table of a links file's text.
Result<LinkTable> links_of(std::string_view text) {
  Result<toml::Value> document = toml::parse_value(text);
  EXPECT_TRUE(document.ok()) << text;
  const toml::Value* link = document->as_table().find("link");
  // A file without any `link` key is valid and has no links, the same as an empty array.
  if (link == nullptr) return LinkTable{};
  return read_links(*link);
}

// The one link of a links file's text.
LinkProfile link_of(std::string_view text) {
  LinkTable table = links_of(text).value();
  // The helper is meant for texts with exactly one link, whose profile is returned by value since
  // the table ends with the call.
  EXPECT_EQ(table.size(), 1U);
  return table.begin()->second;
}

TEST(LinksFile, Shapes) {
  // Single brackets make `link` one table instead of an array of tables, and that is refused even
  // though its keys are right.
  EXPECT_EQ(failure(links_of("[link]\nname = \"a\"\nprotocol = \"memory\"\n")),
            "links are a `[[link]]` array, not table");
  EXPECT_EQ(failure(links_of("link = \"x\"\n")), "links are a `[[link]]` array, not string");
  EXPECT_TRUE(links_of("link = []\n").value().empty());
  EXPECT_TRUE(links_of("other = 1\n").value().empty());
  // The name alone identifies a link, so a different protocol does not make the second one
  // acceptable.
  EXPECT_EQ(failure(links_of("[[link]]\nname = \"a\"\nprotocol = \"memory\"\n"
                             "[[link]]\nname = \"a\"\nprotocol = \"tcp\"\n")),
            "two links are called 'a'");
  // Just the prefix, 16 characters long, is compared here; the next check looks for the missing
  // key anywhere in the message. That leaves the rest of the wording free.
  EXPECT_EQ(failure(links_of("[[link]]\nname = \"a\"\n")).substr(0, 16), "reading a link: ");
  EXPECT_NE(failure(links_of("[[link]]\nname = \"a\"\n")).find("`protocol`"), std::string::npos);
  EXPECT_EQ(failure(links_of("[[link]]\nname = 5\nprotocol = \"tcp\"\n")).substr(0, 30),
            "reading a link: invalid type: ");
  EXPECT_EQ(failure(links_of("link = [5]\n")).substr(0, 30), "reading a link: invalid type: ");

  // Names differing in case are two links, listed in byte order; every other key is kept.
  const LinkTable table =
      links_of(
          "link = [{ name = \"beta\", protocol = \"memory\" },"
          " { name = \"Beta\", protocol = \"opcua\", unit = 3, when = 1979-05-27 },"
          " { name = \"alpha\", protocol = \"MEMORY\" }]\n")
          .value();
  std::vector<std::string> names;
  for (const auto& [name, profile] : table) names.push_back(name);
  // In byte order capitals come before small letters: 'B' is 0x42, 'a' 0x61 and 'b' 0x62.
  EXPECT_EQ(names, (std::vector<std::string>{"Beta", "alpha", "beta"}));
  const LinkProfile& beta = table.at("Beta");
  ASSERT_NE(beta.settings.find("unit"), nullptr);
  // The date stands unquoted in the file, and its value is still readable as the text that was
  // written.
  EXPECT_EQ(beta.settings.find("when")->as_string(), "1979-05-27");
  EXPECT_EQ(beta.kind(), LinkKind::NamedPoints);
  // Reading a link does not judge its protocol word, so "MEMORY" gets this far. Words in the wrong
  // case are turned away by `check` and `open_link`, as the tests below show with MODBUS_TCP and
  // Memory.
  EXPECT_EQ(table.at("alpha").kind(), LinkKind::NamedPoints);
  EXPECT_EQ(link_of("[[link]]\nname = \"m\"\nprotocol = \"modbus_rtu\"\n").kind(),
            LinkKind::Registers);
  EXPECT_EQ(link_of("[[link]]\nname = \"t\"\nprotocol = \"serial\"\n").kind(), LinkKind::Telegram);
}

// Runs `check` over one small block of settings per case. Nothing has to answer at the addresses:
// the check is about the settings alone. Watch the differences between protocols. A Modbus port
// may be text with spaces around it, while the ADS `tcp_port` must be a number. A `timeout_ms` of
// 0 is refused for tcp and opcua but accepted for ads.
TEST(LinksFile, ChecksEachProtocolsSettings) {
  struct Case {
    std::string block;  // the keys after name and protocol
    std::string protocol;
    // The full error text, or "(ok)", which is what `failure` gives for a success.
    std::string expected;
  };
  // The word is refused for its capitals alone, since modbus_tcp is in the list that follows.
  const std::string unknown =
      "link 'l' speaks 'MODBUS_TCP', which this build does not. It speaks: ads, opcua, "
      "ethernet_ip, modbus_tcp, modbus_rtu, tcp, serial, memory. PROFINET is not planned: a "
      "vision device on it needs a certified real-time stack. Over EtherNet/IP this reads and "
      "writes Logix tags; an I/O adapter with an EDS is not built.";
  // Ends in a colon and a space because the cause, such as a missing field or a wrong type, is
  // appended to it.
  const std::string ads_needs =
      "link 'l' speaks ADS, which needs the PLC's address (`host`), the PLC's AMS Net ID "
      "(`net_id`) and this computer's AMS Net ID (`source_net_id`), as the PLC's route to this "
      "computer names it: ";
  // The spaces inside `source_net_id` are deliberate; a later check shows that they are trimmed.
  const std::string ads_ok =
      "host = \"10.0.0.9\"\nnet_id = \"10.0.0.9.1.1\"\nsource_net_id = \" 10.0.0.2.1.1 \"\n";
  // Escapes pass through three readers. Four backslashes and an n in this source are two
  // backslashes and an n in the TOML, and one backslash and an n in the setting, which the link
  // itself then turns into a line feed. That separator clashes with the terminator used when none
  // is given, while 0x01 against 0x02 is fine. Number limits are tried at their edges, as with
  // baud 4000000 and 4000001, or slot 256 where 255 is the highest.
  const Case cases[] = {
      {"", "MODBUS_TCP", unknown},
      {"", "memory", "(ok)"},
      {"space = 5\n", "memory", "(ok)"},
      // Telegram links.
      {"port = 5000\n", "tcp", "(ok)"},
      {"", "tcp",
       "link 'l' needs a `port`, 1 to 65535: the one the inspection listens, and the line "
       "connects on"},
      {"role = \"client\"\n", "tcp",
       "link 'l' needs a `port`, 1 to 65535: the one the line listens on"},
      {"port = 5000\nseparator = \"\\\\n\"\n", "tcp",
       "link 'l': the separator and the terminator must differ, or a field could end a telegram"},
      {"port = 5000\nseparator = \"\\\\x01\"\nterminator = \"\\\\x02\"\n", "tcp", "(ok)"},
      {"port = 5000\nseparator = \"\\\\q\"\n", "tcp",
       "`\\q` is not an escape this understands; use \\r, \\n, \\t, \\\\ or \\xNN"},
      {"port = 5000\nterminator = \"\\\\x0\"\n", "tcp",
       "`\\x0` is not a byte; write two hex digits, such as \\x03"},
      {"port = 5000\ntimeout_ms = 0\n", "tcp",
       "link 'l': `timeout_ms` is between 1 and 600000, not 0"},
      {"port = \"50a\"\n", "tcp", "link 'l': `port` is a whole number, not \"50a\""},
      {"port = 5000\nbind = \"::1\"\n", "tcp",
       "link 'l': `bind` is an IP address of this computer, not '::1': invalid socket address "
       "syntax"},
      {"port = 5000\nbind = \"[::1]\"\n", "tcp", "(ok)"},
      {"port = \"COM3\"\n", "serial", "(ok)"},
      {"port = \"COM3\"\nbaud = 4000000\n", "serial", "(ok)"},
      {"port = \"COM3\"\nbaud = 4000001\n", "serial",
       "link 'l': `baud` 4000001 is not a baud rate; 9600, 19200 and 115200 are usual"},
      {"port = \"COM3\"\nbaud = 50\n", "serial", "(ok)"},
      {"port = \"COM3\"\nparity = \" ODD \"\n", "serial", "(ok)"},
      {"port = \"COM3\"\nparity = \"Mark\"\n", "serial",
       "link 'l': `parity` is none, even or odd, not 'mark'"},
      // Modbus.
      {"host = \"10.0.0.5\"\nport = \" 502 \"\n", "modbus_tcp", "(ok)"},
      {"host = \"10.0.0.5\"\nport = 502.0\n", "modbus_tcp",
       "link 'l': `port` is a whole number, not 502.0"},
      {"host = \"10.0.0.5\"\nunit = 0\n", "modbus_tcp", "(ok)"},
      {"role = \"server\"\nunit = 0\n", "modbus_tcp",
       "link 'l': a server needs a unit of its own, 1 to 247; 0 is the broadcast address"},
      {"host = \"h\"\nword_order = \" cdab \"\n", "modbus_tcp", "(ok)"},
      {"port = \"/dev/ttyUSB0\"\ntimeout_ms = 600001\n", "modbus_rtu",
       "link 'l': `timeout_ms` is between 1 and 600000, not 600001"},
      // OPC UA.
      {"endpoint = \"opc.tcp://10.0.0.7\"\n", "opcua", "(ok)"},
      {"", "opcua",
       "link 'l' needs an `endpoint`: the server's address, as opc.tcp://192.168.1.20:4840"},
      {"endpoint = \"OPC.TCP://10.0.0.7\"\n", "opcua",
       "'OPC.TCP://10.0.0.7' is not an OPC UA endpoint; it starts opc.tcp://, as in "
       "opc.tcp://192.168.1.20:4840"},
      {"endpoint = \"opc.tcp:///path\"\n", "opcua", "'opc.tcp:///path' names no host"},
      {"endpoint = \"opc.tcp://h\"\ntimeout_ms = 0\n", "opcua",
       "link 'l': `timeout_ms` is between 1 and 600000, not 0"},
      // EtherNet/IP.
      {"host = \"10.0.0.8\"\nslot = \" NONE \"\n", "ethernet_ip", "(ok)"},
      {"host = \"10.0.0.8\"\nslot = 256\n", "ethernet_ip",
       "link 'l': `slot` is the controller's slot in its rack, 0 to 255, or \"none\""},
      {"host = \"10.0.0.8\"\nslot = \"two\"\n", "ethernet_ip",
       "link 'l': `slot` is a whole number, not \"two\""},
      {"slot = 1\n", "ethernet_ip", "link 'l' needs the `host` of the controller: its IP address"},
      {"host = \"h\"\nport = 0\n", "ethernet_ip",
       "link 'l': `port` is 1 to 65535, almost always 44818, not 0"},
      // ADS.
      {ads_ok, "ads", "(ok)"},
      {ads_ok + "timeout_ms = 0\n", "ads", "(ok)"},
      {ads_ok + "tcp_port = \"48898\"\n", "ads",
       ads_needs + "invalid type: string \"48898\", expected u16"},
      {"host = \"h\"\nnet_id = \"10.0.0.9.1\"\nsource_net_id = \"10.0.0.2.1.1\"\n", "ads",
       "link 'l': '10.0.0.9.1' is not the PLC's AMS Net ID: it is six numbers with dots between "
       "them, each 0 to 255, usually the PLC's IP address followed by .1.1 (for example "
       "192.168.1.10.1.1)"},
      {"host = \"h\"\nnet_id = \"10.0.0.9.1.1\"\nsource_net_id = \"10.0.0.256.1.1\"\n", "ads",
       "link 'l': '10.0.0.256.1.1' is not an AMS Net ID for this computer: it is six numbers with "
       "dots between them, each 0 to 255, usually this computer's IP address followed by .1.1 "
       "(for example 192.168.1.10.1.1)"},
  };
  for (const Case& c : cases) {
    // Puts the name and the protocol in front of the case's own keys, so each message speaks of
    // link 'l'.
    const LinkProfile link =
        link_of("[[link]]\nname = \"l\"\nprotocol = \"" + c.protocol + "\"\n" + c.block);
    // The block is printed on a failure because many cases share a protocol.
    EXPECT_EQ(failure(link.check()), c.expected) << c.protocol << "\n" << c.block;
  }
  // Here `net_id` and `source_net_id` are missing. The cause at the end is left out of the
  // comparison.
  EXPECT_EQ(failure(link_of("[[link]]\nname = \"l\"\nprotocol = \"ads\"\nhost = \"h\"\n").check())
                .substr(0, ads_needs.size()),
            ads_needs);
  // The path after the host and port is dropped, since the result is just the address to connect
  // to.
  EXPECT_EQ(parse_opcua_endpoint(link_of("[[link]]\nname = \"l\"\nprotocol = \"opcua\"\n"
                                         "endpoint = \"opc.tcp://10.0.0.7:4841/UA/Server\"\n"))
                .value(),
            "10.0.0.7:4841");
  // Without a port the usual OPC UA port, 4840, is filled in, and a host name is kept as a name.
  EXPECT_EQ(parse_opcua_endpoint(link_of("[[link]]\nname = \"l\"\nprotocol = \"opcua\"\n"
                                         "endpoint = \"opc.tcp://plc/UA\"\n"))
                .value(),
            "plc:4840");
  // `ads_ok` sets neither port, so 0 and 48898 below are the defaults.
  const AdsSettings ads =
      read_ads_settings(link_of("[[link]]\nname = \"l\"\nprotocol = \"ads\"\n" + ads_ok)).value();
  EXPECT_EQ(ads.source_port, 0);
  EXPECT_EQ(ads.tcp_port, 48898);
  EXPECT_EQ(format_net_id(ads.source_net_id), "10.0.0.2.1.1");
  // "none" is a valid answer and not a missing one: it leaves the slot empty, so no slot number is
  // made up for it.
  EXPECT_FALSE(eip_settings(link_of("[[link]]\nname = \"l\"\nprotocol = \"ethernet_ip\"\n"
                                    "host = \"h\"\nslot = \"none\"\n"))
                   .value()
                   .slot.has_value());
}

TEST(NetId, ParseAndFormat) {
  const std::string what = "the PLC's AMS Net ID";
  // Spaces at the ends and a plus sign before a number are accepted, and both are gone once the ID
  // is formatted again.
  EXPECT_EQ(format_net_id(parse_net_id(" 10.0.+0.9.1.1 ", what, "the PLC's").value()),
            "10.0.0.9.1.1");
  // In turn: too few numbers, one above 255, an empty one, a letter, a negative one, too many
  // numbers, and a sign without digits.
  for (const char* bad : {"10.0.0.9", "10.0.0.9.1.256", "10..0.9.1.1", "10.0.0.9.1.x",
                          "10.0.0.9.1.-1", "10.0.0.9.1.1.1", "+.0.0.9.1.1"}) {
    // The second argument says what the ID is and the third whose IP address it usually starts
    // with; both are worked into the message.
    EXPECT_EQ(failure(parse_net_id(bad, what, "the PLC's")),
              "'" + std::string(bad) +
                  "' is not the PLC's AMS Net ID: it is six numbers with dots between them, each 0 "
                  "to 255, usually the PLC's IP address followed by .1.1 (for example "
                  "192.168.1.10.1.1)");
  }
  EXPECT_EQ(format_net_id(AmsNetId{{10, 0, 0, 9, 1, 1}}), "10.0.0.9.1.1");
}

TEST(LocalAddress, TowardAHost) {
  // The answer is this computer's own address as used to reach the host. For loopback that is the
  // same address.
  EXPECT_EQ(local_ipv4_toward(" 127.0.0.1 ").value(), "127.0.0.1");
  // An IPv6 address is valid in itself but gets the same refusal, because the result has to be
  // IPv4.
  EXPECT_EQ(failure(local_ipv4_toward("::1")),
            "'::1' is not an address this computer can find: type the PLC's IP address, such as "
            "192.168.1.10");
  // The .invalid domain is reserved and has no hosts, so the lookup must fail. The text is cut at
  // 52 characters, inside the word "computer".
  EXPECT_EQ(failure(local_ipv4_toward("no-such-host.invalid")).substr(0, 52),
            "'no-such-host.invalid' is not an address this comput");
}

// ---- Opening and probing ----

// A link called `name`, 'l' unless said, speaking `protocol` with `keys` as its settings.
LinkProfile open_profile(std::string protocol,
                         std::vector<std::pair<std::string, toml::Value>> keys,
                         std::string name = "l") {
  // Builds the profile directly, without TOML text, so a case can set the type of each value
  // itself.
  LinkProfile link{std::move(name), std::move(protocol), {}};
  for (auto& [key, value] : keys) link.settings.add(key, std::move(value));
  return link;
}

TEST(OpenLink, ByProtocolWord) {
  const std::string telegram =
      "link 'l' carries telegrams, which have no addresses to read or write: the request is one "
      "message and the answer is one message back. Fire a trigger sends one and shows what came "
      "back.";
  // The port is no number, yet the telegram text comes back: `open_link` turns telegram protocols
  // away before it looks at their settings.
  EXPECT_EQ(failure(open_link(open_profile("tcp", {{"port", toml::Value::string("x")}}))),
            telegram);
  EXPECT_EQ(failure(open_link(open_profile("serial", {}))), telegram);
  // Protocol words are matched by case here as well, and the long message is cut to its first 60
  // characters.
  EXPECT_EQ(failure(open_link(open_profile("Memory", {}))).substr(0, 60),
            "link 'l' speaks 'Memory', which this build does not. It spea");
  EXPECT_EQ(failure(open_link(open_profile("opcua", {}))),
            "link 'l' needs an `endpoint`: the server's address, as opc.tcp://192.168.1.20:4840");
  EXPECT_EQ(failure(open_link(open_profile("ads", {}))).substr(0, 42),
            "link 'l' speaks ADS, which needs the PLC's");
  // No `host` is set either, but the unit is what gets reported, so this fails before any
  // connection is tried.
  EXPECT_EQ(failure(probe_link(open_profile("modbus_tcp", {{"unit", toml::Value::integer(300)}}))),
            "link 'l': `unit` is the device's Modbus address, 1 to 247, not 300");
  // Probing a telegram link does look at its settings, where opening one refused it outright.
  EXPECT_EQ(failure(probe_link(open_profile("tcp", {}))).substr(0, 24), "link 'l' needs a `port`,");

  // Memory links naming one space share it, whether by `space` or by their name.
  std::unique_ptr<Link> a =
      open_link(open_profile("memory", {{"space", toml::Value::string("cell-7")}})).value();
  // It has no `space`, so its own name, "cell-7", becomes the name of the space.
  std::unique_ptr<Link> b = open_link(open_profile("memory", {}, "cell-7")).value();
  ASSERT_TRUE(a->write("Trigger", LinkValue::boolean(true)).ok());
  EXPECT_EQ(b->read("Trigger", FieldType::boolean()).value(), LinkValue::boolean(true));
  // A `space` that is not text is passed over, so the name counts again. The one tag is the
  // Trigger written above.
  EXPECT_EQ(
      probe_link(open_profile("memory", {{"space", toml::Value::integer(4)}}, "cell-7")).value(),
      "an in-process space of 1 tags");

  // A Modbus RTU link is probed by opening it, whatever its role; the cause is in the system's
  // words, which Windows chooses for itself.
  const std::string rtu = failure(probe_link(
      open_profile("modbus_rtu", {{"role", toml::Value::string("server")},
                                  {"port", toml::Value::string("/dev/nonexistent-port")}})));
  // Just the start is compared. On Windows that ends with the port's name; elsewhere it runs on
  // into the system's text for a missing file.
  EXPECT_TRUE(rtu.starts_with(std::string("cannot open /dev/nonexistent-port: ") +
                              (os::built_for_windows() ? "" : "No such file or ")))
      << rtu;
}

// ---- The memory link ----

TEST(MemoryLink, TypesAndMessages) {
  // This name must belong to this test alone, as the space is expected to hold no tags yet.
  std::unique_ptr<MemoryLink> link = MemoryLink::open("memory-types");
  EXPECT_EQ(link->describe(), "an in-process space of 0 tags");
  EXPECT_TRUE(link->list_points().value().empty());
  // Asking for an unknown tag is an error and does not create it.
  EXPECT_EQ(failure(link->read("Trigger", FieldType::boolean())), "there is no tag 'Trigger'");
  EXPECT_EQ(failure(link->point_type("Trigger")), "there is no tag 'Trigger'");

  ASSERT_TRUE(link->write("n", LinkValue::integer(2)).ok());
  // A verdict is read from a plain integer, and the value comes back as that integer.
  EXPECT_EQ(link->read("n", FieldType::verdict()).value(), LinkValue::integer(2));
  // There is no conversion between numbers: a stored 2 is not handed out as a real, and the error
  // shows the value that is there.
  EXPECT_EQ(failure(link->read("n", FieldType::real())), "'n' holds 2, which is not a real");
  ASSERT_TRUE(link->write("b", LinkValue::boolean(true)).ok());
  EXPECT_EQ(failure(link->check("b", FieldType::integer())), "'b' holds TRUE, which is not an int");
  const LinkValue reals =
      LinkValue::list({LinkValue::real(1), LinkValue::real(2), LinkValue::real(3)});
  ASSERT_TRUE(link->write("r", reals).ok());
  // A list must match in both length and element type. The next two reads each get one of them
  // wrong.
  EXPECT_EQ(link->read("r", FieldType::list_of(FieldType::real(), 3).value()).value(), reals);
  EXPECT_EQ(failure(link->read("r", FieldType::list_of(FieldType::real(), 4).value())),
            "'r' holds [1, 2, 3], which is not a list of 4 real");
  EXPECT_EQ(failure(link->read("r", FieldType::list_of(FieldType::integer(), 3).value())),
            "'r' holds [1, 2, 3], which is not a list of 3 int");
  // Writing replaces the type along with the value, so a tag that held a bool now holds text.
  ASSERT_TRUE(link->write("b", LinkValue::str("now text")).ok());
  EXPECT_EQ(link->point_type("b").value(), FieldType::string());
  // An empty list has no element to show its type, so it is reported as a list of 0 int.
  ASSERT_TRUE(link->write("e", LinkValue::list({})).ok());
  const FieldType empty = link->point_type("e").value();
  EXPECT_TRUE(empty.is_list());
  EXPECT_EQ(empty.element, FieldKind::Int);
  EXPECT_EQ(empty.length, 0);

  std::unique_ptr<MemoryLink> listing = MemoryLink::open("memory-listing");
  ASSERT_TRUE(listing->write("beta", LinkValue::boolean(false)).ok());
  ASSERT_TRUE(
      listing->write("alpha", LinkValue::list({LinkValue::integer(1), LinkValue::integer(2)}))
          .ok());
  ASSERT_TRUE(listing->write("Gamma", LinkValue::real(0.5)).ok());
  // The listing is in byte order, not in the order of writing, and a list gives its length and
  // element type.
  EXPECT_EQ(listing->list_points().value(),
            (std::vector<PointListing>{
                {"Gamma", "real"}, {"alpha", "a list of 2 int"}, {"beta", "bool"}}));
  EXPECT_EQ(listing->describe(), "an in-process space of 3 tags");
}

// Eight threads write to one space at the same time, each through a link of its own.
TEST(MemoryLink, ManyThreadsShareASpace) {
  constexpr int kThreads = 8;
  constexpr int kWrites = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      std::unique_ptr<MemoryLink> link = MemoryLink::open("memory-threads");
      for (int i = 0; i < kWrites; ++i) {
        // A tag per thread, so each read must return exactly what this thread has just written.
        // The value of "shared" may come from another thread and is not compared.
        const std::string tag = "t" + std::to_string(t);
        // A failed ASSERT returns from the lambda, which ends this thread's work but not the test,
        // so the joins below still run.
        ASSERT_TRUE(link->write(tag, LinkValue::integer(i)).ok());
        ASSERT_EQ(link->read(tag, FieldType::integer()).value(), LinkValue::integer(i));
        ASSERT_TRUE(link->write("shared", LinkValue::integer(i)).ok());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // A new link, opened after the threads and their links are gone, still finds the tags: the space
  // outlives the links that used it.
  std::unique_ptr<MemoryLink> link = MemoryLink::open("memory-threads");
  // One tag for each of the 8 threads, t0 to t7, and the one called "shared".
  EXPECT_EQ(link->describe(), "an in-process space of 9 tags");
  // The loop ends at i = 499, so that is the last value thread 3 left behind.
  EXPECT_EQ(link->read("t3", FieldType::integer()).value(), LinkValue::integer(kWrites - 1));
}

}  // namespace
}  // namespace velmor::comms
