// `velmor camera grab` and `trigger`: the options, the trigger plan on scripted cameras, pictures
// from a scripted camera fired by its software trigger, and pictures of the aravis fake with their
// statistics checked against OpenCV.
#include "cli/camera/camera_picture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "cli/camera/data_url.hpp"
#include "cli/run_program.hpp"
#include "cli/std_regex.hpp"
#include "gige/gige_support.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

using velmor::test::decode_data_url;
using velmor::test::ProgramOutput;
using velmor::test::run_program;
using Words = std::vector<std::string>;

// The message of a usage error, without the usage lines after it.
std::string usage_message(const Error& error) {
  // If there is no blank line, find gives npos and substr returns the whole text.
  const std::string text = error.text();
  return text.substr(0, text.find("\n\n"));
}

TEST(PictureOptions, ReadsEachVerbsOptions) {
  // One long command line covers several rules: a leading plus sign is accepted, the last of two
  // --width values wins (20, not 10), and --set adds up in the order given.
  auto parsed = parse_picture_options(
      {"bench", "--timeout-ms", "+500", "--width", "10", "--width", "20", "--set", "A=1", "--json",
       "--set", "B=2", "--full", "--measure", "-o", "x.png", "--crop", "1,2,3,4"},
      "trigger");
  ASSERT_TRUE(parsed.ok()) << parsed.error().text();
  EXPECT_EQ(parsed->camera, "bench");
  EXPECT_EQ(parsed->timeout_ms, 500u);
  EXPECT_EQ(parsed->width, 20u);
  EXPECT_EQ(parsed->settings, (Words{"A=1", "B=2"}));
  EXPECT_TRUE(parsed->json && parsed->full && parsed->measure);
  EXPECT_EQ(parsed->output, "x.png");
  EXPECT_EQ(parsed->crop, (imaging::CropRect{1, 2, 3, 4}));

  auto save =
      parse_picture_options({"bench", "pictures", "--timeout-ms", "18446744073709551615"}, "save");
  ASSERT_TRUE(save.ok()) << save.error().text();
  EXPECT_EQ(save->folder, "pictures");
  EXPECT_EQ(save->timeout_ms, 18446744073709551615u);
  // 18446744073709551615 is 2^64 - 1, more than a signed 64-bit count of milliseconds can hold. A
  // plain conversion would turn it into -1 and end the wait at once, so the value is held at the
  // maximum.
  EXPECT_EQ(picture_timeout(*save), std::chrono::milliseconds::max());
  EXPECT_EQ(save->width, 900u);

  // A missing folder is not a parse error as long as the camera is given; the field just stays
  // empty. With neither word, the table in the next test expects a usage error.
  auto alone = parse_picture_options({"bench"}, "save");
  ASSERT_TRUE(alone.ok());
  EXPECT_FALSE(alone->folder.has_value());

  // A word beginning with - that is no option of the verb is the camera.
  auto dashed = parse_picture_options({"-cam"}, "grab");
  ASSERT_TRUE(dashed.ok());
  EXPECT_EQ(dashed->camera, "-cam");
}

