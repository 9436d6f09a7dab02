// The opcua link against node-opcua as the PLC's server, through a relay that counts the chunks
// each side sends: every scalar type and arrays both ways, refusals, a folder of 1500 variables,
// a string answered in several chunks, and a channel renewed through a long run.
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <thread>

#include "comms/line.hpp"
#include "comms/opcua_link.hpp"
#include "comms/peers.hpp"
#include "comms_opcua/client.hpp"
#include "opcua_support.hpp"
#include "support/temp_folder.hpp"

namespace velmor::opcua {
namespace {

using namespace std::chrono_literals;
using comms::FieldType;
using comms::LinkValue;
using test::failure;

// Forwards one connection at a time to the server, counting the chunks of each direction by
// their four letters ("OPNF" from the client, "MSGC" from the server).
class ChunkRelay {
 public:
  // The listener is bound before the thread starts, so endpoint() has its port and a client can
  // connect as soon as the constructor returns.
  explicit ChunkRelay(std::uint16_t upstream) : upstream_(upstream) {
    listener_ = listen_on("127.0.0.1:0").value();
    thread_ = std::thread([this] { run(); });
  }
  // The flag has to be set before the join, since run() loops until it sees it. The pumps hand the
  // same flag to read_chunk.
  ~ChunkRelay() {
    stop_ = true;
    thread_.join();
  }
  std::string endpoint() const { return "opc.tcp://127.0.0.1:" + std::to_string(listener_.port); }
  // The key is the side, a space and the chunk's head, such as "client MSGF". One that was never
  // counted reads as 0. The lock is needed because both pumps add to the map from their own
  // threads.
  int count(const std::string& direction_and_head) {
    const std::lock_guard lock(mutex_);
    return counts_[direction_and_head];
  }

 private:
  // Connections are served one after another: the next one is accepted only when both directions
  // of the current one have ended.
  void run() {
    while (!stop_) {
      pollfd waiting{listener_.socket.fd(), POLLIN, 0};
      // Waiting at most 50 ms at a time lets an idle relay notice stop_ soon, where a blocking
      // accept would hold up the destructor's join.
      if (::poll(&waiting, 1, 50) != 1) continue;
      std::optional<Socket> client = accept_connection(listener_);
      if (!client) continue;
      Result<comms::TcpSocket> server =
          comms::connect_host_port("127.0.0.1:" + std::to_string(upstream_), 2s, "OPC UA server");
      if (!server) continue;
      // release() hands the descriptor over to the Socket, so that only one object owns it.
      Socket upstream(server->release());
      // Each direction needs a thread, as either side may send while the other is silent. This one
      // borrows both sockets by reference, so it must be joined before they go out of scope.
      std::thread back([&] { pump(upstream, *client, "server "); });
      pump(*client, upstream, "client ");
      ::shutdown(upstream.fd(), SHUT_RDWR);
      ::shutdown(client->fd(), SHUT_RDWR);
      // The join comes after both sockets are shut down: a back pump still waiting for the server
      // would otherwise keep it from returning.
      back.join();
    }
  }
  // Copies whole chunks from one socket to the other until a read or a write fails, then shuts
  // down the sending side of `to` so that its peer sees the end of the stream.
  void pump(const Socket& from, const Socket& to, const std::string& side) {
    for (;;) {
      Result<Chunk> chunk = read_chunk(from.fd(), &stop_);
      if (!chunk) break;
      {
        const std::lock_guard lock(mutex_);
        // Counting comes before forwarding, so once a client has its answer, the chunks that
        // carried it are already in the counts.
        ++counts_[side + chunk->head];
      }
      // read_chunk returns the head and the body apart, so the chunk is framed again before it is
      // sent on.
      Buffer bytes = frame_chunk(chunk->type(), chunk->chunk_type(), chunk->body);
      if (!write_all(to.fd(), bytes)) break;
    }
    ::shutdown(to.fd(), SHUT_WR);
  }

  std::uint16_t upstream_;
  Listener listener_;
  // Atomic because the destructor sets it while run() and the pumps read it on other threads.
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::map<std::string, int> counts_;
  std::thread thread_;
};

// One node-opcua process serves the whole suite, so what a test writes stays there for the tests
// after it.
class NodeOpcuaServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new velmor::test::TempFolder();
    port_ = comms::test_peers::free_port();
    // The script gets its port, the token lifetime of 2500 ms that the renewal test counts on, and
    // the folder that also holds its log.
    process_ = new comms::test_peers::PeerProcess(
        {"/usr/bin/node",
         std::string(VELMOR_SOURCE_DIR) + "/tests/comms_opcua/opcua_peer_server.js",
         std::to_string(port_), "2500", folder_->path().string()},
        folder_->path() / "server.log");
    // The outcome is kept rather than asserted, so that SetUp can skip each test when the server
    // did not come up within 90 s.
    ready_ = comms::test_peers::wait_for_listener(port_, 90s);
  }
  static void TearDownTestSuite() {
    // The process goes before the folder it was given and logs into.
    delete process_;
    delete folder_;
  }
  void SetUp() override {
    if (!ready_) GTEST_SKIP() << "node-opcua did not start; see tests/peers (npm ci)";
  }
  static std::string endpoint() { return "opc.tcp://127.0.0.1:" + std::to_string(port_); }

