// The stream receiver against a scripted GVSP sender on the responder's address (127.0.0.2) and a
// scripted PACKETRESEND responder on port 3956 there, both test threads on loopback.
#include "gige/gvsp.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "gige/gige_support.hpp"
#include "support/wine.hpp"

namespace velmor::gige {
namespace {

using namespace std::chrono_literals;
using test::Received;
using test::Responder;

const Ipv4 local(127, 0, 0, 1);
const Ipv4 camera_address = test::responder_address;
const Ipv4 stranger(127, 0, 0, 3);
// Why the stranger's cases cannot run under Wine.
constexpr const char* kStrangerSendsAsTheCamera =
    "a datagram socket bound to 127.0.0.3 is bound to every address of the host and sends from "
    "127.0.0.1, the camera's address there";
using test::gvsp_header;
using test::gvsp_leader;
using test::gvsp_trailer;

// A picture of `size` bytes cut into data packets of `stride` bytes.
struct Picture {
  Bytes bytes;
  std::size_t stride;
  Picture(std::size_t size, std::size_t packet, std::uint8_t seed = 3) : stride(packet) {
    for (std::size_t i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 7 + seed));
  }
  std::uint32_t packets() const {
    return static_cast<std::uint32_t>((bytes.size() + stride - 1) / stride);
  }
  Bytes data(std::uint16_t block, std::uint32_t id) const {
    Bytes out = gvsp_header(block, 3, id);
    const std::size_t from = (id - 1) * stride;
    const std::size_t to = std::min(bytes.size(), from + stride);
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(from),
               bytes.begin() + static_cast<std::ptrdiff_t>(to));
    return out;
  }
};

// The test's camera: sends whole pictures with some data packets left out.
class Sender : public test::GvspSender {
 public:
  using GvspSender::GvspSender;
  void picture(std::uint16_t block, const Picture& p, const std::set<std::uint32_t>& skip = {}) {
    send(gvsp_leader(block));
    for (std::uint32_t id = 1; id <= p.packets(); ++id)
      if (skip.count(id) == 0) send(p.data(block, id));
    send(gvsp_trailer(block, p.packets() + 1));
  }
};

// A camera's control port that answers each PACKETRESEND with the packets asked for from `p`.
Responder::Script resend_from(const Picture& p) {
  return [&p](const Received& r) -> std::vector<Responder::Reply> {
    if (test::request_command(r) != cmd_packetresend) return {};
    std::vector<Responder::Reply> replies;
    for (std::uint32_t id = test::payload_u32(r, 4); id <= test::payload_u32(r, 8); ++id)
      replies.push_back({p.data(get_u16(r.bytes, 10), id)});
    return replies;
  };
}

// Every case runs twice: with the datagrams taken from a packet ring, and from the UDP socket in
// batches.
class GigeStream : public testing::TestWithParam<StreamReception> {
 protected:
  void SetUp() override {
    VELMOR_REQUIRE_OWN_LOOPBACK();
    if (GetParam() == StreamReception::packet_ring_where_possible) {
      const auto probe = open_stream_receiver(local, camera_address, 1);
      ASSERT_TRUE(probe.ok());
      if (!(*probe)->uses_packet_ring()) GTEST_SKIP() << "this process may not open a packet ring";
    }
  }

  std::unique_ptr<StreamReceiver> open(std::uint64_t payload) {
    auto opened = open_stream_receiver(local, camera_address, payload, GetParam());
    EXPECT_TRUE(opened.ok()) << opened.error().text();
    if (!opened.ok()) return nullptr;
    EXPECT_EQ((*opened)->uses_packet_ring(),
              GetParam() == StreamReception::packet_ring_where_possible);
    return std::move(*opened);
  }
  // The PACKETRESEND commands the responder has seen.
  static std::vector<Received> resends(Responder& responder) {
    std::vector<Received> out;
    for (const Received& r : responder.received())
      if (test::request_command(r) == cmd_packetresend) out.push_back(r);
    return out;
  }
};

