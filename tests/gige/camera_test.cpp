// The camera object: starting and stopping the stream against a scripted register camera (which
// also fires test packets up to a link's limit), and opening, setting and streaming the aravis
// fake camera.
#include "gige/camera.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "genapi/feature.hpp"
#include "gige/device.hpp"
#include "gige/gige_support.hpp"
#include "support/scoped_env.hpp"

namespace velmor::gige {
namespace {

using namespace std::chrono_literals;
using test::fake_address;
using test::Received;
using Writes = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

const Ipv4 peer_address = test::responder_address;

// These three must equal the addresses spelled out as text in stream_description, or the camera
// would write to registers the tests do not look at.
constexpr std::uint32_t payload_reg = 0x3000;
constexpr std::uint32_t locked_reg = 0x3004;
constexpr std::uint32_t acquisition_reg = 0x3008;

// Builds the feature nodes that starting and stopping a stream need. Each feature points through
// pValue to a four-byte register, so setting one shows up as a plain register write that the peer
// records. The argument is pasted in as further XML; left empty, the description says nothing
// about packet sizes.
std::string stream_description(const std::string& packet_size_feature = {}) {
  auto reg = [](const char* name, const char* address) {
    return std::string("<IntReg Name='") + name + "'><Address>" + address +
           "</Address><Length>4</Length><AccessMode>RW</AccessMode></IntReg>";
  };
  return "<Integer Name='PayloadSize'><pValue>PayReg</pValue></Integer>" + reg("PayReg", "0x3000") +
         "<Integer Name='TLParamsLocked'><pValue>LockReg</pValue><Min>0</Min><Max>1</Max>"
         "</Integer>" +
         reg("LockReg", "0x3004") +
         "<Command Name='AcquisitionStart'><pValue>AcqReg</pValue><CommandValue>1</CommandValue>"
         "</Command><Command Name='AcquisitionStop'><pValue>AcqReg</pValue>"
         "<CommandValue>0</CommandValue></Command>" +
         reg("AcqReg", "0x3008") + packet_size_feature;
}

// A scripted register camera on the responder's address that fires a test packet for every SCPS0
// write asking for one, when the size is within the link's limit.
class GigeCameraPeer : public testing::Test {
 protected:
  // The picture size has to be set before a test starts a stream, because a size of 0 is refused.
  void SetUp() override {
    VELMOR_REQUIRE_OWN_LOOPBACK();
    camera_.emplace(peer_address);
    camera_->set_u32(payload_reg, 1000);
    ASSERT_TRUE(camera_->ready());
  }

  // Joins an open control channel to a description parsed from text, so neither taking control nor
  // fetching XML adds to the recorded writes. It returns a value, so it cannot use ASSERT; it
  // records the failure and gives null, which callers must check.
  std::unique_ptr<Camera> make(const std::string& body) {
    auto channel = open_control_socket(peer_address);
    EXPECT_TRUE(channel.ok());
    if (!channel.ok()) return nullptr;
    return std::make_unique<Camera>(std::move(*channel), test::parse_description(body));
  }

  // The register writes since the last call.
  Writes writes() { return camera_->writes(); }

