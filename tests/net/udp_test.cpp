#include "net/udp.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include "net/loopback_peers.hpp"

namespace velmor::net {
namespace {

using namespace std::chrono_literals;

using test::kLoopbackIpv4;
using test::udp_on_loopback;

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
  EXPECT_EQ(got->from.ipv4(), std::optional<std::uint32_t>(kLoopbackIpv4));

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

TEST(NetUdp, ALongDatagramIsCutToTheBufferAndAClosedPortFailsNoLaterReceive) {
  const UdpSocket receiver = udp_on_loopback();
  const UdpSocket sender = udp_on_loopback();
  const std::array<std::uint8_t, 10> long_one{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'};
  ASSERT_TRUE(sender.send_to(address_of(receiver), long_one).ok());
  ASSERT_TRUE(sender.send_to(address_of(receiver), std::array<std::uint8_t, 1>{'z'}).ok());
  std::array<std::uint8_t, 4> small{};
  const Result<Datagram> cut = receiver.receive_within(small, 2s);
  ASSERT_TRUE(cut.ok()) << cut.error().text();
  EXPECT_EQ(cut->size, small.size());
  EXPECT_EQ(std::string(small.begin(), small.end()), "abcd");
  EXPECT_EQ(cut->from.text(), address_of(sender).text());
  // The rest of the long one is gone: the next receive is the next datagram.
  const Result<Datagram> next = receiver.receive_within(small, 2s);
  ASSERT_TRUE(next.ok()) << next.error().text();
  EXPECT_EQ(next->size, 1U);
  EXPECT_EQ(small[0], 'z');

  // A datagram sent to a port nothing holds is lost without failing the sender's receives.
  SocketAddress closed;
  {
    const UdpSocket gone = udp_on_loopback();
    closed = address_of(gone);
  }
  ASSERT_TRUE(sender.send_to(closed, long_one).ok());
  std::array<std::uint8_t, 64> buffer{};
  const Result<Datagram> quiet = sender.receive_within(buffer, 50ms);
  ASSERT_FALSE(quiet.ok());
  EXPECT_EQ(failure_of(quiet.error()), IoFailure::TimedOut) << quiet.error().text();
  ASSERT_TRUE(receiver.send_to(address_of(sender), std::array<std::uint8_t, 1>{'y'}).ok());
  const Result<Datagram> heard = sender.receive_within(buffer, 2s);
  ASSERT_TRUE(heard.ok()) << heard.error().text();
  EXPECT_EQ(text_of(buffer, *heard), "y");
}

}  // namespace
}  // namespace velmor::net