TEST_P(GigeStream, DeliversAPictureAndIgnoresMalformedAndRepeatedDatagrams) {
  auto receiver = open(1024);
  ASSERT_TRUE(receiver);
  EXPECT_GT(receiver->receive_buffer(), 0);
  Sender sender(camera_address, receiver->port());
  ASSERT_TRUE(sender.bound());
  const Picture p(1000, 300);
  for (std::size_t n = 0; n < 8; ++n) sender.send(Bytes(n, 0x03));
  sender.send(gvsp_leader(1));
  Bytes short_leader = gvsp_leader(9);
  short_leader.resize(31);
  sender.send(short_leader);
  sender.send(p.data(1, 1));
  sender.send(p.data(1, 2));
  Picture other(1000, 300, 99);
  sender.send(other.data(1, 2));      // a duplicate: the first copy stays
  sender.send(gvsp_header(1, 3, 0));  // data packet id 0
  sender.send(gvsp_header(1, 5, 3));  // an unknown packet format
  sender.send(p.data(1, 3));
  sender.send(p.data(1, 4));
  sender.send(gvsp_trailer(1, 5));

  const auto frame = receiver->wait_frame(2s);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->data, p.bytes);  // cut to the bytes written, not the 1024 of the payload
  EXPECT_EQ(frame->timestamp, 0x100000002u);
  EXPECT_EQ(frame->pixel_format, 0x01080001u);
  EXPECT_EQ(frame->width, 40u);
  EXPECT_EQ(frame->height, 25u);
  EXPECT_EQ(frame->block_id, 1);
  const StreamCounts counts = receiver->counts();
  EXPECT_EQ(counts.frames, 1u);
  EXPECT_EQ(counts.lost, 0u);
}

TEST_P(GigeStream, AsksAgainForALostPacketAndPokesTheFirewall) {
  const Picture p(1000, 100);
  Responder responder(camera_address, resend_from(p));
  ASSERT_TRUE(responder.ready());
  auto receiver = open(1000);
  ASSERT_TRUE(receiver);
  Sender firewall(camera_address, 0, 40001);
  ASSERT_TRUE(firewall.bound());
  receiver->set_poke_target({camera_address, 40001});
  EXPECT_EQ(firewall.receive(), Bytes(4, 0));
  receiver->set_resend_target({camera_address, gvcp_port});

  Sender sender(camera_address, receiver->port());
  sender.picture(7, p, {4});
  const auto frame = receiver->wait_frame(2s);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->data, p.bytes);
  const std::vector<Received> asked = resends(responder);
  ASSERT_EQ(asked.size(), 1u);
  Bytes expected = {0x42, 0x00, 0x00, 0x40, 0x00, 0x0C, 0x00, 0x01, 0x00, 0x00, 0x00, 0x07};
  put_u32(expected, 4);
  put_u32(expected, 4);
  EXPECT_EQ(asked[0].bytes, expected);
  const StreamCounts counts = receiver->counts();
  EXPECT_EQ(counts.frames, 1u);
  EXPECT_EQ(counts.resent_packets, 1u);
  EXPECT_EQ(counts.rescued, 1u);

  // Two ranges of one picture: two requests with the next ids.
  sender.picture(8, p, {2, 6});
  ASSERT_TRUE(receiver->wait_frame(2s));
  const std::vector<Received> more = resends(responder);
  ASSERT_EQ(more.size(), 3u);
  EXPECT_EQ(test::request_id(more[1]), 2);
  EXPECT_EQ(test::payload_u32(more[1], 4), 2u);
  EXPECT_EQ(test::payload_u32(more[1], 8), 2u);
  EXPECT_EQ(test::request_id(more[2]), 3);
  EXPECT_EQ(test::payload_u32(more[2], 4), 6u);
  EXPECT_EQ(receiver->counts().resent_packets, 3u);
  EXPECT_EQ(receiver->counts().rescued, 2u);
}