  // These are pointers because the objects live from the suite's set-up to its tear-down, across
  // the fixture object that gtest makes for each test.
  static inline velmor::test::TempFolder* folder_ = nullptr;
  static inline comms::test_peers::PeerProcess* process_ = nullptr;
  static inline std::uint16_t port_ = 0;
  static inline bool ready_ = false;
};

// Turns a bare name into the node id of the server's variable: "Int32" becomes "ns=1;s=Int32".
std::string plc(const std::string& name) {
  return "ns=1;s=" + name;
}

TEST_F(NodeOpcuaServer, EveryScalarTypeAndArraysBothWays) {
  std::unique_ptr<comms::Link> link = test::open_endpoint(endpoint(), 5000).value();
  // node-opcua leaves the application name out of the endpoints CreateSession answers with.
  EXPECT_EQ(link->describe(), "an OPC UA server at " + endpoint() + ", without security");
  // `before` must equal the value the server script starts with. Several `after` values sit on the
  // edge of their type, such as -128 for SByte, 255 for Byte and 32767 for Int16.
  const struct {
    std::string name;
    FieldType type;
    LinkValue before, after;
  } cases[] = {
      {"Boolean", FieldType::boolean(), LinkValue::boolean(true), LinkValue::boolean(false)},
      {"SByte", FieldType::integer(), LinkValue::integer(-5), LinkValue::integer(-128)},
      {"Byte", FieldType::integer(), LinkValue::integer(200), LinkValue::integer(255)},
      {"Int16", FieldType::integer(), LinkValue::integer(-300), LinkValue::integer(32767)},
      {"UInt16", FieldType::integer(), LinkValue::integer(60000), LinkValue::integer(0)},
      {"Int32", FieldType::verdict(), LinkValue::integer(-70000), LinkValue::integer(3)},
      {"UInt32", FieldType::integer(), LinkValue::integer(4000000000), LinkValue::integer(1)},
      {"Int64", FieldType::integer(), LinkValue::integer(-2),
       LinkValue::integer(-9000000000000000000)},
      {"UInt64", FieldType::integer(), LinkValue::integer(5),
       LinkValue::integer(9000000000000000000)},
      {"Float", FieldType::real(), LinkValue::real(1.5), LinkValue::real(0.25)},
      {"Double", FieldType::real(), LinkValue::real(-2.25), LinkValue::real(1e-9)},
      {"String", FieldType::string(), LinkValue::str("hello"), LinkValue::str("grüße")},
      {"Int32Array", FieldType::list_of(FieldType::integer(), 10).value(),
       LinkValue::list({LinkValue::integer(1), LinkValue::integer(2), LinkValue::integer(3),
                        LinkValue::integer(4), LinkValue::integer(5), LinkValue::integer(6),
                        LinkValue::integer(7), LinkValue::integer(8), LinkValue::integer(9),
                        LinkValue::integer(10)}),
       LinkValue::list({LinkValue::integer(-1), LinkValue::integer(0), LinkValue::integer(0),
                        LinkValue::integer(0), LinkValue::integer(0), LinkValue::integer(0),
                        LinkValue::integer(0), LinkValue::integer(0), LinkValue::integer(0),
                        LinkValue::integer(99)})},
      {"DoubleArray", FieldType::list_of(FieldType::real(), 3).value(),
       LinkValue::list({LinkValue::real(0.5), LinkValue::real(1.5), LinkValue::real(2.5)}),
       LinkValue::list({LinkValue::real(-1), LinkValue::real(0), LinkValue::real(1e300)})},
  };
  // For Byte this reads 200, writes 255, reads 255 back and writes 200 again.
  for (const auto& c : cases) {
    EXPECT_EQ(link->read(plc(c.name), c.type).value(), c.before) << c.name;
    ASSERT_TRUE(link->write(plc(c.name), c.after).ok()) << c.name;
    EXPECT_EQ(link->read(plc(c.name), c.type).value(), c.after) << c.name;
    // The old value is put back because the other tests share this server.
    ASSERT_TRUE(link->write(plc(c.name), c.before).ok()) << c.name;
  }
  // No field type is passed here, so the length 10 has to come from what the server holds.
  EXPECT_EQ(link->point_type(plc("Int32Array")).value(),
            FieldType::list_of(FieldType::integer(), 10).value());
  EXPECT_EQ(link->point_type(plc("DoubleArray")).value(),
            FieldType::list_of(FieldType::real(), 3).value());
}

