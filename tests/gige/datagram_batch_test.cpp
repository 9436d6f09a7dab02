// One batch receive on a real socket on 127.0.0.1: the bytes after each header land at their
// aimed place when they fit, the rest in the message's own buffer, and taking a message back
// gives its whole datagram and puts the place's zeros back.
#include "gige/datagram_batch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <utility>

#include "gige/gige_support.hpp"
#include "net/udp.hpp"

namespace velmor::gige {
namespace {

class BatchSockets : public testing::Test {
 protected:
  void SetUp() override {
    Result<net::UdpSocket> bound = net::bind_udp(net::ipv4_address(Ipv4(127, 0, 0, 1).value, 0));
    ASSERT_TRUE(bound.ok()) << bound.error().text();
    socket = std::move(bound).value();
    port = socket.local_address().value().port();
    ASSERT_TRUE(socket.set_receive_timeout(std::chrono::milliseconds(20)).ok());
    receiving = socket.fd();
  }

  net::UdpSocket socket;
  int receiving = -1;
  std::uint16_t port = 0;
};

Bytes datagram(std::uint32_t id, std::size_t count, std::uint8_t fill) {
  Bytes out = test::gvsp_header(1, 3, id);
  out.insert(out.end(), count, fill);
  return out;
}

TEST_F(BatchSockets, LandsInPlaceWhatFitsAndTakesBackTheRest) {
  const test::GvspSender sender(Ipv4(127, 0, 0, 1), port);
  const std::vector<Bytes> sent = {
      datagram(1, 10, 0xA1),    // fits its place exactly
      datagram(2, 4, 0xA2),     // shorter than its place
      datagram(3, 14, 0xA3),    // runs past its place into its own buffer
      Bytes(5, 0x55),           // shorter than a header
      datagram(9, 20000, 0xA9)  // not aimed, cut to the buffer
  };
  sender.send_all(sent);

  auto batch = std::make_unique<DatagramBatch>();
  Bytes picture(40, 0);
  batch->clear_aims();
  for (std::uint32_t i = 0; i < 4; ++i) batch->aim(i, picture.data() + i * 10, 10, i + 1);
  ASSERT_EQ(batch->receive(receiving), sent.size());

  EXPECT_EQ(batch->sender_ipv4(0), Ipv4(127, 0, 0, 1).value);
  EXPECT_EQ(batch->size(0), 18u);
  EXPECT_EQ(batch->size(4), stream_datagram_size);
  EXPECT_EQ(batch->aimed_id(2), 3u);
  EXPECT_TRUE(batch->in_place(0));
  EXPECT_TRUE(batch->in_place(1));
  EXPECT_FALSE(batch->in_place(2));
  EXPECT_FALSE(batch->in_place(3));
  EXPECT_FALSE(batch->in_place(4));
  EXPECT_EQ(batch->payload(0), picture.data());
  EXPECT_EQ(batch->payload(1), picture.data() + 10);
  Bytes expected(40, 0);
  std::fill_n(expected.begin(), 10, 0xA1);
  std::fill_n(expected.begin() + 10, 4, 0xA2);
  std::fill_n(expected.begin() + 20, 10, 0xA3);
  EXPECT_EQ(picture, expected);

  // Taken back, each message is its whole datagram in its own buffer and its place is zeros.
  for (const std::size_t i : {1u, 2u, 3u}) {
    batch->take_back(i);
    EXPECT_EQ(Bytes(batch->header(i), batch->header(i) + batch->size(i)), sent[i]) << i;
    EXPECT_EQ(batch->payload(i), batch->header(i) + stream_header_size) << i;
  }
  std::fill(expected.begin() + 10, expected.end(), 0);
  EXPECT_EQ(picture, expected);
  EXPECT_EQ(Bytes(batch->header(4), batch->header(4) + 24),
            Bytes(sent[4].begin(), sent[4].begin() + 24));

  // Nothing waiting: the receive time-out ends the wait with none.
  batch->clear_aims();
  EXPECT_EQ(batch->receive(receiving), 0u);
}

}  // namespace
}  // namespace velmor::gige
