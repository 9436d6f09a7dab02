// camera_source taking its pictures from GigE Vision cameras: the holders of a shared camera, the
// time-out advice, and runs against the aravis fake camera and a scripted camera.
#include "nodes/camera_source_node.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "cli/run_program.hpp"
#include "genapi/feature.hpp"
#include "gige/gige_support.hpp"
#include "nodes/shared_resource.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"
#include "toml/parse.hpp"

namespace velmor::nodes {
namespace {

using namespace std::chrono_literals;

// A text that does not parse fails the test and yields an empty table, so the caller can go on
// without touching a value that is not there.
toml::Value params(const std::string& text) {
  auto parsed = toml::parse_value(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed.ok() ? std::move(*parsed) : toml::Value::table({});
}

// The lines camera sources write, gathered for one test.
class Lines {
 public:
  // The sink keeps a pointer to this object, so the object must outlive each line written through
  // it. The destructor replaces the sink with an empty one before the mutex and the list are
  // destroyed.
  Lines() {
    set_camera_line_sink([this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(line);
    });
  }
  ~Lines() { set_camera_line_sink({}); }
  std::vector<std::string> taken() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The list is handed over and left empty in one step, so each call returns just the lines
    // written since the previous one. The lock is needed because a line may be added from another
    // thread.
    return std::exchange(lines_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Nodes configured through this fixture share context_, and that is how they find out about each
// other's use of a camera. Assigning a fresh context starts over with no holders.
class CameraSourceNodes : public testing::Test {
 protected:
  CameraSourceNodes() {
    // No camera exists at these two addresses. Configuring resolves names and compares settings
    // without opening anything, so the tests that stop there need no network.
    context_.cameras = std::make_shared<const CameraMaps>(
        CameraMaps{{{"bench", "127.0.0.9", {}, {}}, {"line", "127.0.0.8", {}, {}}}});
  }
  Result<NodePorts> configure(CameraSourceNode& node, const std::string& id,
                              const std::string& settings) {
    // The id is set in the shared context just before the node is bound, so each node takes the id
    // meant for it. Refusals quote that id, as in `a` below, and binding has to come before
    // configure.
    context_.node_id = id;
    EXPECT_TRUE(node.bind(context_).ok());
    return node.configure(params(settings));
  }

  NodeContext context_ = NodeContext::create();
};

TEST_F(CameraSourceNodes, HoldersOfOneCameraDifferOnlyInExposureAndGain) {
  struct Case {
    std::string first;
    std::string second;
    std::string refusal;  // of the second; empty: both configure
  };
  // The second node leaves exposure_us out while the first sets it. Since the camera keeps its
  // last value, the second picture would depend on which node ran before.
  const std::string exposure_refusal =
      "`a` sets `exposure_us` on the camera at 127.0.0.9 and this node does not, so this node "
      "would take its picture at whatever the other left. Set `exposure_us` on both.";
  const std::vector<Case> cases = {
      {"camera = 'bench'\nexposure_us = 800", "device = '127.0.0.9'\nexposure_us = 3200", ""},
      {"camera = 'bench'\nexposure_us = 800", "device = '127.0.0.9'", exposure_refusal},
      {"device = '127.0.0.9'", "camera = 'bench'\ngain = 2",
       "this node sets `gain` on the camera at 127.0.0.9 and `a` does not, so `a` would take its "
       "picture at whatever the other left. Set `gain` on both."},
      {"device = '127.0.0.9'\nfeatures = { BinningVertical = 5 }",
       "device = '127.0.0.9'\nfeatures = { BinningVertical = 5.0 }",
       "this node and `a` take pictures from the same camera (127.0.0.9), and only `exposure_us` "
       "and `gain` can differ between them: the camera cannot change its other settings between "
       "two pictures. Give both nodes the same `features`."},
      // Another address, and a name this machine does not register, hold nothing in common.
      {"device = '127.0.0.9'", "camera = 'line'\ngain = 2", ""},
      {"device = '127.0.0.9'", "camera = 'elsewhere'\ngain = 2", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    // Each case needs a context without the holders of the case before it. The new context knows
    // no camera names, so the two registrations have to be put in again.
    context_ = NodeContext::create();
    context_.cameras = std::make_shared<const CameraMaps>(
        CameraMaps{{{"bench", "127.0.0.9", {}, {}}, {"line", "127.0.0.8", {}, {}}}});
    CameraSourceNode a;
    CameraSourceNode b;
    ASSERT_TRUE(configure(a, "a", c.first).ok());
    // Configuring again never conflicts with the node's own earlier record.
    ASSERT_TRUE(configure(a, "a", c.first).ok());
    const Result<NodePorts> second = configure(b, "b", c.second);
    if (c.refusal.empty()) {
      // A refusal is expected from the second node alone; the first has already been recorded as
      // the camera's holder.
      EXPECT_TRUE(second.ok()) << second.error().text();
    } else {
      ASSERT_FALSE(second.ok());
      EXPECT_EQ(second.error().text(), c.refusal);
    }
  }

  // A node that moves to another camera leaves the first one's holders.
  CameraSourceNode a;
  CameraSourceNode b;
  ASSERT_TRUE(configure(a, "a", "device = '127.0.0.9'\nexposure_us = 1").ok());
  ASSERT_TRUE(configure(a, "a", "device = '127.0.0.7'").ok());
  EXPECT_TRUE(configure(b, "b", "device = '127.0.0.9'").ok());
}

TEST_F(CameraSourceNodes, NamesThisMachineDoesNotRegister) {
  CameraSourceParams settings;
  settings.camera = "side";
  const std::vector<gige::CameraEntry> registry = {{"bench", "127.0.0.9", {}, {}},
                                                   {"line", "127.0.0.8", {}, {}}};
  EXPECT_EQ(node_camera_address(settings, registry).error().text(),
            "no camera is registered as `side` on this machine. Registered: bench, line. Run "
            "`velmor camera add side <ip>`.");
  // With an empty registry there are no names to list, so the message explains what registering is
  // for instead.
  EXPECT_EQ(node_camera_address(settings, {}).error().text(),
            "no camera is registered as `side` on this machine, and none are registered at all. "
            "Run `velmor camera add side <ip>`. The pipeline names cameras; the machine says which "
            "hardware each name is, so the same pipeline runs on every cell.");
  settings.camera = "line";
  EXPECT_EQ(*node_camera_address(settings, registry), "127.0.0.8");
  settings.camera.reset();
  // `AUTO` is not an address and is passed on unchanged; the search for a camera is left to the
  // code that opens it.
  settings.device = "AUTO";
  EXPECT_EQ(*node_camera_address(settings, registry), "AUTO");

  // The run reports the name.
  CameraSourceNode node;
  // Configuring succeeds with an unknown name and the error waits until the run, so a pipeline can
  // be loaded on a machine that does not register its cameras.
  ASSERT_TRUE(configure(node, "cam", "camera = 'side'").ok());
  EXPECT_EQ(node.run({}).error().text().rfind("no camera is registered as `side`", 0), 0u);
}

TEST(CameraPictures, TimeOutAdviceFollowsTheCounts) {
  const std::string head = "Since the camera was opened, ";
  // With nothing received at all the advice points to the firewall, although the count of lost
  // pictures is also 0; this case has to be told apart before losses are weighed.
  EXPECT_EQ(picture_timeout_hint(0, 0),
            head +
                "0 pictures arrived whole and 0 were lost on the way. None has ever arrived, so "
                "something stops pictures reaching this computer: `velmor camera doctor <camera>` "
                "checks the firewall and the network card.");
  // Ten lost beside 1000 whole is still put down to a slow camera and leads to `timeout_ms`. One
  // more, 11 beside 1000, turns the advice to the network card and cable, so the limit lies at
  // about one in a hundred.
  EXPECT_EQ(picture_timeout_hint(1000, 10),
            head +
                "1000 pictures arrived whole and 10 were lost on the way. If the camera takes "
                "longer than this to deliver a picture (a long exposure, a low frame rate), raise "
                "`timeout_ms`.");
  EXPECT_EQ(picture_timeout_hint(1000, 11),
            head +
                "1000 pictures arrived whole and 11 were lost on the way. Pictures are being lost "
                "between the camera and this computer: `velmor camera doctor <camera>` checks the "
                "network card and cable.");
}

// The aravis fake on 127.0.0.1.
class FakeCameraSource : public CameraSourceNodes {
 protected:
  // An ASSERT in a helper returns from the helper alone, so callers wrap this in
  // ASSERT_NO_FATAL_FAILURE to stop the test as well. `extra` is passed on to the fake's command
  // line.
  void start(std::vector<std::string> extra = {}) {
    env_.set("VELMOR_HOME", home_.path().string());
    fake_.emplace("127.0.0.1", "", std::move(extra));
    ASSERT_TRUE(fake_->wait_ready(gige::Ipv4(127, 0, 0, 1)));
  }
  // The fake's exposure, read without taking control.
  std::string exposure() {
    // The node under test has control of the camera at this point, so a second connection can only
    // read. On failure the error text is returned and shows up in the comparison.
    auto camera = gige::Camera::open_read_only(gige::Ipv4(127, 0, 0, 1));
    if (!camera.ok()) return camera.error().text();
    auto value = genapi::read_feature(camera->features(), camera->control(), "ExposureTimeAbs");
    return value.ok() ? genapi::readout_text(*value) : value.error().text();
  }

  velmor::test::TempFolder home_{"camera-source"};
  velmor::test::ScopedEnv env_;
  std::optional<gige::test::FakeCamera> fake_;
  Lines lines_;
};

TEST_F(FakeCameraSource, SharesOneCameraAtTwoExposures) {
  VELMOR_REQUIRE_ISOLATED();
  ASSERT_NO_FATAL_FAILURE(start());
  {
    CameraSourceNode a;
    CameraSourceNode b;
    // Both nodes set exposure_us, which is what allows them to share the camera with different
    // values.
    ASSERT_TRUE(configure(a, "a", "device = '127.0.0.1'\nexposure_us = 2000").ok());
    ASSERT_TRUE(configure(b, "b", "device = '127.0.0.1'\nexposure_us = 8000").ok());
    Result<NodeAnswer> first = a.run({});
    ASSERT_TRUE(first.ok()) << first.error().text();
    const Image& image = value_get<Image>(first->front().value);
    EXPECT_EQ(image.frame.width(), 512u);
    EXPECT_EQ(image.frame.height(), 512u);
    EXPECT_EQ(image.frame.pixel_format(), FrameFormat::Mono8);
    // This is read from the camera itself, not from the node, so it proves that the setting
    // arrived there.
    EXPECT_EQ(exposure(), "2000");
    const std::vector<std::string> said = lines_.taken();
    // The fake's TriggerSelector selects nothing, so the software trigger cannot be set and the
    // camera runs free.
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[0].rfind("camera_source: could not switch to the software trigger (", 0), 0u);
    EXPECT_EQ(said[1], "camera_source: Fake (GV01), free-running");

    // The runs alternate b, a, so each has to put its own exposure back after the other changed
    // it.
    ASSERT_TRUE(b.run({}).ok());
    EXPECT_EQ(exposure(), "8000");
    ASSERT_TRUE(a.run({}).ok());
    EXPECT_EQ(exposure(), "2000");
    // No line means the camera was not opened again: switching exposure happens on the connection
    // that is already there.
    EXPECT_TRUE(lines_.taken().empty());
  }
  // The nodes and the pipeline's context gone, the camera is released: it can be taken again.
  context_ = NodeContext::create();
  // Opening with control succeeds only when nobody else holds it, so this is the check that the
  // connection was given up.
  EXPECT_TRUE(gige::Camera::open(gige::Ipv4(127, 0, 0, 1)).ok());
}

TEST_F(FakeCameraSource, ARunTakesItsPictureFromTheCamera) {
  VELMOR_REQUIRE_ISOLATED();
  ASSERT_NO_FATAL_FAILURE(start());
  velmor::test::TempFolder folder("camera-run");
  folder.write_pipeline(
      "format_version = 2\n\n[flow]\nstart = \"cam\"\n\n[[node]]\nid = \"cam\"\ntype = "
      "\"camera_source\"\nparams = { device = \"127.0.0.1\", exposure_us = 3000 }\n");
  // This runs the real program, where no test sink is set, so the camera's line is looked for on
  // its standard error.
  const velmor::test::ProgramOutput out =
      velmor::test::run_program({"run", folder.path().string()});
  EXPECT_EQ(out.exit_code, 2) << out.err;  // nothing was judged
  EXPECT_NE(out.out.find("cam [ok]\n    image = image 512x512 Mono8, uncalibrated\n"),
            std::string::npos)
      << out.out;
  EXPECT_NE(out.err.find("camera_source: Fake (GV01), free-running\n"), std::string::npos)
      << out.err;
}

TEST_F(FakeCameraSource, ACameraThatLostPowerIsOpenedAgain) {
  VELMOR_REQUIRE_ISOLATED();
  ASSERT_NO_FATAL_FAILURE(start());
  CameraSourceNode node;
  ASSERT_TRUE(configure(node, "cam", "device = '127.0.0.1'").ok());
  ASSERT_TRUE(node.run({}).ok());
  (void)lines_.taken();
  // The same key that the nodes use gives the test their table of open cameras, and with it the
  // very connection the node is using.
  auto held = shared_resource<HeldCameras>(context_, "camera_source.held");
  ASSERT_TRUE(held.ok());
  // Indexing adds an empty entry when the address is unknown, so the next line checks both the
  // pointer and the open camera behind it.
  const std::shared_ptr<HeldCamera> camera = (*held)->by_address["127.0.0.1"];
  ASSERT_TRUE(camera && camera->camera);

  fake_->kill();
  // The loss has to be noticed before a new fake starts at the same address. Otherwise the run
  // could meet a camera that answers again, and the path for a lost one would not be tested.
  ASSERT_TRUE(gige::test::eventually([&] { return camera->camera->control_lost(); }, 10s));
  fake_.reset();
  ASSERT_NO_FATAL_FAILURE(start());
  const Result<NodeAnswer> again = node.run({});
  ASSERT_TRUE(again.ok()) << again.error().text();
  const std::vector<std::string> said = lines_.taken();
  ASSERT_FALSE(said.empty());
  // The first and last lines are fixed; what the opening itself reports comes between them and is
  // not compared.
  EXPECT_EQ(said.front(), "camera_source: lost the camera; opening it again on the next frame");
  EXPECT_EQ(said.back(), "camera_source: the camera is back");
}

TEST_F(FakeCameraSource, EveryPacketLostTimesOutThenReopens) {
  VELMOR_REQUIRE_ISOLATED();
  // With this option the fake loses all its picture packets but still answers control requests.
  // That makes a camera which is present and delivers nothing, unlike one that has lost power.
  ASSERT_NO_FATAL_FAILURE(start({"-r", "1000"}));
  CameraSourceNode node;
  ASSERT_TRUE(configure(node, "cam", "device = '127.0.0.1'\ntimeout_ms = 300").ok());
  // The first two runs report a plain time-out. The third in a row adds that the camera will be
  // opened again on the next frame, with the same time-out text after it.
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE(run);
    Result<NodeAnswer> answer = node.run({});
    ASSERT_FALSE(answer.ok());
    const std::string text = answer.error().text();
    const std::string timeout =
        "no complete picture came within 300 ms. Nothing older is used in "
        "its place. Since the camera was opened, 0 pictures arrived whole";
    if (run < 3) {
      EXPECT_EQ(text.rfind(timeout, 0), 0u) << text;
    } else {
      EXPECT_EQ(text.rfind("no picture 3 times in a row although the camera answers: it is "
                           "opened and started again on the next frame: " +
                               timeout,
                           0),
                0u)
          << text;
    }
  }
  const std::vector<std::string> said = lines_.taken();
  // The message is written once the third run has failed, so it is the last line although no
  // further run follows.
  EXPECT_EQ(said.back(),
            "camera_source: no picture 3 times in a row although the camera answers; opening it "
            "again");
}

// `auto` opens the first camera that answers discovery, here the fake behind a veth pair.
TEST_F(CameraSourceNodes, AutoFindsTheCameraOnItsCable) {
  VELMOR_REQUIRE_ISOLATED();
  gige::test::PeerNamespace ns("10.66.0.1", "10.66.0.2");
  VELMOR_REQUIRE_PEER(ns);
  velmor::test::TempFolder home("camera-source");
  velmor::test::ScopedEnv env;
  env.set("VELMOR_HOME", home.path().string());
  gige::test::FakeCamera fake(ns.peer(), ns.name());
  ASSERT_TRUE(fake.wait_ready(gige::Ipv4(10, 66, 0, 2)));
  Lines lines;
  CameraSourceNode node;
  // `Auto` is written with a capital here and must still mean a search, not the name of a device.
  ASSERT_TRUE(configure(node, "cam", "device = 'Auto'").ok());
  const Result<NodeAnswer> answer = node.run({});
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  EXPECT_EQ(value_get<Image>(answer->front().value).frame.width(), 512u);
  const std::vector<std::string> said = lines.taken();
  // Finding the fake's model and serial among the lines shows which camera the search led to;
  // other lines around it are allowed.
  EXPECT_NE(std::find(said.begin(), said.end(), "camera_source: Fake (GV01), free-running"),
            said.end());
}

// A camera lost after a power cut answers discovery at another address on the card: the run that
// reopens it gives it its address back with FORCEIP and goes on opening it.
TEST_F(CameraSourceNodes, AMovedCameraIsGivenItsAddressBack) {
  VELMOR_REQUIRE_ISOLATED();
  gige::test::PeerNamespace ns("10.67.0.1", "10.67.0.2");
  VELMOR_REQUIRE_PEER(ns);
  ASSERT_TRUE(ns.run_inside("ip addr flush dev " + ns.peer()));
  ASSERT_TRUE(ns.run_inside("ip addr add 10.67.0.50/24 dev " + ns.peer()));
  velmor::test::TempFolder home("camera-source");
  velmor::test::ScopedEnv env;
  env.set("VELMOR_HOME", home.path().string());
  const gige::Mac mac{0, 0x11, 0x22, 0x33, 0x44, 0x55};
  // The camera listens on address 0, which means all addresses, so it keeps answering while its
  // namespace changes from .50 to .2. The description has just enough to start acquisition and has
  // no trigger, hence `free-running` below.
  gige::test::ScriptedCamera camera(
      gige::Ipv4(0),
      "<Integer Name='PayloadSize'><Value>100</Value></Integer>"
      "<Command Name='AcquisitionStart'><pValue>AcqReg</pValue><CommandValue>1</CommandValue>"
      "</Command><IntReg Name='AcqReg'><Address>0x3008</Address><Length>4</Length>"
      "<AccessMode>RW</AccessMode></IntReg>",
      ns.name());
  ASSERT_TRUE(camera.ready());
  // The two registers together hold the same six bytes as `mac`: 00 11 in the high one and 22 33
  // 44 55 in the low one. The discovery answer has to carry them too, for the camera to be
  // recognised as the lost one.
  camera.set_u32(gige::reg_mac_high, 0x0011);
  camera.set_u32(gige::reg_mac_low, 0x22334455);
  camera.store(0x68, "Moved");
  camera.store(0xD8, "M1");
  // This hook sees each request first. Returning nullopt leaves the request to the scripted
  // camera's normal handling, so just discovery and FORCEIP are answered here.
  camera.also = [&](const gige::test::Received& r)
      -> std::optional<std::vector<gige::test::Responder::Reply>> {
    const std::uint16_t command = gige::test::request_command(r);
    if (command == gige::cmd_discovery) {
      // The MAC takes bytes 10 to 15 of the 248-byte discovery answer; the rest stays zero.
      gige::Bytes payload(248, 0);
      std::copy(mac.begin(), mac.end(), payload.begin() + 10);
      return std::vector<gige::test::Responder::Reply>{
          {gige::test::ack(0, gige::cmd_discovery + 1, gige::test::request_id(r), payload)}};
    }
    if (command == gige::cmd_forceip) {
      ns.run_inside("ip addr flush dev " + ns.peer() + " && ip addr add 10.67.0.2/24 dev " +
                    ns.peer());
      return std::vector<gige::test::Responder::Reply>{{gige::test::ack(0, 0x0005, 0x0F1E)}};
    }
    return std::nullopt;
  };

  CameraSourceNode node;
  ASSERT_TRUE(configure(node, "cam", "device = '10.67.0.2'\ntimeout_ms = 100").ok());
  auto table = shared_resource<HeldCameras>(context_, "camera_source.held");
  ASSERT_TRUE(table.ok());
  // Configuring the node already creates the entry for its address, without opening the camera.
  // The test can therefore fill it in before the first run.
  const std::shared_ptr<HeldCamera> held = (*table)->by_address["10.67.0.2"];
  ASSERT_TRUE(held);
  // These three fields stand for an earlier connection that was lost: which camera it was, by its
  // MAC, and which card to look on. Without them the run would be a first opening and not a
  // return.
  held->lost = true;
  held->mac = mac;
  held->card = gige::Ipv4(10, 67, 0, 1);

  Lines lines;
  const Result<NodeAnswer> answer = node.run({});
  // No picture comes from this camera; what matters is that it was opened where it belongs.
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().text().rfind("no complete picture came within 100 ms", 0), 0u)
      << answer.error().text();
  const std::vector<std::string> said = lines.taken();
  const std::vector<std::string> expected = {
      "camera_source: the camera came back at 10.67.0.50 instead of 10.67.0.2, the address this "
      "run uses, and was given 10.67.0.2 again until it is next powered off or unplugged. To store "
      "the address in the camera, stop this run and type: velmor camera force-ip 10.67.0.2 "
      "10.67.0.2 --keep",
      "camera_source: Moved (M1), free-running", "camera_source: the camera is back"};
  // The whole list is compared, order included: the address is given back first, then the camera
  // is opened, and only then is it reported as back.
  EXPECT_EQ(said, expected);
}

// A camera with a frame trigger: `TriggerSelector` selects `TriggerMode`, `TriggerSource` and
// `TriggerSoftware`; each setting has a register of its own.
std::string trigger_camera_description() {
  // Builds a 4-byte register with read and write access from a name and a hex address; the
  // enumerations, commands and integers below refer to it by that name.
  auto reg = [](const char* name, const char* address) {
    return std::string("<IntReg Name='") + name + "'><Address>" + address +
           "</Address><Length>4</Length><AccessMode>RW</AccessMode></IntReg>";
  };
  // PayloadSize 8 fits the 4 by 2 picture with one byte per pixel that the trigger test sends. In
  // the registers, 0 means trigger off and source Line0, while 1 and 7 mean on and Software.
  return "<Integer Name='PayloadSize'><Value>8</Value></Integer>"
         "<Command Name='AcquisitionStart'><pValue>AcqReg</pValue><CommandValue>1</CommandValue>"
         "</Command>" +
         reg("AcqReg", "0x3008") +
         "<Enumeration Name='TriggerSelector'><pSelected>TriggerMode</pSelected>"
         "<pSelected>TriggerSource</pSelected><pSelected>TriggerSoftware</pSelected>"
         "<EnumEntry Name='FrameStart'><Value>0</Value></EnumEntry>"
         "<pValue>SelReg</pValue></Enumeration>" +
         reg("SelReg", "0x300C") +
         "<Enumeration Name='TriggerMode'><EnumEntry Name='Off'><Value>0</Value></EnumEntry>"
         "<EnumEntry Name='On'><Value>1</Value></EnumEntry><pValue>ModeReg</pValue>"
         "</Enumeration>" +
         reg("ModeReg", "0x3010") +
         "<Enumeration Name='TriggerSource'><EnumEntry Name='Line0'><Value>0</Value></EnumEntry>"
         "<EnumEntry Name='Software'><Value>7</Value></EnumEntry><pValue>SourceReg</pValue>"
         "</Enumeration>" +
         reg("SourceReg", "0x3014") +
         "<Command Name='TriggerSoftware'><pValue>FireReg</pValue><CommandValue>1</CommandValue>"
         "</Command>" +
         reg("FireReg", "0x3018") +
         "<Integer Name='ExposureTime'><pValue>ExposureReg</pValue></Integer>" +
         reg("ExposureReg", "0x301C");
}

// A camera with a frame trigger: switched to the software trigger, fired once per picture (the
// warm-up pictures too), and put back as it was when the pipeline is dropped.
TEST_F(CameraSourceNodes, ASoftwareTriggeredCameraIsFiredAndPutBack) {
  VELMOR_REQUIRE_ISOLATED();
  velmor::test::TempFolder home("camera-source");
  velmor::test::ScopedEnv env;
  env.set("VELMOR_HOME", home.path().string());
  // These must equal the addresses in trigger_camera_description, where they are written as text.
  constexpr std::uint32_t mode_reg = 0x3010;
  constexpr std::uint32_t source_reg = 0x3014;
  constexpr std::uint32_t fire_reg = 0x3018;
  gige::test::ScriptedCamera camera(gige::Ipv4(127, 0, 0, 2), trigger_camera_description());
  ASSERT_TRUE(camera.ready());
  camera.store(0x68, "Trig");
  camera.store(0xD8, "T1");
  camera.make_picture = [](gige::test::ScriptedCamera&) {
    return gige::test::ScriptedPicture{4, 2, 0x01080001, gige::Bytes{1, 2, 3, 4, 5, 6, 7, 8}};
  };
  // The hook counts on the camera's thread while the test reads the count on its own, hence the
  // atomic.
  std::atomic<int> fired{0};
  std::uint16_t block = 1;  // used on the camera's thread only
  camera.also = [&](const gige::test::Received& r)
      -> std::optional<std::vector<gige::test::Responder::Reply>> {
    const std::uint16_t command = gige::test::request_command(r);
    // A register can be written by either command, so both are accepted; the first word of the
    // request is the address. The hook then returns nullopt, so the write is still carried out and
    // acknowledged as usual.
    if ((command == gige::cmd_writereg || command == gige::cmd_writemem) &&
        gige::test::payload_u32(r, 0) == fire_reg) {
      ++fired;
      // The picture is sent as the direct result of the firing, so without a software trigger no
      // picture would come and the run would time out. The block number rises by one with each
      // picture.
      camera.send_picture(block++);
    }
    return std::nullopt;
  };

  {
    Lines lines;
    CameraSourceNode node;
    ASSERT_TRUE(
        configure(node, "cam", "device = '127.0.0.2'\nwarmup_frames = 2\nexposure_us = 5000").ok());
    const Result<NodeAnswer> answer = node.run({});
    ASSERT_TRUE(answer.ok()) << answer.error().text();
    const Image& image = value_get<Image>(answer->front().value);
    EXPECT_EQ(image.frame.width(), 4u);
    EXPECT_EQ(image.frame.height(), 2u);
    EXPECT_EQ(fired, 3);  // two warm-up pictures, then the one handed on
    // 1 is `On` and 7 is `Software` in the description, so both settings were switched by the
    // node.
    EXPECT_EQ(camera.get_u32(mode_reg), 1u);
    EXPECT_EQ(camera.get_u32(source_reg), 7u);
    const std::vector<std::string> said = lines.taken();
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.front().rfind("camera_source: Trig (T1), software trigger", 0), 0u)
        << said.front();

    ASSERT_TRUE(node.run({}).ok());
    EXPECT_EQ(fired, 4);  // warm now: one picture, one firing

    // Sources sharing the camera write their exposure only when it is not already set.
    CameraSourceNode a;
    CameraSourceNode b;
    CameraSourceNode c;
    // The first node, `cam`, also sets exposure_us. Were it left out there, these three would be
    // refused as holders of the same camera.
    ASSERT_TRUE(configure(a, "a", "device = '127.0.0.2'\nexposure_us = 2000").ok());
    ASSERT_TRUE(configure(b, "b", "device = '127.0.0.2'\nexposure_us = 8000").ok());
    ASSERT_TRUE(configure(c, "c", "device = '127.0.0.2'\nexposure_us = 2000").ok());
    // Counts the exposure writes since the last call, because writes() hands over its record and
    // starts a new one. The call just below is there to throw away the earlier writes.
    auto exposure_writes = [&] {
      int count = 0;
      for (const auto& [address, value] : camera.writes()) count += address == 0x301C;
      return count;
    };
    (void)exposure_writes();
    ASSERT_TRUE(a.run({}).ok());
    EXPECT_EQ(camera.get_u32(0x301C), 2000u);
    ASSERT_TRUE(b.run({}).ok());
    EXPECT_EQ(camera.get_u32(0x301C), 8000u);
    ASSERT_TRUE(a.run({}).ok());
    // The camera starts at 5000 and goes to 2000, 8000 and 2000 again, which makes three writes.
    EXPECT_EQ(exposure_writes(), 3);
    ASSERT_TRUE(c.run({}).ok());
    // `a` left the camera at 2000, the value `c` wants, so no write is needed.
    EXPECT_EQ(exposure_writes(), 0);
    // Dropping the context lets go of the camera's shared state, and the nodes go at the end of
    // the block. The checks that follow need both to be gone.
    context_ = NodeContext::create();
  }
  // Both registers are back at 0, meaning `Off` and `Line0`, the state before the node switched
  // them.
  EXPECT_EQ(camera.get_u32(mode_reg), 0u);
  EXPECT_EQ(camera.get_u32(source_reg), 0u);
}

// A camera the pipeline triggers from a line waits for it: no warm-up pictures, and time-outs in a
// row never reopen it.
TEST_F(CameraSourceNodes, ALineTriggeredCameraIsWaitedOn) {
  VELMOR_REQUIRE_ISOLATED();
  velmor::test::TempFolder home("camera-source");
  velmor::test::ScopedEnv env;
  env.set("VELMOR_HOME", home.path().string());
  gige::test::ScriptedCamera camera(gige::Ipv4(127, 0, 0, 2), trigger_camera_description());
  ASSERT_TRUE(camera.ready());
  Lines lines;
  CameraSourceNode node;
  // The key names the selector entry in brackets and has to be quoted in TOML. Choosing Line0 in
  // `features` is what keeps the node from switching to the software trigger.
  ASSERT_TRUE(configure(node, "cam",
                        "device = '127.0.0.2'\ntimeout_ms = 100\nfeatures = { "
                        "'TriggerSource[TriggerSelector=FrameStart]' = 'Line0' }")
                  .ok());
  // Four runs are one more than the three time-outs after which a free-running camera is opened
  // again, so a reopening would show in the lines below.
  for (int run = 0; run < 4; ++run) {
    const Result<NodeAnswer> answer = node.run({});
    ASSERT_FALSE(answer.ok());
    // The message differs from the usual time-out: it names the line and points to wiring, since a
    // part that has not arrived is a normal reason for no picture here.
    EXPECT_EQ(answer.error().text(),
              "no picture came within 100 ms: the camera takes one when its trigger on Line0 "
              "fires, and none did. Nothing older is used in its place. If a part was there, "
              "check the trigger's wiring and the camera's `TriggerActivation`.");
  }
  const std::vector<std::string> said = lines.taken();
  ASSERT_EQ(said.size(), 1u);  // opened once
  EXPECT_EQ(said[0].rfind("camera_source: ", 0), 0u);
  EXPECT_NE(said[0].find("triggered by Line0"), std::string::npos) << said[0];
}

TEST_F(CameraSourceNodes, ACameraAnotherProgramHoldsIsNotExplained) {
  VELMOR_REQUIRE_ISOLATED();
  velmor::test::TempFolder home("camera-source");
  velmor::test::ScopedEnv env;
  env.set("VELMOR_HOME", home.path().string());
  // One feature is enough for the description, because opening is refused before acquisition or a
  // trigger would matter.
  gige::test::ScriptedCamera camera(gige::Ipv4(127, 0, 0, 2),
                                    "<Integer Name='Width'><Value>8</Value></Integer>");
  ASSERT_TRUE(camera.ready());
  camera.held = true;
  CameraSourceNode node;
  ASSERT_TRUE(configure(node, "cam", "device = '127.0.0.2'").ok());
  const Result<NodeAnswer> answer = node.run({});
  ASSERT_FALSE(answer.ok());
  // The error begins with the address that was tried and carries the camera's refusal further on.
  EXPECT_EQ(answer.error().text().rfind("opening the camera at 127.0.0.2: ", 0), 0u)
      << answer.error().text();
  EXPECT_NE(answer.error().text().find("access denied"), std::string::npos);
  // A camera that refuses has answered, so there is no need to search the network for a reason.
  // The recorded requests must therefore hold no discovery.
  for (const gige::test::Received& r : camera.received())
    EXPECT_NE(gige::test::request_command(r), gige::cmd_discovery) << "nothing was discovered";
}

}  // namespace
}  // namespace velmor::nodes