TEST(PictureOptions, RefusesBadCommandLines) {
  struct Case {
    std::string verb;
    Words words;
    std::string message;
  };
  // The rows come in groups: options belonging to another verb, missing words, options without a
  // value, and values that do not parse. -o does not take a following option as its path, yet
  // --timeout-ms does take `-5` and then refuses it as a number. 4294967296 is 2^32, one past the
  // largest unsigned 32-bit number.
  const std::vector<Case> cases = {
      {"grab", {"bench", "--full"}, "unexpected argument '--full'"},
      {"grab", {"bench", "--set", "A=1"}, "unexpected argument '--set'"},
      {"save", {"bench", "dir", "-o", "x"}, "unexpected argument '-o'"},
      {"save", {"bench", "dir", "--crop", "1,1,1,1"}, "unexpected argument '--crop'"},
      {"save", {"bench", "dir", "--measure"}, "unexpected argument '--measure'"},
      {"grab", {}, "camera grab needs <name|ip>. For example: velmor camera grab overhead"},
      {"trigger",
       {"--json"},
       "camera trigger needs <name|ip>. For example: velmor camera trigger overhead"},
      {"save",
       {},
       "camera save needs <name|ip> <dir>. For example: velmor camera save overhead "
       "pictures/parts"},
      {"grab", {"bench", "-o"}, "-o needs a path"},
      {"grab", {"bench", "-o", "--json"}, "-o needs a path"},
      {"trigger", {"bench", "--set"}, "--set needs <Feature>=<value>"},
      {"grab", {"bench", "--crop"}, "--crop needs x,y,width,height"},
      {"grab", {"bench", "--width"}, "--width needs a number"},
      {"grab", {"bench", "--timeout-ms"}, "--timeout-ms needs a number"},
      {"grab", {"bench", "--timeout-ms", "-5"}, "`-5` is not a number of milliseconds"},
      {"grab", {"bench", "--timeout-ms", "1.5"}, "`1.5` is not a number of milliseconds"},
      {"grab", {"bench", "--width", ""}, "`` is not a width in pixels"},
      {"save", {"bench", "d", "--width", "4294967296"}, "`4294967296` is not a width in pixels"},
      {"grab",
       {"bench", "--crop", "1,2,3"},
       "`--crop` takes four numbers, `x,y,width,height` in sensor pixels, and `1,2,3` has 3"},
  };
  for (const Case& c : cases) {
    auto parsed = parse_picture_options(c.words, c.verb);
    ASSERT_FALSE(parsed.ok()) << c.message;
    EXPECT_EQ(parsed.error().kind(), ErrorKind::Usage) << c.message;
    EXPECT_EQ(usage_message(parsed.error()), c.message);
  }
  // A crop of no width is a plain failure, not a usage error.
  auto empty = parse_picture_options({"bench", "--crop", "1,1,0,5"}, "grab");
  // `1,1,0,5` has its four numbers, so it gets past the count check that refuses `1,2,3` and fails
  // later on its zero width.
  ASSERT_FALSE(empty.ok());
  EXPECT_NE(empty.error().kind(), ErrorKind::Usage);
}

const gige::Ipv4 scripted_address(127, 0, 0, 2);
// These addresses go into the camera's description and are also used by the tests to preset and
// read the registers, so both sides have to share the constants. The selector's register is
// written out in the description itself, as no test touches it.
constexpr std::uint32_t acquisition_reg = 0x3008;
constexpr std::uint32_t mode_reg = 0x3010;
constexpr std::uint32_t source_reg = 0x3014;
constexpr std::uint32_t fire_reg = 0x3018;
constexpr std::uint32_t exposure_reg = 0x301C;
// Tells whether the selector's AcquisitionStart entry is implemented. Refusing reads of it is how
// a test makes TriggerSelector unreadable.
constexpr std::uint32_t implemented_reg = 0x3040;

// How a scripted camera offers its trigger.
struct TriggerShape {
  bool mode = true;              // has TriggerMode
  bool selector = true;          // has TriggerSelector selecting the trigger features
  bool frame_start = true;       // the selector has a FrameStart entry
  bool software_entry = true;    // TriggerSource has a Software entry
  bool trigger_software = true;  // has TriggerSoftware
};

// Describes one 4-byte register as a GenICam node. It is big-endian because GigE Vision sends
// register values in network byte order.
std::string int_reg_xml(const char* name, std::uint32_t address) {
  char hex[16];
  // The longest result is "0x" with eight digits and the terminator, 11 bytes, so the buffer of 16
  // cannot cut it short.
  std::snprintf(hex, sizeof hex, "0x%x", address);
  return std::string("<IntReg Name='") + name + "'><Address>" + hex +
         "</Address><Length>4</Length><AccessMode>RW</AccessMode><Endianess>BigEndian</Endianess>"
         "</IntReg>";
}