TEST_P(GigeStream, LosesPicturesItCannotRescue) {
  struct Case {
    const char* what;
    bool resend_target;
    bool responder_answers;
    std::set<std::uint32_t> skip;
    std::size_t requests;
  };
  const Case cases[] = {
      {"no resend target", false, true, {4}, 0},
      {"more than a quarter missing", true, true, {2, 3, 5}, 0},
      {"still missing after three rounds", true, false, {4}, 3},
  };
  const Picture p(1000, 100);
  for (const Case& c : cases) {
    Responder responder(camera_address, [&](const Received& r) -> std::vector<Responder::Reply> {
      if (test::request_command(r) != cmd_packetresend || !c.responder_answers) return {};
      return {{p.data(get_u16(r.bytes, 10), test::payload_u32(r, 4))}};
    });
    ASSERT_TRUE(responder.ready());
    auto receiver = open(1000);
    ASSERT_TRUE(receiver);
    if (c.resend_target) receiver->set_resend_target({camera_address, gvcp_port});
    Sender sender(camera_address, receiver->port());
    const auto sent_at = std::chrono::steady_clock::now();
    sender.picture(3, p, c.skip);
    EXPECT_TRUE(test::eventually([&] { return receiver->counts().lost == 1; })) << c.what;
    std::this_thread::sleep_for(60ms);  // no late request after the picture is given up
    const std::vector<Received> asked = resends(responder);
    ASSERT_EQ(asked.size(), c.requests) << c.what;
    for (std::size_t i = 0; i < asked.size(); ++i) {
      EXPECT_EQ(test::request_id(asked[i]), i + 1) << c.what;
      // Each round waits at least 20 ms after the one before, so round i comes no sooner than
      // i waits after the picture was sent. (The gap between two arrivals is no bound: the
      // responder may take the first late on a busy machine and the next at once.)
      EXPECT_GE(asked[i].at - sent_at, static_cast<int>(i) * 20ms) << c.what;
    }
    EXPECT_EQ(receiver->counts().frames, 0u) << c.what;
    EXPECT_EQ(receiver->counts().lost, 1u) << c.what;
  }
}

TEST_P(GigeStream, CountsPicturesThatNeverCameWhole) {
  struct Case {
    std::uint16_t first;
    std::uint16_t second;
    std::uint64_t lost;
  };
  const Case cases[] = {{65534, 2, 2}, {65535, 1, 0}, {7, 8, 0}, {7, 10, 2}, {9, 9, 0}};
  const Picture p(600, 300);
  for (const Case& c : cases) {
    auto receiver = open(600);
    ASSERT_TRUE(receiver);
    Sender sender(camera_address, receiver->port());
    sender.picture(c.first, p);
    sender.picture(c.second, p);
    ASSERT_TRUE(test::eventually([&] { return receiver->counts().frames == 2; })) << c.first;
    EXPECT_EQ(receiver->counts().lost, c.lost) << c.first << " then " << c.second;
  }

  auto receiver = open(600);
  ASSERT_TRUE(receiver);
  Sender sender(camera_address, receiver->port());
  sender.send(gvsp_leader(1));
  sender.send(p.data(1, 1));
  sender.picture(2, p);  // picture 1's trailer never came
  sender.send(gvsp_leader(3));
  sender.send(p.data(3, 1));
  sender.send(p.data(3, 2));
  sender.send(gvsp_trailer(3, 1));  // a trailer announcing no data packet
  sender.send(gvsp_leader(4));
  sender.send(gvsp_trailer(5, 2));  // a trailer of another picture
  ASSERT_TRUE(test::eventually([&] { return receiver->counts().lost == 3; }));
  EXPECT_EQ(receiver->counts().frames, 1u);
}

