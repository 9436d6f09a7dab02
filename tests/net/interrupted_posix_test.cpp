// A signal that interrupts a blocked read or receive (EINTR) does not end it: a POSIX matter.
#include "net/socket.hpp"
#include "net/udp.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include "net/alarm.hpp"
#include "net/loopback_peers.hpp"

namespace velmor::net {
namespace {

using namespace std::chrono_literals;
using test::Connected;
using test::connected_pair;
using test::udp_on_loopback;

// The peer's socket the alarm handler finishes the message on.
int g_alarm_peer = -1;

void send_rest_on_alarm(int) {
  const char rest[] = "llo";
  (void)::send(g_alarm_peer, rest, 3, MSG_NOSIGNAL);
}

TEST(NetRead, AnInterruptedReadGoesOn) {
  Connected pair = connected_pair();
  ASSERT_TRUE(pair.ours.set_read_timeout(5s).ok());
  ASSERT_TRUE(pair.peer.write_all("he").ok());
  g_alarm_peer = pair.peer.fd();
  // The blocked read comes back with EINTR when the alarm rings.
  Result<std::string> read = Error("not read");
  {
    const test::AlarmOnce alarm(send_rest_on_alarm);
    ASSERT_TRUE(alarm.armed());
    read = pair.ours.read_exact(5);
  }
  ASSERT_TRUE(read.ok()) << read.error().text();
  EXPECT_EQ(*read, "hello");
}

// The socket and address the alarm handler sends the awaited datagram from and to.
int g_udp_alarm_sender = -1;
SocketAddress g_udp_alarm_target;

void send_datagram_on_alarm(int) {
  const char late = 'L';
  (void)::sendto(g_udp_alarm_sender, &late, 1, 0, g_udp_alarm_target.get(),
                 g_udp_alarm_target.size);
}

TEST(NetUdp, AnInterruptedReceiveGoesOn) {
  const UdpSocket receiver = udp_on_loopback();
  const UdpSocket sender = udp_on_loopback();
  g_udp_alarm_sender = sender.fd();
  g_udp_alarm_target = receiver.local_address().value();
  // The blocked receive comes back with EINTR when the alarm rings.
  std::array<std::uint8_t, 64> buffer{};
  Result<Datagram> got = Error("not received");
  {
    const test::AlarmOnce alarm(send_datagram_on_alarm);
    ASSERT_TRUE(alarm.armed());
    got = receiver.receive_within(buffer, 5s);
  }
  ASSERT_TRUE(got.ok()) << got.error().text();
  ASSERT_EQ(got->size, 1U);
  EXPECT_EQ(buffer[0], 'L');
}

}  // namespace
}  // namespace velmor::net