// Builds the GenICam nodes as text, without a root element, and leaves out what the shape says the
// camera lacks. PayloadSize 8 has to match the 4 x 2 picture of one byte per pixel that
// TriggerCamera sends. Start and stop write 1 and 2 to the same register, so its last value tells
// a test whether acquisition was stopped.
std::string trigger_description(const TriggerShape& shape) {
  std::string body =
      "<Integer Name='PayloadSize'><Value>8</Value></Integer>"
      "<Command Name='AcquisitionStart'><pValue>AcqReg</pValue><CommandValue>1</CommandValue>"
      "</Command><Command Name='AcquisitionStop'><pValue>AcqReg</pValue>"
      "<CommandValue>2</CommandValue></Command>" +
      int_reg_xml("AcqReg", acquisition_reg) +
      "<Integer Name='ExposureTimeAbs'><pValue>ExposureReg</pValue></Integer>" +
      int_reg_xml("ExposureReg", exposure_reg) + int_reg_xml("ImplementedReg", implemented_reg);
  // pSelected puts the trigger features under the selector. That is why a camera of this shape is
  // addressed as `TriggerMode[TriggerSelector=FrameStart]`, and one without a selector as plain
  // `TriggerMode`.
  if (shape.selector) {
    body +=
        "<Enumeration Name='TriggerSelector'><pSelected>TriggerMode</pSelected>"
        "<pSelected>TriggerSource</pSelected><pSelected>TriggerSoftware</pSelected>"
        "<EnumEntry Name='AcquisitionStart'><pIsImplemented>ImplementedReg</pIsImplemented>"
        "<Value>1</Value></EnumEntry>";
    // Without this entry the selector still exists but offers AcquisitionStart alone.
    if (shape.frame_start) body += "<EnumEntry Name='FrameStart'><Value>0</Value></EnumEntry>";
    body += "<pValue>SelReg</pValue></Enumeration>" + int_reg_xml("SelReg", 0x300C);
  }
  if (shape.mode) {
    body +=
        "<Enumeration Name='TriggerMode'><EnumEntry Name='Off'><Value>0</Value></EnumEntry>"
        "<EnumEntry Name='On'><Value>1</Value></EnumEntry><pValue>ModeReg</pValue>"
        "</Enumeration>" +
        int_reg_xml("ModeReg", mode_reg);
  }
  // TriggerSource is there in every shape; only its Software entry can be missing. The values 1
  // and 7 must agree with kLine1 and kSoftware below.
  body += "<Enumeration Name='TriggerSource'><EnumEntry Name='Line1'><Value>1</Value></EnumEntry>";
  if (shape.software_entry) body += "<EnumEntry Name='Software'><Value>7</Value></EnumEntry>";
  body += "<pValue>SourceReg</pValue></Enumeration>" + int_reg_xml("SourceReg", source_reg);
  if (shape.trigger_software) {
    body +=
        "<Command Name='TriggerSoftware'><pValue>FireReg</pValue>"
        "<CommandValue>1</CommandValue></Command>" +
        int_reg_xml("FireReg", fire_reg);
  }
  return body;
}

// A scripted camera on 127.0.0.2 that sends a 4 x 2 Mono8 picture each time it is fired, and
// answers reads of the registers in `unreadable` with a refusal.
class TriggerCamera {
 public:
  // `mode` and `source` are raw register values, so a test can preset them even when the
  // description has no feature that reads them. Both callbacks run while the camera is in use, and
  // the second keeps `this`; the atomic member already rules out copying or moving the object.
  TriggerCamera(const TriggerShape& shape, std::uint32_t mode, std::uint32_t source,
                std::vector<std::uint32_t> unreadable = {})
      : camera_(scripted_address, trigger_description(shape)), unreadable_(std::move(unreadable)) {
    camera_.set_u32(mode_reg, mode);
    camera_.set_u32(source_reg, source);
    // Makes the AcquisitionStart entry count as implemented unless the register is listed as
    // unreadable.
    camera_.set_u32(implemented_reg, 1);
    // One pixel of the eight is 0 and one is 255, which is where the 0.125 for dark and for bright
    // in the measuring test comes from.
    camera_.make_picture = [](gige::test::ScriptedCamera&) {
      return gige::test::ScriptedPicture{4, 2, 0x01080001, gige::Bytes{0, 2, 3, 4, 5, 6, 7, 255}};
    };
    camera_.also = [this](const gige::test::Received& r)
        -> std::optional<std::vector<gige::test::Responder::Reply>> {
      const std::uint16_t command = gige::test::request_command(r);
      const std::uint32_t address = gige::test::payload_u32(r, 0);
      // Both kinds of read are refused, so the result does not depend on which one the program
      // uses. Only the first address in the request is compared. The refusal is an acknowledge
      // with a non-zero status and the request's own id, so it reaches the caller as an answer and
      // not as a time-out.
      if ((command == gige::cmd_readreg || command == gige::cmd_readmem) &&
          std::find(unreadable_.begin(), unreadable_.end(), address) != unreadable_.end()) {
        return std::vector<gige::test::Responder::Reply>{
            {gige::test::ack(0x8002, command + 1, gige::test::request_id(r))}};
      }
      // The picture is sent from within the handling of the write. Returning nullopt afterwards
      // lets the scripted camera store and acknowledge the write as usual.
      if ((command == gige::cmd_writereg || command == gige::cmd_writemem) && address == fire_reg) {
        ++fired;
        camera_.send_picture(block_++);
      }
      return std::nullopt;
    };
  }