  // Optional so that SetUp can check the loopback first and only then bind the peer's address.
  std::optional<test::ScriptedCamera> camera_;
};

TEST_F(GigeCameraPeer, StartProgramsTheStreamChannelAndStopEndsIt) {
  // These registers are set before start() because it reads them: together the first two tell it
  // that the camera streams from port 40002, where the sender below listens in the camera's place.
  camera_->set_u32(reg_gvsp_capability, 0x80000000u);
  camera_->set_u32(reg_scsp0, 40002);
  camera_->set_u32(reg_gvcp_capability, 0x4);
  test::GvspSender firewall(peer_address, 0, 40002);
  ASSERT_TRUE(firewall.bound());
  auto camera = make(stream_description());
  ASSERT_TRUE(camera);

  // Before start() a grab must fail with advice, while counting, discarding and stopping are
  // harmless and send nothing to the camera.
  const auto early = camera->grab(10ms);
  ASSERT_FALSE(early.ok());
  EXPECT_EQ(early.error().text(), "camera is not streaming; call start() first");
  EXPECT_EQ(camera->stream_counts(), std::make_pair(std::uint64_t{0}, std::uint64_t{0}));
  camera->discard_pending_frames();
  camera->stop();
  EXPECT_TRUE(writes().empty());

  // A size chosen by the caller is used as it is, with no search, and is reported as AsSet.
  camera->packet_size = 1400;
  camera->packet_delay = 7;
  ASSERT_TRUE(camera->start().ok());
  ASSERT_TRUE(camera->streaming());
  const std::uint16_t port = camera->stream()->port();
  // The order is the point. Packet size, delay, address and port are in place before the lock, and
  // the start command comes last, so the camera does not send before it knows where to. The socket
  // must already be open, since its port is one of the values.
  EXPECT_EQ(writes(), (Writes{{reg_scps0, 1400},
                              {reg_scpd0, 7},
                              {reg_scda0, camera->control().local().value},
                              {reg_scp0, port},
                              {locked_reg, 1},
                              {acquisition_reg, 1}}));
  EXPECT_EQ(camera->packet_size_used(), 1400);
  EXPECT_EQ(camera->packet_size_source(), PacketSizeSource::AsSet);
  // Start also sends four zero bytes to the camera's stream port. Outgoing traffic of this kind
  // lets a firewall accept the stream coming back.
  EXPECT_EQ(firewall.receive(), Bytes(4, 0));

  // The camera accepts PACKETRESEND, so a lost packet is asked for on its control port.
  test::GvspSender stream(peer_address, port);
  // The leader and data packet 1 arrive, then trailer 3, so packet 2 is the gap. The data packet
  // is 108 bytes, an eight-byte header and 100 bytes of picture.
  stream.send(test::gvsp_leader(1));
  Bytes data = test::gvsp_header(1, 3, 1);
  data.resize(108, 0);
  stream.send(data);
  stream.send(test::gvsp_trailer(1, 3));
  // The request is sent while the stream is being received, at no fixed moment, so the test polls
  // for it. 0x0040 is the resend command, and the word at offset 4 of its payload is the first
  // packet wanted.
  EXPECT_TRUE(test::eventually(
      [&] {
        for (const Received& r : camera_->received())
          if (test::request_command(r) == 0x0040) return test::payload_u32(r, 4) == 2;
        return false;
      },
      10s));

  // Starting again streams to a new socket and ends the old one.
  ASSERT_TRUE(camera->start().ok());
  EXPECT_NE(camera->stream()->port(), port);
  // The same six writes as the first start and no more: the old stream is dropped on this side
  // without a stop or an unlock being sent.
  EXPECT_EQ(writes().size(), 6u);

  camera->stop();
  EXPECT_FALSE(camera->streaming());
  EXPECT_FALSE(camera->acquiring());
  // Stopping undoes the start backwards: acquisition ends first and only then are the parameters
  // unlocked. With nothing left to end, a second stop writes nothing.
  EXPECT_EQ(writes(), (Writes{{acquisition_reg, 0}, {locked_reg, 0}}));
  camera->stop();
  EXPECT_TRUE(writes().empty());

  ASSERT_TRUE(camera->start().ok());
  (void)writes();
  // Once control is marked lost, stop() still closes the stream here but sends the camera nothing.
  // The writes of the start were read away just before, so an empty list proves it.
  set_control_lost(camera->control());
  camera->stop();
  EXPECT_FALSE(camera->streaming());
  EXPECT_TRUE(writes().empty());
}

TEST_F(GigeCameraPeer, RefusesPictureSizesOutsideOneByteTo512MiB) {
  // 0x20000000 is 512 MiB, the largest size accepted; one byte more is refused, and so is zero.
  const std::pair<std::uint32_t, bool> cases[] = {
      {0, false}, {0x20000001u, false}, {1, true}, {0x20000000u, true}};
  for (const auto& [size, taken] : cases) {
    camera_->set_u32(payload_reg, size);
    auto camera = make(stream_description());
    ASSERT_TRUE(camera);
    // Called directly with a packet size and a delay, which leaves the search for a packet size
    // out of this test.
    const Status started = gige_start_stream(*camera, 1500, 0);
    EXPECT_EQ(started.ok(), taken) << size;
    EXPECT_EQ(camera->streaming(), taken) << size;
    if (!taken) {
      EXPECT_EQ(started.error().text(), "the camera says a picture is " + std::to_string(size) +
                                            " bytes, so no picture can be received from it");
      // The size is checked before the stream registers are touched, so a refusal leaves the
      // camera as it was.
      EXPECT_TRUE(writes().empty()) << size;
    }
    // Harmless after a refusal, and needed after a success so that the next size starts from a
    // stopped camera.
    camera->stop();
    (void)writes();
  }
}

TEST_F(GigeCameraPeer, NegotiatesTheLargestPacketSizeThatArrivesWhole) {
  // One camera and link to negotiate with. The link limit is the largest test packet that gets
  // through, and current is what the size register holds beforehand, a starting point where the
  // description gives no maximum.
  struct Case {
    const char* what;
    std::uint32_t link_limit;
    std::string feature;
    std::uint32_t current;
    std::optional<std::uint16_t> found;
    int probes;  // test packets asked for; 0: more than one
  };
  // Only the limits differ between the cases. A limit left out makes negotiation look elsewhere or
  // search for the size.
  auto feature = [](const char* limits) {
    return std::string("<Integer Name='GevSCPSPacketSize'><Value>1500</Value>") + limits +
           "</Integer>";
  };
  const std::vector<Case> cases = {
      {"9000 passes", 9000, feature("<Min>576</Min><Max>9000</Max><Inc>4</Inc>"), 0, 9000, 1},
      {"the camera's maximum", 1500, feature("<Min>0</Min><Max>1500</Max><Inc>4</Inc>"), 0, 1500,
       1},
      {"found by search", 1500, feature("<Max>9000</Max><Inc>4</Inc>"), 0, 1500, 0},
      {"no limits known", 4000, "", 0, 4000, 0},
      {"from the current size", 3000, feature("<Inc>4</Inc>"), 2000, 3000, 0},
      {"nothing arrives", 0, feature("<Inc>4</Inc>"), 0, std::nullopt, 6},
  };
  for (const Case& c : cases) {
    camera_->link_limit = c.link_limit;
    // The peer counts test packets over its whole life, so each case is judged by the difference.
    const int probes_before = camera_->probes();
    camera_->set_u32(reg_scps0, c.current);
    auto camera = make(stream_description(c.feature));
    ASSERT_TRUE(camera);
    EXPECT_EQ(negotiate_packet_size(*camera), c.found) << c.what;
    // An exact count is checked where the first try succeeds or where all of them fail; a search
    // only has to take more than one.
    if (c.probes > 0) {
      EXPECT_EQ(camera_->probes() - probes_before, c.probes) << c.what;
    } else {
      EXPECT_GT(camera_->probes() - probes_before, 1) << c.what;
    }
    const Writes written = writes();
    ASSERT_FALSE(written.empty());
    // Test packets are asked for through the same register, so the last write must leave a plain
    // size behind: the one found, or 1500 when nothing arrived.
    EXPECT_EQ(written.back(), std::make_pair(reg_scps0, std::uint32_t{c.found.value_or(1500)}))
        << c.what;
  }

  // A start takes at most 8192 of what negotiation found, and 1500 when it found nothing.
  const std::tuple<std::uint32_t, std::uint16_t, PacketSizeSource> starts[] = {
      {9000, 8192, PacketSizeSource::Negotiated},
      {4000, 4000, PacketSizeSource::Negotiated},
      {0, 1500, PacketSizeSource::AsSet}};
  // The caller sets no packet size here, unlike the 1400 of the first test, so start() negotiates.
  // At a limit of 9000 the search result is cut to 8192 and still counts as negotiated; at 0 the
  // fallback is reported as AsSet.
  for (const auto& [limit, used, source] : starts) {
    camera_->link_limit = limit;
    auto camera = make(stream_description(feature("<Max>9000</Max><Inc>4</Inc>")));
    ASSERT_TRUE(camera);
    ASSERT_TRUE(camera->start().ok());
    EXPECT_EQ(camera->packet_size_used(), used) << limit;
    EXPECT_EQ(camera->packet_size_source(), source) << limit;
  }
}

TEST(GigeNegotiation, SearchStepsTowardsTheBadSize) {
  // The middle is brought down to a whole step. Between 576 and 1500 it is 1038, which becomes
  // 1036; between 1000 and 1012 it is 1006, which becomes 1004. Each result lies strictly between
  // the two sizes, so the search gets narrower.
  const std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t> cases[] = {
      {576, 1500, 4, 1036}, {1000, 1012, 4, 1004}, {1000, 1016, 4, 1008}, {0, 100, 1, 50}};
  for (const auto& [good, bad, step, mid] : cases)
    EXPECT_EQ(packet_size_midpoint(good, bad, step), mid) << good << ".." << bad;
}

TEST_F(GigeCameraPeer, ReadsTheCamerasClockAsOneNumber) {
  camera_->set_u32(reg_timestamp_high, 1);
  camera_->set_u32(reg_timestamp_low, 2);
  auto camera = make(stream_description());
  ASSERT_TRUE(camera);
  const auto clock = gige_camera_clock(*camera);
  ASSERT_TRUE(clock.ok()) << clock.error().text();
  // The high word counts for 2^32, so 1 and 2 give 4294967296 + 2.
  EXPECT_EQ(*clock, 4294967298u);
  // The one write goes to the clock's control register and latches the value, so the two halves,
  // read separately, belong to the same moment.
  EXPECT_EQ(writes(), (Writes{{reg_timestamp_control, 2}}));
}

TEST_F(GigeCameraPeer, OpensWithItsDescriptionAndGivesControlBackWhenThatFails) {
  velmor::test::ScopedEnv env;
  // Without this a description kept from an earlier open could be used, and the broken one further
  // down might not be read at all.
  env.set("VELMOR_NO_XML_CACHE", "1");
  const auto store = [&](const std::string& location, const std::string& xml) {
    // The field is cleared first so that a shorter location is not followed by the tail of a
    // longer one. The address in a location is hexadecimal, so the text 10000 matches the 0x10000
    // where the XML is stored.
    camera_->store(reg_first_url, std::string(512, '\0'));
    camera_->store(reg_first_url, location);
    camera_->store(0x10000, xml);
  };
  const std::string good = "<?xml version=\"1.0\"?><RegisterDescription>" + stream_description() +
                           "<Port Name='Device'/></RegisterDescription>";
  store("Local:cam.xml;10000;" + std::to_string(good.size()), good);
  {
    // Opened for reading only, the camera never takes control. The inner scope ends its life
    // before the writes are checked, so closing it is covered too.
    auto camera = Camera::open_read_only(peer_address);
    ASSERT_TRUE(camera.ok()) << camera.error().text();
    EXPECT_TRUE(camera->features().has_feature("PayloadSize"));
    EXPECT_FALSE(camera->control().holds_control());
  }
  EXPECT_TRUE(writes().empty());
  {
    auto camera = Camera::open(peer_address);
    ASSERT_TRUE(camera.ok()) << camera.error().text();
    EXPECT_TRUE(camera->control().holds_control());
  }
  // The camera object has just been destroyed, and its last act is to write 0 to the control
  // register.
  EXPECT_EQ(writes().back(), std::make_pair(reg_ccp, std::uint32_t{0}));

  store("Local:cam.xml;10000;9", "<broken>");
  const auto broken = Camera::open(peer_address);
  ASSERT_FALSE(broken.ok());
  // rfind with position 0 can match only at the start of the text, so this tests the prefix and
  // leaves the parser's own words open.
  EXPECT_EQ(broken.error().text().rfind(
                "reading the camera's description of its features (its GenICam file): ", 0),
            0u)
      << broken.error().text();
  const Writes written = writes();
  ASSERT_FALSE(written.empty());
  // Control is taken before the description is read, so a failure there has to give it back: 2
  // first and 0 last, or other programs would stay locked out.
  EXPECT_EQ(written.front(), std::make_pair(reg_ccp, std::uint32_t{2}));
  EXPECT_EQ(written.back(), std::make_pair(reg_ccp, std::uint32_t{0}));
}

TEST(GigeCameraDiscovery, FailsWhenNoCameraAnswers) {
  // On an ordinary network a real camera could answer the search, so the test runs only where none
  // can.
  VELMOR_REQUIRE_ISOLATED();
  const auto camera = Camera::from_discovery(100ms);
  ASSERT_FALSE(camera.ok());
  EXPECT_EQ(camera.error().text(),
            "no camera answered on any of this computer's network cards. Check that it has power "
            "and that its cable is plugged in at both ends");
}

// The aravis fake camera on 127.0.0.1.
class GigeCameraFake : public testing::Test {
 protected:
  void SetUp() override {
    VELMOR_REQUIRE_ISOLATED();
    env_.set("VELMOR_NO_XML_CACHE", "1");
  }
  // Starts the fake with any extra command line options and opens it with control. ASSERT needs a
  // function that returns void, so failures are added by hand and an empty optional tells the
  // caller to end the test.
  std::optional<Camera> open_fake(std::vector<std::string> extra = {}) {
    fake_.emplace("127.0.0.1", "", std::move(extra));
    if (!fake_->wait_ready(fake_address)) {
      ADD_FAILURE() << "the fake camera did not answer";
      return std::nullopt;
    }
    auto camera = Camera::open(fake_address);
    if (!camera.ok()) {
      ADD_FAILURE() << camera.error().text();
      return std::nullopt;
    }
    return std::move(*camera);
  }
  // A failed read returns the error's text in place of the value, so a mismatch in a test shows
  // the reason.
  std::string read(Camera& camera, const char* path) {
    const auto value = genapi::read_feature(camera.features(), camera.control(), path);
    return value.ok() ? genapi::readout_text(*value) : value.error().text();
  }