// Most numbers lie just outside their type: 2147483648 is 2^31, one more than an Int32 holds, and
// 4294967296 is 2^32, one more than a UInt32 holds. The last rows are values of the wrong kind or
// the wrong length.
TEST_F(NodeOpcuaServer, RangeErrorsAndUnknownNodes) {
  std::unique_ptr<comms::Link> link = test::open_endpoint(endpoint(), 5000).value();
  const struct {
    std::string name;
    LinkValue value;
    std::string expected;
  } cases[] = {
      {"Byte", LinkValue::integer(300), "300 does not fit in the server's Byte"},
      {"Byte", LinkValue::integer(-1), "-1 does not fit in the server's Byte"},
      {"SByte", LinkValue::integer(128), "128 does not fit in the server's SByte"},
      {"Int16", LinkValue::integer(-32769), "-32769 does not fit in the server's Int16"},
      {"UInt16", LinkValue::integer(65536), "65536 does not fit in the server's UInt16"},
      {"Int32", LinkValue::integer(2147483648), "2147483648 does not fit in the server's Int32"},
      {"UInt32", LinkValue::integer(4294967296), "4294967296 does not fit in the server's UInt32"},
      {"UInt64", LinkValue::integer(-1), "-1 does not fit in the server's UInt64"},
      {"Int32", LinkValue::real(2.5), "2.5 cannot be written where the server holds a Int32"},
      {"Boolean", LinkValue::integer(1), "the server holds a Boolean there, not a whole number"},
      {"Double", LinkValue::boolean(true),
       "TRUE cannot be written where the server holds a Double"},
      {"Int32Array", LinkValue::list({LinkValue::integer(1)}),
       "the server holds Int32[10] there, and the field sends 1 values"},
  };
  // The message names the node first, as in "'ns=1;s=Byte': 300 does not fit in the server's
  // Byte".
  for (const auto& c : cases) {
    EXPECT_EQ(failure(link->write(plc(c.name), c.value)), "'" + plc(c.name) + "': " + c.expected);
  }
  EXPECT_EQ(failure(link->read(plc("Nope"), FieldType::integer())),
            "the server has no node 'ns=1;s=Nope'. `velmor comms symbols` lists the ones it has.");
  EXPECT_EQ(failure(link->write(plc("Nope"), LinkValue::integer(1))),
            "the server has no node 'ns=1;s=Nope'. `velmor comms symbols` lists the ones it has.");
  EXPECT_EQ(failure(link->read(plc("Double"), FieldType::integer())),
            "'ns=1;s=Double' is a Double on the server, which cannot be int");
}

TEST_F(NodeOpcuaServer, ListsAFolderOf1500AndReadsALongStringInChunks) {
  ChunkRelay relay(port_);
  std::unique_ptr<comms::Link> link = test::open_endpoint(relay.endpoint(), 5000).value();
  const std::vector<comms::PointListing> points = link->list_points().value();
  // The list also holds the variables of the other tests, so only names with the folder's prefix
  // are counted.
  int many = 0;
  for (const comms::PointListing& p : points) {
    if (p.name.starts_with("ns=1;s=Many")) {
      ++many;
      EXPECT_EQ(p.type_text, "Int32") << p.name;
    }
  }
  EXPECT_EQ(many, 1500);
  EXPECT_TRUE(std::is_sorted(points.begin(), points.end(),
                             [](const auto& a, const auto& b) { return a.name < b.name; }));
  EXPECT_NE(std::find(points.begin(), points.end(), comms::PointListing{plc("UInt64"), "UInt64"}),
            points.end());
  EXPECT_GE(relay.count("client MSGF"), 1 + 2 + 1 + 8);  // the session, Browse, BrowseNext, Reads

  // Answers to the listing may have come in chunks too, so the string's own chunks are counted as
  // the difference from here.
  const int chunked_before = relay.count("server MSGC");
  const LinkValue big = link->read(plc("BigString"), FieldType::string()).value();
  // The string is 204800 characters long. MSGC counts only chunks that are not the last, so a
  // difference of 3 means an answer of at least four chunks.
  EXPECT_EQ(big.as_str(), std::string(200 * 1024, 'x'));
  EXPECT_GE(relay.count("server MSGC") - chunked_before, 3);
}

// Reads for 10 s through the relay, which sees the renewals the link makes by itself. With 10 /
// 1.875 = 5.3 there is time for five of them after the first OPN, so asking for 5 in all leaves
// one to spare.
TEST_F(NodeOpcuaServer, RenewsItsChannelThroughALongRun) {
  ChunkRelay relay(port_);
  std::unique_ptr<comms::Link> link = test::open_endpoint(relay.endpoint(), 5000).value();
  const auto end = std::chrono::steady_clock::now() + 10s;
  int reads = 0;
  while (std::chrono::steady_clock::now() < end) {
    // A read that fails during a renewal ends the test at once and prints how many reads went well
    // before it.
    ASSERT_EQ(failure(link->read(plc("Int32"), FieldType::integer())), "(ok)") << reads;
    ++reads;
    std::this_thread::sleep_for(100ms);
  }
  // The first OpenSecureChannel, then one renewal for every 1.875 s of the 2.5 s tokens.
  EXPECT_GE(relay.count("client OPNF"), 5) << reads;
}

}  // namespace
}  // namespace velmor::opcua
