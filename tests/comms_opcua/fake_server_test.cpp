// The opcua link against the simulated server over loopback: values in the server's own types,
// the messages of reads and writes that do not fit, the listing, and the server's address space.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "comms/line.hpp"
#include "comms/opcua_link.hpp"
#include "comms_opcua/fake_server.hpp"
#include "comms_opcua/status.hpp"
#include "opcua_support.hpp"

namespace velmor::opcua {
namespace {

using namespace std::chrono_literals;
using comms::FieldType;
using comms::LinkValue;
using test::failure;

// The points cover the cases the tests below need. 1 << 63 is 9223372036854775808, one more than a
// signed 64-bit integer can hold. The blanks around `ns=2;i=1001` are not part of the id the tests
// read it by, and `GVL.x` is no node id at all, yet the server starts with it.
std::vector<std::pair<std::string, Variant>> plc_points() {
  std::vector<Variant> slots;
  for (std::int32_t i = 0; i < 10; ++i) slots.push_back(Variant::of(i));
  return {
      {"ns=4;s=GVL.stRequest.bTrigger", Variant::of(false)},
      {"ns=4;s=GVL.stRequest.nPart", Variant::of(std::int32_t{7})},
      {"ns=4;s=GVL.stResponse.rX", Variant::of(1.5)},
      {"ns=4;s=GVL.stResponse.fY", Variant::of(0.25F)},
      {"ns=4;s=GVL.stResponse.sText", Variant::string("ok")},
      {"ns=4;s=GVL.nByte", Variant::of(std::uint8_t{3})},
      {"ns=4;s=GVL.nBig", Variant::of(std::uint64_t{1} << 63U)},
      {"ns=4;s=GVL.aSlots", Variant::array(slots)},
      {" ns=2;i=1001 ", Variant::of(std::int16_t{5})},
      {"GVL.x", Variant::of(true)},
  };
}

// Port 0 lets the system pick a free port, so tests do not compete for a fixed one; the endpoint
// and port of the returned server tell which it was. The caller owns the server and must keep it
// alive for as long as it is to answer.
std::unique_ptr<FakeOpcuaServer> start(const std::vector<std::pair<std::string, Variant>>& points) {
  Result<std::unique_ptr<FakeOpcuaServer>> server = start_fake_opcua_server("127.0.0.1:0", points);
  EXPECT_TRUE(server.ok()) << failure(server);
  return std::move(server).value();
}

TEST(OpcuaLinkOverFake, ReadsAndWritesInTheServersTypes) {
  const auto server = start(plc_points());
  EXPECT_EQ(server->endpoint(), "opc.tcp://127.0.0.1:" + std::to_string(server->port()));
  // Declared after the server, so the link is destroyed first and closes while the server is still
  // there.
  std::unique_ptr<comms::Link> link = test::open_endpoint(server->endpoint()).value();
  EXPECT_EQ(link->describe(),
            "Velmor fake OPC UA server at " + server->endpoint() + ", without security");
  // The probe starts from the settings alone and opens its own link, and its text has to match the
  // link already open.
  EXPECT_EQ(
      comms::probe_link(test::opcua_link("endpoint = \"" + server->endpoint() + "\"")).value(),
      link->describe());

  EXPECT_EQ(link->read("ns=4;s=GVL.stRequest.bTrigger", FieldType::boolean()).value(),
            LinkValue::boolean(false));
  EXPECT_EQ(link->read("ns=4;s=GVL.stRequest.nPart", FieldType::verdict()).value(),
            LinkValue::integer(7));
  // 0.25 has an exact binary form in both Float and Double, as 2.5 below does, so widening the
  // server's Float loses nothing and plain equality works.
  EXPECT_EQ(link->read("ns=4;s=GVL.stResponse.fY", FieldType::real()).value(),
            LinkValue::real(0.25));
  EXPECT_EQ(link->read("ns=4;s=GVL.stResponse.sText", FieldType::string()).value(),
            LinkValue::str("ok"));
  EXPECT_EQ(link->read("ns=2;i=1001", FieldType::integer()).value(), LinkValue::integer(5));

  // The link fits each value to the type the server holds: the integer goes out as an Int32 and
  // the real as a Float. A value sent in another type would be refused, as the client test below
  // shows for an Int16.
  ASSERT_TRUE(link->write("ns=4;s=GVL.stRequest.nPart", LinkValue::integer(-9)).ok());
  ASSERT_TRUE(link->write("ns=4;s=GVL.stResponse.fY", LinkValue::real(2.5)).ok());
  ASSERT_TRUE(link->write("ns=4;s=GVL.stResponse.sText", LinkValue::str("gone")).ok());
  // Ten elements, because the server holds ten and a list of another length is refused.
  std::vector<LinkValue> slots;
  for (int i = 0; i < 10; ++i) slots.push_back(LinkValue::integer(i * 10));
  ASSERT_TRUE(link->write("ns=4;s=GVL.aSlots", LinkValue::list(slots)).ok());
  EXPECT_EQ(link->read("ns=4;s=GVL.stRequest.nPart", FieldType::integer()).value(),
            LinkValue::integer(-9));
  EXPECT_EQ(link->read("ns=4;s=GVL.stResponse.sText", FieldType::string()).value(),
            LinkValue::str("gone"));
  EXPECT_EQ(
      link->read("ns=4;s=GVL.aSlots", FieldType::list_of(FieldType::integer(), 10).value()).value(),
      LinkValue::list(slots));
  {
    // Looks past the link at the stored value, to show that it is still a Float and did not turn
    // into a Double. The table is shared with the server, so its mutex is needed; the block ends
    // before the next link call, so the test does not hold the mutex while waiting for an answer.
    const std::lock_guard lock(server->table()->mutex);
    EXPECT_EQ(server->table()->nodes.at("ns=4;s=GVL.stResponse.fY"), Variant::of(2.5F));
  }

  EXPECT_EQ(link->point_type("ns=4;s=GVL.aSlots").value(),
            FieldType::list_of(FieldType::integer(), 10).value());
  EXPECT_EQ(link->point_type("ns=4;s=GVL.stResponse.rX").value(), FieldType::real());
  // The type counts as an integer although the value held is too large to be read as one; the next
  // test reads it and fails on the value.
  EXPECT_EQ(link->point_type("ns=4;s=GVL.nBig").value(), FieldType::integer());
}

// A refusal can come from the type, the value, the length, a missing node or the id text, and each
// message names the point so that the user can find the field at fault.
TEST(OpcuaLinkOverFake, ReadAndWriteRefusals) {
  const auto server = start(plc_points());
  std::unique_ptr<comms::Link> link = test::open_endpoint(server->endpoint()).value();
  EXPECT_EQ(failure(link->read("ns=4;s=GVL.stResponse.rX", FieldType::integer())),
            "'ns=4;s=GVL.stResponse.rX' is a Double on the server, which cannot be int");
  // UInt64 passes as an integer type, so it is the value, 2 to the power 63, that stops this read.
  EXPECT_EQ(failure(link->read("ns=4;s=GVL.nBig", FieldType::integer())),
            "'ns=4;s=GVL.nBig' holds a value this cannot read");
  EXPECT_EQ(
      failure(link->read("ns=4;s=GVL.aSlots", FieldType::list_of(FieldType::real(), 10).value())),
      "'ns=4;s=GVL.aSlots' is a Int32[10] on the server, which cannot be a list of 10 real");
  EXPECT_EQ(failure(link->read("ns=4;s=Nope", FieldType::integer())),
            "the server has no node 'ns=4;s=Nope'. `velmor comms symbols` lists the ones it has.");
  // The text is judged by its form: a point of this name was given to the server, and the check
  // still fails.
  EXPECT_EQ(failure(link->check("GVL.x", FieldType::boolean())),
            "'GVL.x' is not an OPC UA node id. Write it as the server shows it: "
            "`ns=4;s=GVL_Vision.stRequest` for a named node, `ns=2;i=1001` for a numbered one.");
  // A Byte ends at 255. The value is refused, not cut down to its low eight bits, which would be
  // 44.
  EXPECT_EQ(failure(link->write("ns=4;s=GVL.nByte", LinkValue::integer(300))),
            "'ns=4;s=GVL.nByte': 300 does not fit in the server's Byte");
  EXPECT_EQ(failure(link->write("ns=4;s=GVL.stRequest.nPart", LinkValue::real(2.5))),
            "'ns=4;s=GVL.stRequest.nPart': 2.5 cannot be written where the server holds a Int32");
  EXPECT_EQ(failure(link->write("ns=4;s=GVL.aSlots",
                                LinkValue::list({LinkValue::integer(1), LinkValue::integer(2),
                                                 LinkValue::integer(3), LinkValue::integer(4)}))),
            "'ns=4;s=GVL.aSlots': the server holds Int32[10] there, and the field sends 4 values");
  EXPECT_EQ(failure(link->write("ns=4;s=GVL.stResponse.sText", LinkValue::integer(1))),
            "'ns=4;s=GVL.stResponse.sText': the server holds a String there, not a whole number");
  // "(ok)" is what the helper gives for a result without an error, so this line expects success.
  EXPECT_EQ(failure(link->point_type("ns=4;s=GVL.stRequest.nPart")), "(ok)");
}

// Connects a bare client, without the link's type conversion, so that tests can send values the
// link would adapt or refuse first. The client calls the connector with host and port, and the
// lambda supplies the TCP connection.
Result<std::unique_ptr<OpcuaClient>> client_of(const FakeOpcuaServer& server) {
  return OpcuaClient::connect(
      server.endpoint(), 2000ms,
      [](const std::string& host_port, std::chrono::milliseconds limit) -> Result<Socket> {
        VELMOR_TRY_ASSIGN(comms::TcpSocket socket,
                          comms::connect_host_port(host_port, limit, "OPC UA server"));
        // The descriptor is released from the first wrapper and handed to the second, so that one
        // object alone closes it.
        return Socket(socket.release());
      });
}

TEST(OpcuaClientOverFake, SessionGatingAndServerRefusals) {
  const auto server = start(plc_points());
  std::unique_ptr<OpcuaClient> client = client_of(*server).value();
  // The node holds an Int32, so the Int16 written next is refused by the server itself and the
  // value stays 7, as the read near the end of this test confirms.
  const NodeId part = NodeId::string(4, "GVL.stRequest.nPart");
  EXPECT_EQ(failure(client->write(part, Variant::of(std::int16_t{1}))),
            "the server refused the write to 'ns=4;s=GVL.stRequest.nPart': BadTypeMismatch");
  // Results come back in the order asked, one per node, repeats included. The unknown node in the
  // middle carries its own bad status and does not spoil its neighbours. The data type arrives as
  // a node id: i=6 is Int32.
  const std::vector<ReadResult> results =
      client->read({part, NodeId::string(4, "Nope"), part}, kAttributeDataType).value();
  ASSERT_EQ(results.size(), 3U);
  EXPECT_EQ(results[0].value, Variant::of(NodeId::numeric(0, 6)));
  EXPECT_EQ(results[1].status, kBadNodeIdUnknown);
  // An attribute the server does not offer is also reported per node; the call as a whole
  // succeeds.
  EXPECT_EQ(client->read({part}, 1).value().at(0).status, kBadAttributeIdInvalid);
  EXPECT_TRUE(client->read({}, kAttributeValue).value().empty());

  // Closing the session leaves the connection usable. Reads are then refused, a failed activation
  // with "user" changes nothing, as the refused browse shows, and activating with "anonymous" on
  // the same client makes reads work again.
  ASSERT_TRUE(client->close_session().ok());
  EXPECT_EQ(failure(client->read({part}, kAttributeValue)),
            "the server refused: BadSessionNotActivated");
  EXPECT_EQ(failure(client->activate_session("user")),
            "the server refused: BadIdentityTokenRejected");
  EXPECT_EQ(failure(client->browse(NodeId::numeric(0, 85))),
            "the server refused: BadSessionNotActivated");
  ASSERT_TRUE(client->activate_session("anonymous").ok());
  EXPECT_EQ(client->read({part}, kAttributeValue).value().at(0).value,
            Variant::of(std::int32_t{7}));
  // A service the server does not implement is answered with a refusal too, so the client reports
  // a status here and not a broken connection.
  EXPECT_EQ(failure(client->call_service(type_ids::kBrowseNextRequest,
                                         type_ids::kBrowseNextResponse, "")),
            "the server refused: BadServiceUnsupported");
}

TEST(OpcuaLinkOverFake, ListsTheVariablesUnderObjects) {
  const auto server = start(plc_points());
  std::unique_ptr<comms::Link> link = test::open_endpoint(server->endpoint()).value();
  // Sorted by id, not in the order of plc_points. An array appears under its element type, without
  // the length. The numeric id and `GVL.x` are absent, since the tree under Objects is built from
  // the dotted names of string ids; the folders in between are not listed either.
  const std::vector<comms::PointListing> expected = {
      {"ns=4;s=GVL.aSlots", "Int32"},
      {"ns=4;s=GVL.nBig", "UInt64"},
      {"ns=4;s=GVL.nByte", "Byte"},
      {"ns=4;s=GVL.stRequest.bTrigger", "Boolean"},
      {"ns=4;s=GVL.stRequest.nPart", "Int32"},
      {"ns=4;s=GVL.stResponse.fY", "Float"},
      {"ns=4;s=GVL.stResponse.rX", "Double"},
      {"ns=4;s=GVL.stResponse.sText", "String"},
  };
  EXPECT_EQ(link->list_points().value(), expected);
}

TEST(OpcuaLinkOverFake, TwoClientsShareOneTableAndADroppedServerEndsThem) {
  auto server = start({{"ns=4;s=GVL.n", Variant::of(std::int32_t{1})}});
  // Copied now because the server is destroyed before the address is used for the last time.
  const std::string endpoint = server->endpoint();
  std::unique_ptr<comms::Link> first = test::open_endpoint(server->endpoint()).value();
  std::unique_ptr<comms::Link> second = test::open_endpoint(server->endpoint()).value();
  // Written over one connection and read over the other, so the value must pass through the
  // server's table and cannot come from something the first link remembers.
  ASSERT_TRUE(first->write("ns=4;s=GVL.n", LinkValue::integer(42)).ok());
  EXPECT_EQ(second->read("ns=4;s=GVL.n", FieldType::integer()).value(), LinkValue::integer(42));

  server.reset();
  // Leaves time for the end of the connection to reach the client before the next read.
  std::this_thread::sleep_for(300ms);
  const std::string after = failure(first->read("ns=4;s=GVL.n", FieldType::integer()));
  // Just the start is compared, because the rest can depend on how the system reports the lost
  // connection.
  EXPECT_TRUE(after.starts_with("the connection failed: ")) << after;
  // Nothing listens there any more: the connection is refused and the peer named.
  const std::string refused = failure(test::open_endpoint(endpoint));
  EXPECT_NE(refused.find("OPC UA server"), std::string::npos) << refused;
}

TEST(OpcuaLinkSettings, CheckedBeforeConnecting) {
  const struct {
    std::string keys;
    std::string expected;
  } cases[] = {
      {"", "link 'plc' needs an `endpoint`: the server's address, as opc.tcp://192.168.1.20:4840"},
      {"endpoint = 4840",
       "link 'plc' needs an `endpoint`: the server's address, as opc.tcp://192.168.1.20:4840"},
      {"endpoint = \"opc.tcp://plc\"\ntimeout_ms = 0",
       "link 'plc': `timeout_ms` is between 1 and 600000, not 0"},
      {"endpoint = \"OPC.TCP://plc\"",
       "'OPC.TCP://plc' is not an OPC UA endpoint; it starts opc.tcp://, as in "
       "opc.tcp://192.168.1.20:4840"},
      {"endpoint = \"http://plc\"",
       "'http://plc' is not an OPC UA endpoint; it starts opc.tcp://, as in "
       "opc.tcp://192.168.1.20:4840"},
      {"endpoint = \"opc.tcp://\"", "'opc.tcp://' names no host"},
      {"endpoint = \"opc.tcp:///x\"", "'opc.tcp:///x' names no host"},
  };
  // The same text must come from the settings check, the profile's own check and the attempt to
  // open. A number given as `endpoint` is treated like a missing one, and the scheme has to be in
  // lower case.
  for (const auto& c : cases) {
    const comms::LinkProfile link = test::opcua_link(c.keys);
    EXPECT_EQ(failure(comms::check_opcua_params(link)), c.expected) << c.keys;
    EXPECT_EQ(failure(link.check()), c.expected) << c.keys;
    EXPECT_EQ(failure(comms::open_link(link)), c.expected) << c.keys;
  }
  // The result is the host and port to connect to. A path after the host is dropped, and 4840 is
  // added where no port is found; the colons inside [::1] do not count as one. 65536 is beyond the
  // 16-bit range, so `plc:65536` is kept whole and the default follows it.
  const std::pair<std::string, std::string> endpoints[] = {
      {"opc.tcp://plc", "plc:4840"},
      {"opc.tcp://plc:4841/UA/Server", "plc:4841"},
      {"opc.tcp://[::1]", "[::1]:4840"},
      {"opc.tcp://plc:+80", "plc:+80"},
      {"opc.tcp://plc:65536", "plc:65536:4840"},
  };
  for (const auto& [endpoint, address] : endpoints) {
    EXPECT_EQ(parse_opcua_endpoint(endpoint).value(), address);
  }
}

TEST(FakeOpcuaServerTable, BrowsesDottedStringIds) {
  const std::map<std::string, Variant> table = {
      {"ns=4;s=GVL.a.x", Variant::of(1.0)},
      {"ns=4;s=GVL.a.y", Variant::of(2.0)},
      {"ns=4;s=GVL.b", Variant::of(true)},
      {"ns=2;i=7", Variant::of(true)},
  };
  // Turns children into short texts: V for node class 2, a variable, and O otherwise, here the
  // folders.
  const auto names = [&](const NodeId& node) {
    std::vector<std::string> out;
    for (const BrowseChild& child : browse_children(node, table)) {
      out.push_back(format_node_id(child.node) + (child.node_class == 2 ? " V" : " O") + " " +
                    child.name);
    }
    return out;
  };
  using V = std::vector<std::string>;
  // GVL is not in the table itself. It comes from the first part of three ids and is still listed
  // once; the numeric id adds nothing.
  EXPECT_EQ(names(NodeId::numeric(0, 85)), V{"ns=4;s=GVL O GVL"});
  // One level per call: `GVL.a` appears as a folder, and its two points only when it is browsed
  // itself. The extra parentheses keep the macro from splitting the braced list at its comma.
  EXPECT_EQ(names(NodeId::string(4, "GVL")), (V{"ns=4;s=GVL.a O a", "ns=4;s=GVL.b V b"}));
  EXPECT_EQ(names(NodeId::string(4, "GVL.a")), (V{"ns=4;s=GVL.a.x V x", "ns=4;s=GVL.a.y V y"}));
  // The namespace has to match as well as the name.
  EXPECT_TRUE(names(NodeId::string(2, "GVL")).empty());
  EXPECT_TRUE(names(NodeId::numeric(0, 84)).empty());
}

TEST(FakeOpcuaServerTable, SameTypeForWrites) {
  const Variant three = Variant::array(
      {Variant::of(std::int32_t{1}), Variant::of(std::int32_t{2}), Variant::of(std::int32_t{3})});
  const struct {
    Variant held;
    Variant written;
    bool same;
  } cases[] = {
      {Variant::of(std::int32_t{1}), Variant::of(std::int32_t{9}), true},
      {Variant::of(std::int32_t{1}), Variant::of(std::int16_t{9}), false},
      {Variant::of(NodeId::numeric(0, 1)), Variant::of(NodeId::string(1, "x")), true},
      {Variant::other(13), Variant::other(15), true},
      {three, Variant::of(std::int32_t{1}), false},
      {three, three, true},
      {three,
       Variant::array({Variant::of(std::int32_t{1}), Variant::of(std::int16_t{2}),
                       Variant::of(std::int32_t{3})}),
       false},
      {three, Variant::array({Variant::of(std::int32_t{1})}), false},
  };
  // The type is compared and the value is not, so 1 and 9 match as Int32, and two node ids match
  // whatever their form. Arrays need equal lengths, and a single Int16 in the middle is enough to
  // differ, so looking at the first element alone would not do.
  for (const auto& c : cases) {
    EXPECT_EQ(same_opcua_type(c.held, c.written), c.same)
        << OpcuaType::name(c.held) << " <- " << OpcuaType::name(c.written);
  }
}

}  // namespace
}  // namespace velmor::opcua

