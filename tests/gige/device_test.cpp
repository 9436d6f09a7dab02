/*
 * Checks the control side of a GigE camera, from text fields and wait times up to taking, keeping
 * and releasing control. Most tests send real requests over loopback: the channel sends a
 * datagram, a Responder hands it to a MemoryCamera, and that answers from its bytes and records
 * the writes for comparison. Registers have to be set before control is taken, because the timing
 * and the optional features are read at that point. The last test repeats the essentials against
 * the aravis fake camera.
 */
#include "gige/device.hpp"

#include <gtest/gtest.h>

#include "gige/gige_support.hpp"

namespace velmor::gige {
namespace {

using namespace std::chrono_literals;
using test::fake_address;
using test::MemoryCamera;
using test::Received;
using test::Responder;
using test::responder_address;

TEST(GigeTextField, StopsAtZeroAndTrims) {
  struct Case {
    Bytes bytes;
    std::size_t offset;
    std::size_t length;
    const char* text;
  };
  // Text ends at the first zero or at the field's length and is trimmed of spaces. A byte that is
  // not UTF-8 becomes U+FFFD, three bytes long; the literal is split after it because a following
  // B would be read as another hex digit. A field past the end is empty, and one running over it
  // is cut.
  const Case cases[] = {
      {{'A', 'c', 'm', 'e', 0, 0, 0, 0}, 0, 8, "Acme"},
      {{' ', ' ', 'A', 'c', 'm', 'e', ' ', ' '}, 0, 8, "Acme"},
      {{'x', 'A', 'c', 'm', 'e'}, 1, 3, "Acm"},
      {{'A', 0xFF, 'B'},
       0,
       3,
       "A\xEF\xBF\xBD"
       "B"},
      {{'A', 'B'}, 5, 4, ""},
      {{'A', 'B', 'C'}, 1, 10, "BC"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_text_field(c.bytes, c.offset, c.length), c.text);
}

TEST(GigeTiming, HeartbeatAndPerTryWaitRules) {
  // The interval is a third of the camera's timeout, kept between 200 and 2000 ms: 900 gives 300,
  // 100 would give 33 and is raised to 200, 30000 would give 10000 and is lowered to 2000. With no
  // timeout known it is 1000.
  const std::pair<std::optional<std::uint32_t>, long long> heartbeats[] = {
      {3000, 1000}, {100, 200}, {30000, 2000}, {0, 200}, {900, 300}, {std::nullopt, 1000}};
  for (const auto& [timeout, interval] : heartbeats)
    EXPECT_EQ(heartbeat_interval(timeout).count(), interval) << timeout.value_or(0);
  // The wait is the camera's pending time plus 200 ms for values from 1 to 60000, so 2500 gives
  // 2700. Zero, a larger value or none at all falls back to 1000.
  const std::pair<std::optional<std::uint32_t>, long long> waits[] = {
      {0, 1000}, {70000, 1000},  {800, 1000},         {2500, 2700},
      {1, 201},  {60000, 60200}, {std::nullopt, 1000}};
  for (const auto& [pending, wait] : waits)
    EXPECT_EQ(per_try_wait_for(pending).count(), wait) << pending.value_or(0);
}

// A bare control channel to a camera that is only an array of bytes. The channel is opened without
// taking control, so the requests recorded are the ones a test makes.
class GigeMemory : public testing::Test {
 protected:
  void SetUp() override {
    VELMOR_REQUIRE_OWN_LOOPBACK();
    peer_.emplace(responder_address, [this](const Received& r) { return camera_.answer(r); });
    ASSERT_TRUE(peer_->ready());
    auto opened = open_control_socket(responder_address);
    ASSERT_TRUE(opened.ok());
    channel_ = std::move(*opened);
  }
  // The byte count of each memory read so far, in order; it follows the four-byte address in the
  // request. Nothing is cleared between calls, so the lists expected in a test grow.
  std::vector<std::uint32_t> counts_asked() {
    std::vector<std::uint32_t> counts;
    for (const auto& r : peer_->received())
      if (test::request_command(r) == cmd_readmem) counts.push_back(test::payload_u32(r, 4));
    return counts;
  }

  // Declared before the responder, whose callback uses it, so it is destroyed after it. The
  // channel comes last and is closed first.
  MemoryCamera camera_;
  std::optional<Responder> peer_;
  std::unique_ptr<ControlChannel> channel_;
};

TEST_F(GigeMemory, ReadsInChunksRoundedToWholeWords) {
  for (std::size_t i = 0; i < 1100; ++i) camera_.memory[0x1000 + i] = static_cast<std::uint8_t>(i);
  const char acme[] = "Acme";
  std::copy(acme, acme + 4, camera_.memory.begin() + reg_manufacturer);

  // Reads go out in whole words, so 6 bytes are asked for as 8 and the two spare ones are dropped
  // from the result.
  auto six = gige_read_memory(*channel_, reg_manufacturer, 6);
  ASSERT_TRUE(six.ok()) << six.error().text();
  EXPECT_EQ(*six, (Bytes{'A', 'c', 'm', 'e', 0, 0}));
  auto name = read_manufacturer_name(*channel_);
  ASSERT_TRUE(name.ok());
  EXPECT_EQ(*name, "Acme");
  EXPECT_EQ(counts_asked(), (std::vector<std::uint32_t>{8, 32}));

  // 1030 bytes are split into 512, 512 and 6, and the last piece is rounded up to 8.
  auto long_read = gige_read_memory(*channel_, 0x1000, 1030);
  ASSERT_TRUE(long_read.ok());
  ASSERT_EQ(long_read->size(), 1030u);
  for (std::size_t i = 0; i < 1030; ++i) ASSERT_EQ((*long_read)[i], static_cast<std::uint8_t>(i));
  EXPECT_EQ(counts_asked(), (std::vector<std::uint32_t>{8, 32, 512, 512, 8}));
  // The addresses of the chunks follow one another.
  const auto got = peer_->received();
  EXPECT_EQ(test::payload_u32(got[got.size() - 1], 0), 0x1000u + 1024);
}

TEST_F(GigeMemory, WritesPadChunksToWholeWords) {
  const Bytes five{1, 2, 3, 4, 5};
  ASSERT_TRUE(gige_write_memory(*channel_, 0x2000, five).ok());
  const Bytes big(600, 0xAB);
  ASSERT_TRUE(channel_->write_memory(0x1'0000'3000, big).ok());  // cut to 32 bits
  ASSERT_EQ(camera_.writes.size(), 3u);
  // A recorded write begins with its address, most significant byte first, here 0x2000. The five
  // data bytes are then filled up with three zeros to two whole words.
  EXPECT_EQ(camera_.writes[0], (Bytes{0, 0, 0x20, 0, 1, 2, 3, 4, 5, 0, 0, 0}));
  // 600 bytes go out as 512 and 88, the second at 0x3000 + 512 = 0x3200. The four extra bytes in
  // each size are the address.
  EXPECT_EQ(camera_.writes[1].size(), 4u + 512);
  EXPECT_EQ(get_u32(camera_.writes[1], 0), 0x3000u);
  EXPECT_EQ(camera_.writes[2].size(), 4u + 88);
  EXPECT_EQ(get_u32(camera_.writes[2], 0), 0x3200u);
}

TEST_F(GigeMemory, BootstrapRegisters) {
  // Only the low half of the high register belongs to the address, so the FFFF above it must be
  // ignored.
  camera_.set_u32(reg_mac_high, 0xFFFF0102);
  camera_.set_u32(reg_mac_low, 0x03040506);
  // sizeof counts the whole array, so the zero in the middle and the text behind it reach the
  // camera too. The location must end at that zero and lose its leading spaces.
  const char url[] = "  Local:cam.zip;8000;1F40\0junk";
  std::copy(url, url + sizeof url, camera_.memory.begin() + reg_first_url);
  auto mac = read_mac_address(*channel_);
  ASSERT_TRUE(mac.ok());
  EXPECT_EQ(*mac, (Mac{1, 2, 3, 4, 5, 6}));
  auto location = channel_->xml_location();
  ASSERT_TRUE(location.ok());
  EXPECT_EQ(*location, "Local:cam.zip;8000;1F40");
  // A bare channel never held control, so releasing it sends nothing.
  const std::size_t before = peer_->received().size();
  gige_release(*channel_);
  EXPECT_EQ(peer_->received().size(), before);
}

TEST(GigeControl, AnotherControllerIsRefused) {
  VELMOR_REQUIRE_OWN_LOOPBACK();
  Responder peer(responder_address, [](const Received& r) {
    // Refuses each request with status 0x8006, access denied. An acknowledgement carries the
    // request's command plus one and the same id, by which the channel matches it.
    return std::vector<Responder::Reply>{
        {test::ack(0x8006, test::request_command(r) + 1, test::request_id(r))}};
  });
  ASSERT_TRUE(peer.ready());
  auto channel = gige_take_control(responder_address);
  ASSERT_FALSE(channel.ok());
  EXPECT_EQ(channel.error().text(),
            "taking control of the camera: another program has control of the camera (access "
            "denied). Close it, whether a vendor viewer or another Velmor still running, and try "
            "again");
  EXPECT_TRUE(is_access_denied(channel.error()));
  EXPECT_EQ(peer.received().size(), 1u);  // nothing more is written to the camera
}

TEST(GigeControl, LosingControlIsNoticedByTheHeartbeat) {
  VELMOR_REQUIRE_OWN_LOOPBACK();
  MemoryCamera camera;
  camera.set_u32(reg_heartbeat_timeout, 600);  // a beat every 200 ms
  camera.set_u32(reg_pending_timeout, 2500);   // a per-try wait of 2.7 s
  camera.set_u32(reg_gvcp_capability, 0x20);   // PENDINGACK can be switched on
  camera.set_u32(reg_gvcp_config, 0x1);
  Responder peer(responder_address, [&](const Received& r) { return camera.answer(r); });
  ASSERT_TRUE(peer.ready());
  auto channel = gige_take_control(responder_address);
  ASSERT_TRUE(channel.ok()) << channel.error().text();
  EXPECT_TRUE((*channel)->holds_control());
  EXPECT_EQ((*channel)->per_try_wait(), 2700ms);
  ASSERT_GE(camera.writes.size(), 2u);
  EXPECT_EQ(camera.writes[0], (Bytes{0, 0, 0x0A, 0, 0, 0, 0, 2}));
  // The first write puts 2 into the control register at 0x0A00. The second, at 0x0954, turns on
  // PENDINGACK and keeps the bit that was already set: 1 and 2 make 3.
  EXPECT_EQ(camera.writes[1], (Bytes{0, 0, 0x09, 0x54, 0, 0, 0, 3}));

  // Long enough for two beats of 200 ms, which must not mistake a held control for a lost one.
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE((*channel)->lost());  // the camera still says we hold it
  camera.set_u32(reg_ccp, 0);        // another program took it
  // The next beat notices it; the bound is only against a heartbeat that never does.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!(*channel)->lost() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  EXPECT_TRUE((*channel)->lost());
  // After the loss a read fails with the reason on record, where a new exchange would still get an
  // answer from this peer.
  auto read = gige_read_register(**channel, reg_ccp);
  ASSERT_FALSE(read.ok());
  EXPECT_NE(read.error().text().find("stopped answering earlier"), std::string::npos);
  const std::size_t writes = camera.writes.size();
  channel->reset();  // release writes nothing to a lost camera
  EXPECT_EQ(camera.writes.size(), writes);
}

TEST(GigeControl, ReleaseGivesControlBackOnce) {
  VELMOR_REQUIRE_OWN_LOOPBACK();
  MemoryCamera camera;
  camera.set_u32(reg_ccp, 2);
  Responder peer(responder_address, [&](const Received& r) { return camera.answer(r); });
  ASSERT_TRUE(peer.ready());
  auto channel = gige_take_control(responder_address);
  ASSERT_TRUE(channel.ok());
  // Two explicit releases and the destructor's own lead to a single write of 0, so there are two
  // writes in all, one taking control and one giving it back.
  gige_release(**channel);
  gige_release(**channel);
  channel->reset();
  ASSERT_EQ(camera.writes.size(), 2u);
  EXPECT_EQ(camera.writes[1], (Bytes{0, 0, 0x0A, 0, 0, 0, 0, 0}));

  // set_control_lost stops everything, release included.
  auto again = gige_take_control(responder_address);
  ASSERT_TRUE(again.ok());
  set_control_lost(**again);
  again->reset();
  // Only taking control again was added to the two earlier writes.
  EXPECT_EQ(camera.writes.size(), 3u);
}

TEST(GigeFakeCamera, ControlHeartbeatAndDescription) {
  VELMOR_REQUIRE_ISOLATED();
  test::FakeCamera fake("127.0.0.1");
  ASSERT_TRUE(fake.wait_ready(fake_address));
  auto channel = gige_take_control(fake_address);
  ASSERT_TRUE(channel.ok()) << channel.error().text();
  EXPECT_EQ(*read_manufacturer_name(**channel), "Aravis");
  EXPECT_EQ(*read_model_name(**channel), "Fake");
  EXPECT_EQ(*read_serial_number(**channel), "GV01");
  EXPECT_EQ(*gige_read_register(**channel, reg_heartbeat_timeout), 3000u);
  auto location = (*channel)->xml_location();
  ASSERT_TRUE(location.ok());
  EXPECT_EQ(*location, "Local:arv-fake-camera.xml;10000;3e67");
  // The location gives address and length in hexadecimal, and 0x3e67 is 15975. That is far more
  // than one 512-byte read, so the text is put together from many.
  auto xml = (*channel)->read_memory(0x10000, 0x3e67);
  ASSERT_TRUE(xml.ok()) << xml.error().text();
  ASSERT_EQ(xml->size(), 15975u);
  EXPECT_EQ(std::string(xml->begin(), xml->begin() + 5), "<?xml");

  // The fake drops a controller that stays silent for 3 s; the heartbeat keeps control.
  std::this_thread::sleep_for(5s);
  EXPECT_FALSE((*channel)->lost());
  EXPECT_EQ(*gige_read_register(**channel, reg_ccp) & 0x2, 0x2u);

  channel->reset();
  // A second channel without control can still read the register, and 0 shows that destroying the
  // first one released the camera.
  auto bare = open_control_socket(fake_address);
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(*gige_read_register(**bare, reg_ccp), 0u);
}

}  // namespace
}  // namespace velmor::gige