  velmor::test::ScopedEnv env_;
  // Belongs to the fixture, so it outlives the camera, which is a local of the test body: closing
  // the camera can still reach a running fake.
  std::optional<test::FakeCamera> fake_;
};

TEST_F(GigeCameraFake, StreamsWholePicturesAndStops) {
  auto camera = open_fake();
  ASSERT_TRUE(camera);
  EXPECT_FALSE(supports_packet_resend(camera->control()));
  ASSERT_TRUE(camera->start().ok());
  EXPECT_EQ(camera->packet_size_used(), 1500);
  EXPECT_EQ(camera->packet_size_source(), PacketSizeSource::AsSet);

  auto frame = camera->grab(3s);
  ASSERT_TRUE(frame.ok());
  ASSERT_TRUE(frame->has_value());
  EXPECT_EQ((*frame)->width, 512u);
  EXPECT_EQ((*frame)->height, 512u);
  EXPECT_EQ((*frame)->pixel_format, 0x01080001u);
  // 512 x 512 = 262144, one byte for each pixel.
  EXPECT_EQ((*frame)->data.size(), 262144u);
  // Pictures already waiting are thrown away, so the next grab has to wait for one that arrives
  // later; the stream must keep running through this.
  camera->discard_pending_frames();
  frame = camera->grab(3s);
  ASSERT_TRUE(frame.ok() && frame->has_value());
  EXPECT_GE(camera->stream_counts().first, 2u);
  EXPECT_EQ(camera->stream_counts_extra().first, 0u);

  camera->stop();
  EXPECT_EQ(*gige_read_register(camera->control(), 0x124), 0u);  // AcquisitionStop's register
  EXPECT_FALSE(camera->grab(10ms).ok());
  EXPECT_FALSE(camera->control_lost());
}

TEST_F(GigeCameraFake, AppliesSettingsInTheirOrderAndOffersASoftwareTrigger) {
  auto camera = open_fake();
  ASSERT_TRUE(camera);
  const std::vector<FeatureSetting> window = {{"OffsetX", std::int64_t{8}},
                                              {"Width", std::int64_t{640}}};
  ASSERT_TRUE(camera->apply_settings(window).ok());
  EXPECT_EQ(read(*camera, "Width"), "640");
  EXPECT_EQ(read(*camera, "OffsetX"), "8");

  EXPECT_EQ(resolve_feature_alias(camera->features(), "ExposureTime"), "ExposureTimeAbs");
  const auto gain = resolve_feature_alias(camera->features(), "Gain");
  ASSERT_EQ(gain, "GainRaw");
  // Automatic gain is switched on first. Applying a gain value must then turn it off, as the
  // checks below show, because otherwise the camera would go on choosing its own gain.
  ASSERT_TRUE(genapi::write_feature(camera->features(), camera->control(), "GainAuto",
                                    std::string("Continuous"))
                  .ok());
  const std::vector<FeatureSetting> gains = {{*gain, std::int64_t{3}}};
  ASSERT_TRUE(camera->apply_settings(gains).ok());
  EXPECT_EQ(read(*camera, "GainAuto"), "Off");
  EXPECT_EQ(read(*camera, "GainRaw"), "3");

  EXPECT_EQ(trigger_setting_text(read_trigger_setting(*camera)), "free-running");
  EXPECT_EQ(trigger_mode_path(*camera), "[TriggerSelector=FrameStart]");
  const std::vector<FeatureSetting> software = software_trigger_settings(*camera);
  ASSERT_EQ(software.size(), 2u);
  // The selector is part of the path, so the setting applies to the FrameStart trigger whichever
  // one the camera has selected. Mode comes before source.
  EXPECT_EQ(software[0].path, "TriggerMode[TriggerSelector=FrameStart]");
  EXPECT_EQ(software[1].path, "TriggerSource[TriggerSelector=FrameStart]");
}

TEST_F(GigeCameraFake, LostPacketsLosePicturesWhenTheCameraCannotResend) {
  auto camera = open_fake({"-r", "300"});
  ASSERT_TRUE(camera);
  ASSERT_TRUE(camera->start().ok());
  // The options make the fake lose packets. It cannot send them again, so the pictures themselves
  // are lost and the resend counts below stay at zero.
  EXPECT_TRUE(test::eventually([&] { return camera->stream_counts().second >= 2; }, 4s));
  EXPECT_EQ(camera->stream_counts_extra(), std::make_pair(std::uint64_t{0}, std::uint64_t{0}));
}

TEST_F(GigeCameraFake, AKilledCameraIsLostAndStopSendsNothing) {
  auto camera = open_fake();
  ASSERT_TRUE(camera);
  ASSERT_TRUE(camera->start().ok());
  // A killed process says no goodbye, so the loss shows only when the control channel's heartbeat
  // goes unanswered; the wait leaves time for that.
  fake_->kill();
  EXPECT_TRUE(test::eventually([&] { return camera->control_lost(); }, 6s));
  const auto started = std::chrono::steady_clock::now();
  camera->stop();
  // A command would wait out its tries, seconds in all.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 500ms);
  EXPECT_FALSE(camera->streaming());
}

}  // namespace
}  // namespace velmor::gige
