// The simulated PLCs share one bounded connection server: a flood of idle connections never keeps
// a link out, and the quietest connection makes room for the newest.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comms/comms_support.hpp"
#include "comms/open_link.hpp"
#include "comms_ads/fake.hpp"
#include "comms_enip/fake_logix.hpp"
#include "comms_opcua/fake_server.hpp"
#include "net/socket.hpp"

namespace velmor::comms {
namespace {

using namespace std::chrono_literals;
using test_support::number;
using test_support::profile;
using test_support::text;

// A running fake, what keeps it running, and a link to it with a point it holds.
struct RunningPeer {
  std::shared_ptr<void> keep;
  std::uint16_t port = 0;
  LinkProfile link;
  std::string point;
};

RunningPeer opcua_peer() {
  std::shared_ptr<opcua::FakeOpcuaServer> server =
      opcua::start_fake_opcua_server("127.0.0.1:0",
                                     {{"ns=4;s=GVL.n", opcua::Variant::of(std::int32_t{0})}})
          .value();
  const std::uint16_t port = server->port();
  LinkProfile link = profile("opcua", {{"endpoint", text(server->endpoint())}});
  return {std::move(server), port, std::move(link), "ns=4;s=GVL.n"};
}

RunningPeer logix_peer() {
  std::shared_ptr<enip::FakeLogixController> plc =
      enip::start_fake_logix_controller(
          "127.0.0.1:0", {{"Count", enip::LogixValue::of_integer(enip::LogixKind::Dint, 0)}})
          .value();
  const std::uint16_t port = plc->port();
  LinkProfile link = profile("ethernet_ip", {{"host", text("127.0.0.1")}, {"port", number(port)}});
  return {std::move(plc), port, std::move(link), "Count"};
}

RunningPeer ads_peer() {
  auto device = std::make_shared<ads::FakeAdsDevice>(
      ads::start_fake_ads_device("127.0.0.1:0", {{"MAIN.nCount", "DINT"}}, true, ~0ULL).value());
  const std::uint16_t port = device->port();
  LinkProfile link = profile("ads", {{"host", text("127.0.0.1")},
                                     {"tcp_port", number(port)},
                                     {"net_id", text("127.0.0.1.1.1")},
                                     {"source_net_id", text("10.1.2.3.1.1")}});
  return {std::move(device), port, std::move(link), "MAIN.nCount"};
}

// True when the peer ended the connection within `limit`.
bool ended_by_peer(const net::Socket& socket, std::chrono::milliseconds limit) {
  char byte = 0;
  Result<std::size_t> count = socket.read_within(&byte, 1, limit);
  if (count.ok()) return *count == 0;
  return net::failure_of(count.error()) != net::IoFailure::TimedOut;
}

TEST(BoundedFakes, TwoHundredIdleConnectionsDoNotKeepALinkOut) {
  struct Case {
    const char* name;
    std::function<RunningPeer()> start;
  };
  const std::vector<Case> cases = {
      {"OPC UA", opcua_peer}, {"EtherNet/IP", logix_peer}, {"ADS", ads_peer}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunningPeer peer = c.start();
    const net::SocketAddress at =
        net::parse_socket_address("127.0.0.1:" + std::to_string(peer.port)).value();
    std::vector<net::Socket> idle;
    for (int i = 0; i < 200; ++i) idle.push_back(net::connect(at, net::Clock::now() + 2s).value());
    Result<std::unique_ptr<Link>> link = open_link(peer.link);
    ASSERT_TRUE(link.ok()) << link.error().text();
    EXPECT_TRUE((*link)->read(peer.point, FieldType::integer()).ok());
    // At most 64 at once: the first idle ones made room, the last ones are still open.
    EXPECT_TRUE(ended_by_peer(idle.front(), 2s));
    EXPECT_FALSE(idle.back().readable_now());
  }
}

}  // namespace
}  // namespace velmor::comms
