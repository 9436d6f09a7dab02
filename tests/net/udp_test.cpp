#include "net/udp.hpp"

#include "net/alarm.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

namespace velmor::net {
namespace {

using namespace std::chrono_literals;

UdpSocket udp_on_loopback() {
  return bind_udp(ipv4_address(INADDR_LOOPBACK, 0)).value();
}

SocketAddress address_of(const UdpSocket& socket) {
  return socket.local_address().value();
}

std::string text_of(const std::array<std::uint8_t, 64>& buffer, const Datagram& got) {
  return std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got.size));
}

TEST(NetUdp, DatagramsArriveWithTheirSenderAndAConnectedSocketHearsOnlyItsPeer) {
  const UdpSocket receiver = udp_on_loopback();
  const UdpSocket sender = udp_on_loopback();
  const UdpSocket stranger = udp_on_loopback();
  const std::array<std::uint8_t, 3> hello{'a', 'b', 'c'};
  ASSERT_TRUE(sender.send_to(address_of(receiver), hello).ok());

  std::array<std::uint8_t, 64> buffer{};
  const Result<Datagram> got = receiver.receive_within(buffer, 2s);
  ASSERT_TRUE(got.ok()) << got.error().text();
  EXPECT_EQ(text_of(buffer, *got), "abc");
  EXPECT_EQ(got->from.text(), address_of(sender).text());
  EXPECT_EQ(got->from.ipv4(), std::optional<std::uint32_t>(INADDR_LOOPBACK));

  // Once connected, the receiver takes only its peer's datagrams, and sends go to it.
  ASSERT_TRUE(receiver.connect(address_of(sender)).ok());
  ASSERT_TRUE(stranger.send_to(address_of(receiver), hello).ok());
  ASSERT_TRUE(sender.send_to(address_of(receiver), std::array<std::uint8_t, 1>{'s'}).ok());
  const Result<Datagram> peer = receiver.receive_within(buffer, 2s);
  ASSERT_TRUE(peer.ok());
  EXPECT_EQ(text_of(buffer, *peer), "s");
  ASSERT_TRUE(receiver.send(std::array<std::uint8_t, 2>{'o', 'k'}).ok());
  const Result<Datagram> back = sender.receive_within(buffer, 2s);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(text_of(buffer, *back), "ok");

  // An empty datagram (what wakes a waiting receiver) arrives as one of size 0.
  ASSERT_TRUE(sender.send_to(address_of(receiver), {}).ok());
  EXPECT_EQ(receiver.receive_within(buffer, 2s).value().size, 0U);
}

TEST(NetUdp, ReceivesTimeOutAndDrainingLeavesNothingWaiting) {
  const UdpSocket receiver = udp_on_loopback();
  const UdpSocket sender = udp_on_loopback();
  std::array<std::uint8_t, 64> buffer{};

  const Result<Datagram> within = receiver.receive_within(buffer, 20ms);
  ASSERT_FALSE(within.ok());
  EXPECT_EQ(failure_of(within.error()), IoFailure::TimedOut);
  // A time-out of zero still waits (for 1 us) rather than for ever.
  ASSERT_TRUE(receiver.set_receive_timeout(0us).ok());
  const Result<Datagram> zero = receiver.receive(buffer);
  ASSERT_FALSE(zero.ok());
  EXPECT_EQ(failure_of(zero.error()), IoFailure::TimedOut);

  for (std::uint8_t i = 0; i < 3; ++i)
    ASSERT_TRUE(sender.send_to(address_of(receiver), std::array<std::uint8_t, 1>{i}).ok());
  ASSERT_TRUE(receiver.receive_within(buffer, 2s).ok());
  receiver.drain();
  EXPECT_FALSE(receiver.receive_within(buffer, 20ms).ok());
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
  g_udp_alarm_target = address_of(receiver);
  // The blocked receive comes back with EINTR when the alarm rings.
  std::array<std::uint8_t, 64> buffer{};
  Result<Datagram> got = Error("not received");
  {
    const test::AlarmOnce alarm(send_datagram_on_alarm);
    ASSERT_TRUE(alarm.armed());
    got = receiver.receive_within(buffer, 5s);
  }
  ASSERT_TRUE(got.ok()) << got.error().text();
  EXPECT_EQ(text_of(buffer, *got), "L");
}

}  // namespace
}  // namespace velmor::net