  bool ready() const { return camera_.ready(); }
  gige::test::ScriptedCamera& camera() { return camera_; }
  // Raised on the camera's thread and read on the test's, hence atomic.
  std::atomic<int> fired{0};

 private:
  gige::test::ScriptedCamera camera_;
  std::vector<std::uint32_t> unreadable_;
  // Starts at 1 because GVSP does not use block id 0 for pictures.
  std::uint16_t block_ = 1;  // used on the camera's thread only
};

// The first two are values of the mode register, the last two of the source register, so kOn and
// kLine1 may both be 1.
constexpr std::uint32_t kOff = 0, kOn = 1, kLine1 = 1, kSoftware = 7;
const std::string kFrameStart = "[TriggerSelector=FrameStart]";

// A plan ends in one of three ways: a command to fire, no command (the next picture is simply
// awaited), or a refusal. A note can go with the first two when something could not be read or
// used.
TEST(TriggerPlan, FollowsTheCamerasTriggerSetting) {
  VELMOR_REQUIRE_ISOLATED();
  // Opening a camera keeps its feature description in the per-user folder: this test's own.
  velmor::test::TempFolder home("trigger-plan-home");
  velmor::test::ScopedEnv env;
  env.set("VELMOR_HOME", home.path().string());
  struct Case {
    std::string name;
    TriggerShape shape;
    std::uint32_t mode;
    std::uint32_t source;
    std::vector<std::uint32_t> unreadable;
    std::optional<std::string> command;
    std::optional<std::string> note;  // the note, or the refusal when `refused`
    bool refused = false;
  };
  // Fields not named in a shape keep their default of true, so `{}` is a camera with everything.
  // In the first row kOn goes to a register that no feature describes, and so has no effect. An
  // unreadable mode means no command, while an unreadable source still gives one, with a note. The
  // last three rows are refusals, whose advice names only what the camera offers: without a
  // Software entry it is just `TriggerMode=Off`.
  const std::vector<Case> cases = {
      {"no TriggerMode", {.mode = false, .selector = false}, kOn, kSoftware, {}, {}, {}},
      {"software trigger on FrameStart",
       {},
       kOn,
       kSoftware,
       {},
       "TriggerSoftware" + kFrameStart,
       {}},
      {"software trigger without a selector",
       {.selector = false},
       kOn,
       kSoftware,
       {},
       "TriggerSoftware",
       {}},
      {"mode Off", {}, kOff, kLine1, {}, {}, {}},
      {"no FrameStart",
       {.frame_start = false},
       kOn,
       kSoftware,
       {},
       {},
       "this camera's TriggerSelector has no FrameStart, so none of its trigger modes is the "
       "frame trigger's and none was used"},
      {"unreadable selector",
       {},
       kOn,
       kSoftware,
       {implemented_reg},
       {},
       "the trigger mode could not be read, because TriggerSelector could not ("},
      {"unreadable mode",
       {},
       kOn,
       kSoftware,
       {mode_reg},
       {},
       "the trigger mode could not be read ("},
      {"unreadable source",
       {},
       kOn,
       kSoftware,
       {source_reg},
       "TriggerSoftware" + kFrameStart,
       "TriggerSource" + kFrameStart + " could not be read ("},
      {"Line1 with a Software entry",
       {},
       kOn,
       kLine1,
       {},
       {},
       "this camera is in trigger mode with TriggerSource Line1, so it takes a picture when that "
       "input fires, not when asked from here. Waiting for it is what a run does. `velmor camera "
       "try <name> TriggerSource[TriggerSelector=FrameStart]=Software` switches it to Software; "
       "or `TriggerMode[TriggerSelector=FrameStart]=Off` makes it free-running.",
       true},
      {"Line1 without a Software entry",
       {.selector = false, .software_entry = false},
       kOn,
       kLine1,
       {},
       {},
       "this camera is in trigger mode with TriggerSource Line1, so it takes a picture when that "
       "input fires, not when asked from here. Waiting for it is what a run does. or "
       "`TriggerMode=Off` makes it free-running.",
       true},
      {"no TriggerSoftware",
       {.trigger_software = false},
       kOn,
       kSoftware,
       {},
       {},
       "this camera is in trigger mode and has no TriggerSoftware command to fire it with. "
       "`velmor camera try <name> TriggerMode[TriggerSelector=FrameStart]=Off` makes it "
       "free-running.",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new camera on the same address for each row; the previous one is gone by then, since it
    // lives only inside the loop body.
    TriggerCamera scripted(c.shape, c.mode, c.source, c.unreadable);
    ASSERT_TRUE(scripted.ready());
    // Declared after the scripted camera and so destroyed before it, which means the camera is
    // still there to answer while the connection closes.
    Result<gige::Camera> camera = gige::Camera::open(scripted_address);
    ASSERT_TRUE(camera.ok()) << camera.error().text();
    const Result<TriggerPlan> plan = read_trigger_plan(*camera);
    // A refusal is compared in full, and the row ends here because there is no plan to look into.
    if (c.refused) {
      ASSERT_FALSE(plan.ok());
      EXPECT_EQ(plan.error().text(), *c.note);
      EXPECT_EQ(plan.error().kind(), ErrorKind::Other);
      continue;
    }
    ASSERT_TRUE(plan.ok()) << plan.error().text();
    EXPECT_EQ(plan->command, c.command);
    // Has to stop the test on a mismatch, as the lines after it dereference both notes.
    ASSERT_EQ(plan->note.has_value(), c.note.has_value()) << plan->note.value_or("");
    if (c.note) {
      // rfind from position 0 tests for a prefix. The notes about unreadable features end in an
      // open bracket followed by the reason, and that part is left unchecked.
      EXPECT_EQ(plan->note->rfind(*c.note, 0), 0u) << *plan->note;
    }
  }
}

class ScriptedTrigger : public testing::Test {
 protected:
  // The name `bench` leads to the scripted camera's address, so the tests can use it on the
  // command line. Each test has its own folder, which keeps the user's cameras out of it.
  void SetUp() override {
    VELMOR_REQUIRE_ISOLATED();
    env_.set("VELMOR_HOME", home_.path().string());
    home_.write("cameras.toml", "bench = \"127.0.0.2\"\n");
  }
  velmor::test::TempFolder home_{"camera-home"};
  velmor::test::ScopedEnv env_;
};

TEST_F(ScriptedTrigger, FiresTheSoftwareTriggerForOnePicture) {
  // Starts on Line1, where a trigger would be refused. The run succeeds only if --set has already
  // switched the source to Software, and the spaces around that feature's name must not matter.
  TriggerCamera scripted({}, kOn, kLine1);
  ASSERT_TRUE(scripted.ready());
  // The settings go on before the plan is read, so the line camera is fired from here; the
  // exposure is written under this camera's own name for it.
  const ProgramOutput run = run_program({"camera", "trigger", "bench", "--set",
                                         " TriggerSource[TriggerSelector=FrameStart] =Software",
                                         "--set", "ExposureTime=300", "--json", "--measure"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(scripted.fired, 1);
  // The description has only ExposureTimeAbs, so 300 arriving in its register shows that
  // ExposureTime was translated.
  EXPECT_EQ(scripted.camera().get_u32(exposure_reg), 300u);
  EXPECT_EQ(scripted.camera().get_u32(acquisition_reg), 2u) << "stopped";
  const auto answer = nlohmann::json::parse(run.out);
  EXPECT_EQ(answer["how"], "software_trigger");
  // For the trigger verb the key is there but null when there is nothing to say, while `full` and
  // `crop` are left out altogether unless asked for.
  EXPECT_EQ(answer["note"], nullptr);
  EXPECT_EQ(answer["registered_as"], "bench");
  EXPECT_EQ(answer["ip"], "127.0.0.2");
  EXPECT_EQ(answer["source_width"], 4);
  EXPECT_EQ(answer["source_height"], 2);
  EXPECT_FALSE(answer.contains("full"));
  EXPECT_FALSE(answer.contains("crop"));
  const nlohmann::json& measure = answer["measure"];
  // 4 x 2 gives 8 pixels. One is 0 and one is 255, so dark and bright are each 1/8 = 0.125.
  EXPECT_EQ(measure["pixels"], 8);
  EXPECT_EQ(measure["dark"], 0.125);
  EXPECT_EQ(measure["bright"], 0.125);
  EXPECT_EQ(measure["focus"], nullptr) << "no pixel lies one inside every edge";
  // Whole-valued floats keep their point.
  EXPECT_NE(run.out.find("\"min\":0.0,"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"max\":255.0,"), std::string::npos) << run.out;

  // Back on the line: trigger refuses, grab waits and times out.
  scripted.camera().set_u32(source_reg, kLine1);
  const ProgramOutput refused = run_program({"camera", "trigger", "bench"});
  EXPECT_EQ(refused.exit_code, 3);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err.rfind("error: this camera is in trigger mode with TriggerSource Line1", 0),
            0u)
      << refused.err;
  // Unlike trigger, grab neither reads a refusal out of the trigger mode nor fires; it waits for a
  // picture and ends with exit code 7, where the refusal gave 3.
  const ProgramOutput waited = run_program({"camera", "grab", "bench", "--timeout-ms", "300"});
  EXPECT_EQ(waited.exit_code, 7);
  EXPECT_EQ(waited.out, "");
  EXPECT_EQ(waited.err.rfind("error: no complete picture came within 300 ms.", 0), 0u)
      << waited.err;
  EXPECT_EQ(scripted.fired, 1);
  // Starting the grab wrote 1 to this register, so a 2 here comes from a new stop and is not left
  // over from the first run.
  EXPECT_EQ(scripted.camera().get_u32(acquisition_reg), 2u) << "stopped after the time-out too";
}

TEST_F(ScriptedTrigger, ATimeOutSaysWhyNoTriggerWasSent) {
  // The source is Line1, yet trigger does not refuse: without FrameStart the trigger mode is not
  // taken as the frame trigger's, so the plan has just a note and the program waits out its 200
  // ms.
  TriggerCamera scripted({.frame_start = false}, kOn, kLine1);
  ASSERT_TRUE(scripted.ready());
  const ProgramOutput run = run_program({"camera", "trigger", "bench", "--timeout-ms", "200"});
  EXPECT_EQ(run.exit_code, 7);
  const std::string tail =
      "\n\nNo trigger was sent: this camera's TriggerSelector has no FrameStart, so none of its "
      "trigger modes is the frame trigger's and none was used. A camera waiting for a trigger "
      "sends nothing until it gets one.\n";
  // Guards the subtraction below: with a shorter text it would wrap around and substr would throw.
  ASSERT_GE(run.err.size(), tail.size());
  EXPECT_EQ(run.err.substr(run.err.size() - tail.size()), tail) << run.err;
  EXPECT_EQ(scripted.fired, 0);
}

// The statistics of `picture` over the rectangle, by OpenCV.
struct Expected {
  // `dark` and `bright` are shares of the pixels between 0 and 1, not counts.
  double pixels, mean, min, max, stddev, dark, bright, focus;
};
// Works the figures out a second way, to hold the program's against. The picture must have one
// channel of 8 bits, and the rectangle must lie inside it.
Expected opencv_stats(const cv::Mat& picture, const cv::Rect& rect) {
  const cv::Mat roi = picture(rect);
  cv::Scalar mean, stddev;
  cv::meanStdDev(roi, mean, stddev);
  double low = 0, high = 0;
  cv::minMaxLoc(roi, &low, &high);
  const double n = static_cast<double>(rect.area());
  cv::Mat gx, gy;
  // The gradients come from the whole picture, not the cut-out, so pixels on the rectangle's edge
  // use their real neighbours and not made-up border values.
  cv::Sobel(picture, gx, CV_64F, 1, 0, 3);
  cv::Sobel(picture, gy, CV_64F, 0, 1, 3);
  // Large rectangles are sampled on a grid, which keeps the count near a million: 300 x 200 gives
  // a step of 1, while 2000 x 2000 gives sqrt(4) = 2, a quarter of the pixels.
  const int step = std::max(1, static_cast<int>(std::ceil(std::sqrt(n / 1e6))));
  double sum = 0;
  int count = 0;
  for (int y = rect.y; y < rect.y + rect.height; ++y) {
    for (int x = rect.x; x < rect.x + rect.width; ++x) {
      // The grid is counted from the picture's corner, not the rectangle's. Pixels on the
      // picture's outer edge are left out because the 3 x 3 Sobel needs a neighbour on each side.
      if (x % step || y % step || x < 1 || y < 1 || x + 1 >= picture.cols || y + 1 >= picture.rows)
        continue;
      sum += gx.at<double>(y, x) * gx.at<double>(y, x) + gy.at<double>(y, x) * gy.at<double>(y, x);
      ++count;
    }
  }
  // Focus is the root mean square of the gradient, scaled by 0.25. The Sobel weights on one side
  // add up to 4, so beside a straight step of 10 grey levels the gradient is 40 and the scaled
  // value 10 again. If no pixel was sampled, the division 0 / 0 makes it NaN, so the rectangle
  // must contain at least one inner pixel.
  return {n,
          mean[0],
          low,
          high,
          stddev[0],
          cv::countNonZero(roi == 0) / n,
          cv::countNonZero(roi == 255) / n,
          0.25 * std::sqrt(sum / count)};
}

class FakeCameraPicture : public testing::Test {
 protected:
  // The fake is started only after the isolation check, and the wait keeps a test from running
  // against a camera that does not answer yet.
  void SetUp() override {
    VELMOR_REQUIRE_ISOLATED();
    env_.set("VELMOR_HOME", home_.path().string());
    fake_.emplace("127.0.0.1");
    ASSERT_TRUE(fake_->wait_ready(gige::Ipv4(127, 0, 0, 1)));
  }
  velmor::test::TempFolder home_{"camera-home"};
  velmor::test::ScopedEnv env_;
  std::optional<gige::test::FakeCamera> fake_;
};

TEST_F(FakeCameraPicture, GrabWritesThePreviewOrAnswersJson) {
  // Neither `out` nor `deeper` exists yet, so grab has to create both folders.
  const std::string path = (home_ / "out/deeper/grab.png").string();
  const ProgramOutput file = run_program({"camera", "grab", "127.0.0.1", "-o", path});
  ASSERT_EQ(file.exit_code, 0) << file.err;
  EXPECT_EQ(file.out, path + "\n");
  const cv::Mat written = cv::imread(path, cv::IMREAD_UNCHANGED);
  EXPECT_EQ(written.cols, 512);
  EXPECT_EQ(written.rows, 512);

  const ProgramOutput json = run_program(
      {"camera", "grab", "127.0.0.1", "--json", "--crop", "100,100,5000,5000", "-o", path + "2"});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  // With --json the picture travels in the answer, and -o writes no file.
  EXPECT_FALSE(std::filesystem::exists(path + "2"));
  const auto answer = nlohmann::json::parse(json.out);
  // The crop asks for far more than there is and is cut at the picture's edge: 512 - 100 = 412
  // each way.
  EXPECT_EQ(answer["crop"],
            nlohmann::json({{"x", 100}, {"y", 100}, {"width", 412}, {"height", 412}}));
  // Both keys belong to the trigger verb's answer, and grab leaves them out.
  EXPECT_FALSE(answer.contains("how"));
  EXPECT_FALSE(answer.contains("note"));
  EXPECT_FALSE(answer.contains("measure"));
  EXPECT_EQ(decode_data_url(answer["png"]).cols, 412);

  // Without -o the picture goes to out/ under the current folder, named after the verb.
  const std::filesystem::path here = std::filesystem::current_path();
  // The current folder belongs to the whole process and is inherited by the program being run. It
  // is put back right after the run, before the checks, so that later runs are not affected.
  std::filesystem::current_path(home_.path());
  const ProgramOutput plain = run_program({"camera", "trigger", "127.0.0.1"});
  std::filesystem::current_path(here);
  EXPECT_EQ(plain.exit_code, 0) << plain.err;
  EXPECT_EQ(plain.out, "out/trigger.png\n");
  EXPECT_TRUE(std::filesystem::is_regular_file(home_ / "out/trigger.png"));

  // A time-out past what the clock can count waits as long as it can, never not at all.
  const ProgramOutput longest = run_program(
      {"camera", "grab", "127.0.0.1", "--json", "--timeout-ms", "18446744073709551615"});
  EXPECT_EQ(longest.exit_code, 0) << longest.err;
}

TEST_F(FakeCameraPicture, MeasuresWhatOpenCvMeasures) {
  const ProgramOutput run = run_program({"camera", "trigger", "127.0.0.1", "--json", "--full",
                                         "--measure", "--crop", "37,50,300,200", "--width", "120"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto answer = nlohmann::json::parse(run.out);
  // The fake runs freely, so the trigger verb fires nothing and takes the next picture.
  EXPECT_EQ(answer["how"], "next_frame");
  // The expected figures are computed from the very picture in this answer, so it does not matter
  // if the fake's pictures change from one to the next. `full` has the whole sensor picture,
  // neither cropped nor narrowed.
  const cv::Mat full = decode_data_url(answer["full"]);
  // Must hold before the statistics are computed, since OpenCV throws when the rectangle reaches
  // outside the picture.
  ASSERT_EQ(full.cols, 512);
  ASSERT_EQ(full.type(), CV_8UC1);
  // --width narrows the preview alone; the measurement still covers all 300 x 200 = 60000 pixels
  // of the crop.
  EXPECT_EQ(decode_data_url(answer["png"]).cols, 120);
  const Expected expected = opencv_stats(full, cv::Rect(37, 50, 300, 200));
  const nlohmann::json& measure = answer["measure"];
  EXPECT_EQ(measure["pixels"].get<double>(), expected.pixels);
  EXPECT_TRUE(measure["pixels"].is_number_integer());
  // The small tolerance leaves room for rounding, as the two sides may add up their sums in a
  // different order.
  EXPECT_NEAR(measure["mean"].get<double>(), expected.mean, 1e-9);
  EXPECT_NEAR(measure["min"].get<double>(), expected.min, 1e-9);
  EXPECT_NEAR(measure["max"].get<double>(), expected.max, 1e-9);
  EXPECT_NEAR(measure["stddev"].get<double>(), expected.stddev, 1e-9);
  EXPECT_NEAR(measure["dark"].get<double>(), expected.dark, 1e-9);
  EXPECT_NEAR(measure["bright"].get<double>(), expected.bright, 1e-9);
  EXPECT_NEAR(measure["focus"].get<double>(), expected.focus, 1e-9);
  // Every statistic but the count is written as a float.
  for (const char* key : {"mean", "min", "max", "stddev", "dark", "bright", "focus"})
    EXPECT_TRUE(std::regex_search(run.out, std::regex(std::string("\"") + key + "\":-?[0-9]+\\.")))
        << key;
}

}  // namespace
}  // namespace velmor::cli