namespace velmor::opcua {
namespace {

// One request to the simulated server as raw bytes: the four sequence fields given here, the
// type id, a RequestHeader with handle 7, then the body.
Buffer raw_request(std::uint32_t type, std::string_view body) {
  Buffer out;
  // Channel id, token id, sequence number and request id, 16 bytes together. The values are
  // arbitrary but distinct, so that an echo in the wrong order would show.
  for (const std::uint32_t field : {77U, 88U, 99U, 111U}) put_u32(out, field);
  encode_node_id(out, NodeId::numeric(0, type));
  // A null node id as the authentication token: the request belongs to no session.
  encode_node_id(out, NodeId::numeric(0, 0));
  put_u64(out, 0);
  put_u32(out, 7);
  put_u32(out, 0);
  put_string(out, std::nullopt);
  put_u32(out, 1000);
  // These three zero bytes are an empty extension object: a two-byte null node id, then the
  // encoding byte for no body.
  put_u8(out, 0);
  put_u8(out, 0);
  put_u8(out, 0);
  out.append(body);
  return out;
}

// An OPN message starts differently from a MSG: channel id, policy URI, two null certificate
// fields, then the sequence number 5 and request id 6.
Buffer raw_open(std::string_view policy) {
  Buffer out;
  put_u32(out, 0);
  put_string(out, policy);
  put_string(out, std::nullopt);
  put_string(out, std::nullopt);
  put_u32(out, 5);
  put_u32(out, 6);
  // The request is built with the MSG fields in front, so its first 16 bytes are cut off before it
  // is joined to the OPN header.
  const Buffer request = raw_request(type_ids::kOpenSecureChannelRequest, std::string(24, '\0'));
  out.append(request.substr(16));
  return out;
}

TEST(FakeOpcuaServerWire, TakesMessagesInAnyOrderAndRefusesSecuredChannels) {
  Result<std::unique_ptr<FakeOpcuaServer>> server =
      start_fake_opcua_server("127.0.0.1:0", {{"ns=4;s=GVL.b", Variant::of(false)}});
  ASSERT_TRUE(server.ok());
  comms::TcpSocket socket =
      comms::connect_host_port("127.0.0.1:" + std::to_string((*server)->port()), 2s, "fake")
          .value();
  // Borrowed: the socket still owns the descriptor and has to live to the end of the test.
  const int fd = socket.fd();
  // A missing answer then fails the test after two seconds instead of blocking it.
  ASSERT_TRUE(set_read_timeout(fd, 2s).ok());

  // A request before Hello, OpenSecureChannel or a session: refused, its header echoed.
  Buffer read_body;
  // The body in wire order: maximum age 0, 3 for no time stamps, one node to read, its id and
  // attribute, a null index range, and an empty data encoding made of a namespace and a null name.
  put_f64(read_body, 0);
  put_u32(read_body, 3);
  put_u32(read_body, 1);
  encode_node_id(read_body, NodeId::string(4, "GVL.b"));
  put_u32(read_body, kAttributeValue);
  put_string(read_body, std::nullopt);
  put_u16(read_body, 0);
  put_string(read_body, std::nullopt);
  ASSERT_TRUE(
      write_all(fd, frame_chunk("MSG", 'F', raw_request(type_ids::kReadRequest, read_body))).ok());
  Chunk answer = read_chunk(fd).value();
  OpcuaReader reader(answer.body);
  for (const std::uint32_t field : {77U, 88U, 99U, 111U})
    EXPECT_EQ(read_u32(reader).value(), field);
  EXPECT_TRUE(read_node_id(reader).value().is_numeric(0, type_ids::kServiceFault));
  (void)read_i64(reader).value();
  // The response header holds a time stamp, read past above, then the request handle, then the
  // result. The 7 is the handle set in raw_request, which lets a client match the answer to its
  // request.
  EXPECT_EQ(read_u32(reader).value(), 7U);
  EXPECT_EQ(read_u32(reader).value(), kBadSessionNotActivated);

  // Two OpenSecureChannels get the same channel and token.
  for (int i = 0; i < 2; ++i) {
    // Sent on the same connection, so the refused read before it did not end it.
    ASSERT_TRUE(write_all(fd, frame_chunk("OPN", 'F', raw_open(kSecurityPolicyNone))).ok());
    answer = read_chunk(fd).value();
    ASSERT_EQ(answer.type(), "OPN");
    // The response ends with the channel id (4), token id (4), creation time (8), lifetime (4) and
    // the length of a nonce without bytes (4), 24 in all. The first eight of these are the two
    // ids.
    const std::string tail = answer.body.substr(answer.body.size() - 24, 8);
    // The length 8 is passed because the literal contains zero bytes, and without it the string
    // would stop after the first character.
    EXPECT_EQ(tail, std::string("\x01\0\0\0\x01\0\0\0", 8));
  }

  // The None URI with one byte more is another policy: ERR, then the connection ends.
  ASSERT_TRUE(
      write_all(fd, frame_chunk("OPN", 'F', raw_open(std::string(kSecurityPolicyNone) + "x")))
          .ok());
  answer = read_chunk(fd).value();
  ASSERT_EQ(answer.type(), "ERR");
  // An ERR body is a status code followed by a text giving the reason.
  OpcuaReader refusal(answer.body);
  EXPECT_EQ(read_u32(refusal).value(), kBadSecurityPolicyRejected);
  EXPECT_EQ(read_string(refusal).value(), "only SecurityPolicy None here");
  EXPECT_EQ(read_chunk(fd).error().root(), "the other end closed the connection");
}

}  // namespace
}  // namespace velmor::opcua