TEST_P(GigeStream, AFullQueueDropsTheNewestPicture) {
  auto receiver = open(600);
  ASSERT_TRUE(receiver);
  Sender sender(camera_address, receiver->port());
  const Picture p(600, 300);
  for (std::uint16_t block = 1; block <= 3; ++block) sender.picture(block, p);
  ASSERT_TRUE(test::eventually([&] { return receiver->counts().lost == 1; }));
  EXPECT_EQ(receiver->counts().frames, 2u);
  EXPECT_EQ(receiver->take_frame()->block_id, 1);
  EXPECT_EQ(receiver->take_frame()->block_id, 2);
  EXPECT_FALSE(receiver->take_frame());
}

TEST_P(GigeStream, TheShortLastPacketArrivingFirstDoesNotScrambleThePicture) {
  auto receiver = open(1000);
  ASSERT_TRUE(receiver);
  Sender sender(camera_address, receiver->port());
  const Picture p(1000, 300);
  sender.send(gvsp_leader(1));
  sender.send(p.data(1, 4));  // 100 bytes
  for (std::uint32_t id = 1; id <= 3; ++id) sender.send(p.data(1, id));
  sender.send(gvsp_trailer(1, 5));
  const auto frame = receiver->wait_frame(2s);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->data, p.bytes);

  // Two short packets stored before a longer one: no one stride places them, so the picture is
  // lost rather than delivered scrambled.
  const Picture shorter(1000, 100);
  sender.send(gvsp_leader(2));
  sender.send(shorter.data(2, 9));
  sender.send(shorter.data(2, 10));
  for (std::uint32_t id = 1; id <= 4; ++id) sender.send(p.data(2, id));
  sender.send(gvsp_trailer(2, 5));
  ASSERT_TRUE(test::eventually([&] { return receiver->counts().lost == 1; }));
  EXPECT_EQ(receiver->counts().frames, 1u);
}

TEST_P(GigeStream, IgnoresDatagramsFromAnyoneButTheCamera) {
  VELMOR_SKIP_UNDER_WINE(kStrangerSendsAsTheCamera);
  auto receiver = open(1000);
  ASSERT_TRUE(receiver);
  Sender sender(camera_address, receiver->port());
  Sender intruder(stranger, receiver->port());
  ASSERT_TRUE(intruder.bound());
  const Picture p(1000, 300);
  const Picture forged(1000, 300, 200);
  sender.send(gvsp_leader(1));
  intruder.send(forged.data(1, 1));
  intruder.send(forged.data(1, 2));
  intruder.send(gvsp_trailer(1, 5));
  intruder.send(gvsp_leader(2));
  for (std::uint32_t id = 1; id <= 4; ++id) sender.send(p.data(1, id));
  sender.send(gvsp_trailer(1, 5));
  const auto frame = receiver->wait_frame(2s);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->data, p.bytes);
  EXPECT_EQ(receiver->counts().lost, 0u);
}

// The flush comes once the picture's first packets were taken, and at once, while they may still
// wait to be taken: either way they are dropped.
TEST_P(GigeStream, AFlushDropsWhatIsBeingAssembledAndStopEndsTheWait) {
  const Picture p(600, 300);
  std::unique_ptr<StreamReceiver> receiver;
  for (const auto pause : {20ms, 0ms}) {
    receiver = open(600);
    ASSERT_TRUE(receiver);
    Sender sender(camera_address, receiver->port());
    sender.send(gvsp_leader(1));
    sender.send(p.data(1, 1));
    std::this_thread::sleep_for(pause);
    const std::uint64_t before = receiver->request_flush();
    send_wake_datagram(local, receiver->port());
    ASSERT_TRUE(
        test::eventually([&] { return receiver->flush_acknowledged() == before + 1; }, 500ms));
    sender.send(p.data(1, 2));
    sender.send(gvsp_trailer(1, 3));
    sender.picture(40, p);  // the block ids start afresh: nothing counted as skipped
    ASSERT_TRUE(test::eventually([&] { return receiver->counts().frames == 1; })) << pause.count();
    EXPECT_EQ(receiver->counts().lost, 0u) << pause.count();
    EXPECT_EQ(receiver->take_frame()->block_id, 40) << pause.count();
  }

  receiver->stop();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(receiver->wait_frame(10s));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  receiver->stop();
}

