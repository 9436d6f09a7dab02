/*
 * Tests the messages connect_tcp gives when a peer stays silent, refuses or cannot be reached. The
 * messages are compared whole, so a changed word in one fails here. The failures are made locally:
 * a full listen queue for the time-out, a port without a listener for the refusal, and a separate
 * network namespace for the unreachable cases. That last test starts its own binary again inside
 * the namespace, and only the inner run compares the messages.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "comms/comms_support.hpp"
#include "comms/peers.hpp"
#include "comms/tcp.hpp"

namespace velmor::comms {
namespace {

using namespace std::chrono_literals;

using test_support::failure;

SocketAddress address(const std::string& text) {
  return parse_socket_address(text).value();
}

TEST(ConnectTcp, TimesOutOnAFullBacklog) {
  // A listener that never accepts, with a backlog of one whose queue the test fills.
  const int listener = ::socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 any{};
  any.sin6_family = AF_INET6;
  any.sin6_addr = in6addr_loopback;
  socklen_t size = sizeof any;
  // The port is still zero from `any{}`, so the kernel picks a free one; getsockname below reads
  // it back.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&any), size), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&any), &size), 0);
  const std::string where = "[::1]:" + std::to_string(ntohs(any.sin6_port));
  std::vector<TcpSocket> queued;
  Result<TcpSocket> last = Error("not tried");
  // The kernel decides how many connections a backlog of one lets through, so the loop connects
  // until one fails, eight at most.
  for (int i = 0; i < 8; ++i) {
    last = connect_tcp(address(where), 150ms, "PLC");
    if (!last.ok()) break;
    queued.push_back(std::move(last).value());
  }
  ASSERT_FALSE(last.ok()) << "the backlog never filled";
  EXPECT_EQ(failure(last),
            "no PLC answered at " + where +
                " within 150 ms: check that it is switched on and on "
                "this network, that ::1 is its address, and that no firewall blocks port " +
                std::to_string(ntohs(any.sin6_port)));
  ::close(listener);
  // Whole seconds are written as seconds, with a singular for one; 1500 ms is not whole and stays
  // in milliseconds.
  EXPECT_EQ(timeout_text(2000ms), "2 seconds");
  EXPECT_EQ(timeout_text(1000ms), "1 second");
  EXPECT_EQ(timeout_text(1500ms), "1500 ms");
}

TEST(ConnectTcp, RefusedNamesThePeerTwice) {
  // Nothing listens on a port that was just found free, so the connect is refused at once instead
  // of running into the 2 s limit.
  const std::uint16_t port = test_peers::free_port();
  const std::string where = "127.0.0.1:" + std::to_string(port);
  EXPECT_EQ(failure(connect_tcp(address(where), 2s, "Modbus server")),
            "no Modbus server answered at " + where +
                ": the computer at 127.0.0.1 is there, and nothing listens on port " +
                std::to_string(port) + ". Check the port, and that the Modbus server is running");
}

// Inside a network namespace of its own, with only the loopback device and one `unreachable`
// route, the two unreachable cases can be shown without touching a real network.
TEST(ConnectTcp, UnreachableInANetworkNamespace) {
  // Set only for the inner run started below. Without this branch the inner run would start yet
  // another one.
  if (std::getenv("VELMOR_TEST_IN_NETNS") != nullptr) {
    EXPECT_EQ(failure(connect_tcp(address("10.9.0.1:502"), 1s, "Modbus server")),
              "10.9.0.1 cannot be reached from this computer, so no Modbus server answered at "
              "10.9.0.1:502: check that this computer has an address on the same network as "
              "10.9.0.1");
    EXPECT_EQ(failure(connect_tcp(address("10.8.0.1:502"), 1s, "line")),
              "10.8.0.1 cannot be reached from this computer, so no line answered at "
              "10.8.0.1:502: check that this computer has an address on the same network as "
              "10.8.0.1");
    EXPECT_EQ(failure(local_ipv4_toward("10.8.0.1")),
              "10.8.0.1 cannot be reached from this computer (Network is unreachable): check "
              "that this computer has an address on the same network");
    return;
  }
  // Some systems forbid unprivileged namespaces, so a harmless `true` is tried first and the test
  // is skipped when that fails.
  test_peers::PeerProcess probe({"unshare", "-rn", "true"});
  if (!probe.started() || probe.wait(5s) != 0) {
    GTEST_SKIP() << "unshare -rn does not work here, so no network namespace can be made";
  }
  // A new namespace starts with loopback down. The binary's path is resolved here because inside
  // the shell /proc/self/exe would name the shell.
  const std::string inner =
      "ip link set lo up && ip route add unreachable 10.9.0.0/16 && VELMOR_TEST_IN_NETNS=1 exec " +
      std::filesystem::read_symlink("/proc/self/exe").string() +
      " --gtest_filter=ConnectTcp.UnreachableInANetworkNamespace > /dev/null 2>&1";
  test_peers::PeerProcess run({"unshare", "-rn", "sh", "-c", inner});
  EXPECT_EQ(run.wait(60s), 0) << "the checks inside the namespace failed; run " << inner;
}

}  // namespace
}  // namespace velmor::comms