// Pictures whose datagrams come in bursts, so that the receiver takes many at once and those in
// order land straight in the picture: each comes out byte for byte as sent, with the counts of
// datagrams taken one at a time. Packet 1 goes first on its own, so the rest of each burst meets a
// receiver that knows the picture's stride.
TEST_P(GigeStream, BurstsOfDatagramsGiveThePicturesAsSent) {
  const Picture p(1000, 300);  // the last packet carries 100 bytes
  const Picture forged(1000, 300, 200);
  Responder responder(camera_address, resend_from(p));
  ASSERT_TRUE(responder.ready());
  auto receiver = open(1000);
  ASSERT_TRUE(receiver);
  receiver->set_resend_target({camera_address, gvcp_port});
  Sender sender(camera_address, receiver->port());

  using Burst = std::vector<Bytes>;
  const auto data = [&](std::uint16_t block, std::vector<std::uint32_t> ids) {
    Burst out;
    for (const std::uint32_t id : ids) out.push_back(p.data(block, id));
    return out;
  };
  const auto join = [](std::initializer_list<Burst> parts) {
    Burst out;
    for (const Burst& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
  };
  struct Case {
    const char* what;
    std::function<Burst(std::uint16_t)> rest;  // after the leader and packet 1 of `block`
    std::uint16_t pictures;
    std::uint64_t frames;
    std::uint64_t lost;
    std::uint64_t resent;
  };
  const Case cases[] = {
      {"in order",
       [&](std::uint16_t b) {
         return join({data(b, {2, 3, 4}), {gvsp_trailer(b, 5)}});
       },
       1, 1, 0, 0},
      {"backwards",
       [&](std::uint16_t b) {
         return join({data(b, {4, 3, 2}), {gvsp_trailer(b, 5)}});
       },
       1, 1, 0, 0},
      {"two swapped",
       [&](std::uint16_t b) {
         return join({data(b, {3, 2, 4}), {gvsp_trailer(b, 5)}});
       },
       1, 1, 0, 0},
      {"each packet twice, the copy forged",
       [&](std::uint16_t b) {
         return join({data(b, {2}),
                      {forged.data(b, 2)},
                      data(b, {3}),
                      {forged.data(b, 3)},
                      data(b, {4}),
                      {forged.data(b, 4), forged.data(b, 1), gvsp_trailer(b, 5)}});
       },
       1, 1, 0, 0},
      {"short, empty and unknown datagrams between",
       [&](std::uint16_t b) {
         return join({data(b, {2}),
                      {Bytes(), Bytes(7, 3), gvsp_header(b, 5, 3)},
                      data(b, {3}),
                      {gvsp_header(b, 3, 0)},
                      data(b, {4}),
                      {gvsp_trailer(b, 5)}});
       },
       1, 1, 0, 0},
      {"the next picture in the same burst",
       [&](std::uint16_t b) {
         const auto next = static_cast<std::uint16_t>(b + 1);
         return join({data(b, {2, 3, 4}),
                      {gvsp_trailer(b, 5), gvsp_leader(next)},
                      data(next, {1, 2, 3, 4}),
                      {gvsp_trailer(next, 5)}});
       },
       2, 2, 0, 0},
      {"one lost and sent again on request",
       [&](std::uint16_t b) {
         return join({data(b, {2, 4}), {gvsp_trailer(b, 5)}});
       },
       1, 1, 0, 1},
      {"more than a quarter lost", [&](std::uint16_t b) { return Burst{gvsp_trailer(b, 5)}; }, 1, 0,
       1, 0},
  };
  std::uint16_t block = 1;
  StreamCounts before;
  for (const Case& c : cases) {
    sender.send_all({gvsp_leader(block), p.data(block, 1)});
    std::this_thread::sleep_for(20ms);
    sender.send_all(c.rest(block));
    ASSERT_TRUE(test::eventually([&] {
      const StreamCounts now = receiver->counts();
      return now.frames == before.frames + c.frames && now.lost == before.lost + c.lost;
    })) << c.what;
    for (std::uint64_t n = 0; n < c.frames; ++n) {
      const auto frame = receiver->take_frame();
      ASSERT_TRUE(frame) << c.what;
      EXPECT_EQ(frame->block_id, block + n) << c.what;
      EXPECT_EQ(frame->data, p.bytes) << c.what;
    }
    const StreamCounts after = receiver->counts();
    EXPECT_EQ(after.resent_packets, before.resent_packets + c.resent) << c.what;
    EXPECT_EQ(after.rescued, before.rescued + (c.resent > 0 ? 1 : 0)) << c.what;
    before = after;
    block = static_cast<std::uint16_t>(block + c.pictures);
  }
}

// A stranger's datagram received where the camera's next data packet was expected leaves nothing
// behind: a shorter packet 2 then comes with zeros after it, as it would have without the
// stranger.
TEST_P(GigeStream, AStrangersDatagramLeavesNoTraceWhereAPacketWasExpected) {
  VELMOR_SKIP_UNDER_WINE(kStrangerSendsAsTheCamera);
  auto receiver = open(1200);
  ASSERT_TRUE(receiver);
  Sender sender(camera_address, receiver->port());
  Sender intruder(stranger, receiver->port());
  ASSERT_TRUE(intruder.bound());
  const Picture p(1200, 300);
  const Picture forged(1200, 300, 200);
  sender.send_all({gvsp_leader(1), p.data(1, 1)});
  std::this_thread::sleep_for(20ms);
  intruder.send(forged.data(1, 2));
  std::this_thread::sleep_for(20ms);
  Bytes two = gvsp_header(1, 3, 2);
  two.insert(two.end(), p.bytes.begin() + 300, p.bytes.begin() + 500);
  sender.send_all({two, p.data(1, 3), p.data(1, 4), gvsp_trailer(1, 5)});
  const auto frame = receiver->wait_frame(2s);
  ASSERT_TRUE(frame);
  Bytes expected = p.bytes;
  std::fill(expected.begin() + 500, expected.begin() + 600, 0);
  EXPECT_EQ(frame->data, expected);
  EXPECT_EQ(receiver->counts().lost, 0u);
}

// A camera behind a network card (one end of a veth pair, the other in a namespace of its own)
// sends a picture when poked and a lost packet when asked: the picture comes whole and rescued.
TEST_P(GigeStream, TakesAPictureFromACameraBehindANetworkCard) {
  test::PeerNamespace ns("10.66.0.1", "10.66.0.2");
  VELMOR_REQUIRE_PEER(ns);
  const Ipv4 card(10, 66, 0, 1);
  const Ipv4 behind(10, 66, 0, 2);
  const Picture p(1000, 300);
  Responder camera(
      Ipv4(0),
      [&](const Received& r) -> std::vector<Responder::Reply> {
        if (r.bytes == Bytes(4, 0)) {
          std::vector<Responder::Reply> picture = {{gvsp_leader(5)}};
          for (const std::uint32_t id : {1u, 2u, 4u}) picture.push_back({p.data(5, id)});
          picture.push_back({gvsp_trailer(5, 5)});
          return picture;
        }
        if (test::request_command(r) == cmd_packetresend) return {{p.data(5, 3)}};
        return {};
      },
      ns.name());
  ASSERT_TRUE(camera.ready());
  auto opened = open_stream_receiver(card, behind, 1000, GetParam());
  ASSERT_TRUE(opened.ok()) << opened.error().text();
  std::unique_ptr<StreamReceiver> receiver = std::move(*opened);
  EXPECT_EQ(receiver->uses_packet_ring(),
            GetParam() == StreamReception::packet_ring_where_possible);
  receiver->set_resend_target({behind, gvcp_port});
  receiver->set_poke_target({behind, gvcp_port});
  const auto frame = receiver->wait_frame(3s);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->data, p.bytes);
  EXPECT_EQ(frame->block_id, 5);
  const StreamCounts counts = receiver->counts();
  EXPECT_EQ(counts.frames, 1u);
  EXPECT_EQ(counts.lost, 0u);
  EXPECT_EQ(counts.resent_packets, 1u);
  EXPECT_EQ(counts.rescued, 1u);
}

INSTANTIATE_TEST_SUITE_P(Reception, GigeStream,
                         testing::Values(StreamReception::packet_ring_where_possible,
                                         StreamReception::batched_udp),
                         [](const testing::TestParamInfo<StreamReception>& info) {
                           return info.param == StreamReception::batched_udp ? "BatchedUdp"
                                                                             : "PacketRing";
                         });

// A ring cannot put a datagram that came in pieces together, so the first piece turns the stream
// to its UDP socket, which can: the picture then in progress is lost, the next one comes whole.
TEST(GigeStreamRing, DatagramsInPiecesTurnTheStreamToItsSocket) {
  VELMOR_REQUIRE_ISOLATED();
  // Loopback cut to a 1500-byte MTU, so that 4008-byte datagrams travel in pieces.
  std::ifstream mtu_file("/sys/class/net/lo/mtu");
  std::string mtu;
  mtu_file >> mtu;
  ASSERT_FALSE(mtu.empty());
  if (!test::run("ip link set lo mtu 1500")) GTEST_SKIP() << "cannot change loopback's MTU";
  struct Restore {
    std::string mtu;
    ~Restore() { (void)test::run("ip link set lo mtu " + mtu); }
  } restore{mtu};

  auto opened = open_stream_receiver(local, camera_address, 12000);
  ASSERT_TRUE(opened.ok());
  std::unique_ptr<StreamReceiver> receiver = std::move(*opened);
  if (!receiver->uses_packet_ring()) GTEST_SKIP() << "this process may not open a packet ring";
  Sender sender(camera_address, receiver->port());
  const Picture p(12000, 4000);
  sender.picture(1, p);
  ASSERT_TRUE(test::eventually([&] { return !receiver->uses_packet_ring(); }));
  sender.picture(2, p);
  const auto frame = receiver->wait_frame(2s);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->block_id, 2);
  EXPECT_EQ(frame->data, p.bytes);
  EXPECT_TRUE(test::eventually([&] { return receiver->counts().lost == 1; }));
  EXPECT_EQ(receiver->counts().frames, 1u);
}

TEST(GigeStreamRules, SkippedBlockIdsAndTheResendCommand) {
  const std::tuple<std::uint16_t, std::uint16_t, std::uint64_t> cases[] = {
      {1, 2, 0}, {1, 4, 2}, {65534, 2, 2}, {65535, 1, 0}, {65535, 2, 1}, {10, 3, 65527}};
  for (const auto& [previous, next, skipped] : cases)
    EXPECT_EQ(skipped_block_ids(previous, next), skipped) << previous << " then " << next;
  const Bytes command = packet_resend_command(0xFFFF, 0x1234, 0x01020304, 0x00ABCDEF);
  const Bytes expected = {0x42, 0x00, 0x00, 0x40, 0x00, 0x0C, 0xFF, 0xFF, 0x00, 0x00,
                          0x12, 0x34, 0x00, 0x02, 0x03, 0x04, 0x00, 0xAB, 0xCD, 0xEF};
  EXPECT_EQ(command, expected);
}

}  // namespace
}  // namespace velmor::gige
