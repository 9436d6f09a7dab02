// One tune trial on a scripted camera on 127.0.0.2 that fires a 4 x 4 Mono12 picture at each
// software trigger: what it sets, reads back, grabs, measures and scores.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/run_program.hpp"
#include "cli/tune/camera_tune.hpp"
#include "gige/gige_support.hpp"
#include "platform/private_folder.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

// Runs the tune command's trial code against a camera served by the test itself, first through
// run_trial and then through the whole program. Both fixtures describe the camera in XML, preset
// its trigger registers and install two hooks: one builds the picture, the other sends it when a
// write reaches the fire register below. A trial's register writes can therefore be read back from
// the camera, and its measurements follow from pixel values the test chose. The separation test
// needs its two runs in order, because the second reads the record the first left. The last test
// needs no camera at all.
constexpr std::uint32_t kFireReg = 0x3018;

// Builds the XML for one four-byte register. The names and addresses must match what description()
// refers to and what the fixtures read and write by number.
std::string reg(const char* name, const char* address, const char* access = "RW") {
  return std::string("<IntReg Name='") + name + "'><Address>" + address +
         "</Address><Length>4</Length><AccessMode>" + access + "</AccessMode></IntReg>";
}

// Waits for a software trigger (mode and source registers start at On and Software); its gain
// can be written but never read.
std::string description() {
  // 4 x 4 pixels at two bytes each make the 32 bytes of payload, the size make_picture returns.
  return "<Integer Name='PayloadSize'><Value>32</Value></Integer>"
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
         reg("ExposureReg", "0x301C") + "<Integer Name='Gain'><pValue>GainReg</pValue></Integer>" +
         reg("GainReg", "0x3020", "WO");
}

// Opens the camera once per test and calls run_trial directly, so a test can inspect the returned
// record as well as the registers.
class ScriptedTrial : public testing::Test {
 protected:
  void SetUp() override {
    VELMOR_REQUIRE_ISOLATED();
    // Points the per-user folder at a temporary one, so cameras registered on the machine running
    // the tests play no part.
    env_.set("VELMOR_HOME", home_.path().string());
    camera_.emplace(gige::Ipv4(127, 0, 0, 2), description());
    ASSERT_TRUE(camera_->ready());
    // Trigger mode On is 1 and source Software is 7 in the description's enumerations.
    camera_->set_u32(0x3010, 1);
    camera_->set_u32(0x3014, 7);
    // Four samples at the sensor's full scale, the rest at half: the same picture every time.
    camera_->make_picture = [this](gige::test::ScriptedCamera&) {
      gige::Bytes bytes;
      for (int i = 0; i < 16; ++i) {
        // Four of sixteen pixels take white_, so the white share is 4 / 16 = 0.25 when white_ is
        // the 12-bit maximum, 4095.
        const std::uint16_t v = i < 4 ? white_ : 2048;
        // Mono12 carries each pixel in two bytes, low byte first: 4095 goes out as ff 0f.
        bytes.push_back(static_cast<std::uint8_t>(v & 0xff));
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
      }
      return gige::test::ScriptedPicture{4, 4, 0x01100005, bytes};
    };
    // Watches the requests for a trigger and returns no reply of its own.
    camera_->also = [this](const gige::test::Received& r)
        -> std::optional<std::vector<gige::test::Responder::Reply>> {
      const std::uint16_t command = gige::test::request_command(r);
      // A register can be written by either command, and in both the payload starts with the
      // address, so one comparison covers them.
      if ((command == gige::cmd_writereg || command == gige::cmd_writemem) &&
          gige::test::payload_u32(r, 0) == kFireReg) {
        ++fired_;
        // Each picture gets its own block number. Counting starts at 1 because GigE Vision
        // reserves block 0.
        camera_->send_picture(block_++);
      }
      return std::nullopt;
    };
    Result<gige::Camera> opened = gige::Camera::open(gige::Ipv4(127, 0, 0, 2));
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can dereference
    // opened_ without checking it.
    ASSERT_TRUE(opened.ok()) << opened.error().text();
    opened_.emplace(std::move(*opened));
    args_.camera = "127.0.0.2";
  }

  velmor::test::TempFolder home_{"tune-home"};
  velmor::test::TempFolder work_{"tune-work"};
  velmor::test::ScopedEnv env_;
  std::optional<gige::test::ScriptedCamera> camera_;
  // Declared after camera_ so that it is destroyed first, while the scripted camera still exists.
  std::optional<gige::Camera> opened_;
  // Counts triggers, not trials. It is atomic because the request hook increments it while the
  // test body reads it.
  std::atomic<int> fired_{0};
  std::uint16_t block_ = 1;
  std::uint16_t white_ = 4095;
  TuneArgs args_;
};

TEST_F(ScriptedTrial, SetsGrabsAndMeasures) {
  std::uint64_t trials = 4;
  // The null pointer means no scoring. The last argument is a running count that the trial raises
  // by one, here from 4 to 5.
  const Result<TrialRecord> record = run_trial(*opened_, args_, nullptr, 1500, 3.0, trials);
  ASSERT_TRUE(record.ok()) << record.error().text();
  EXPECT_EQ(camera_->get_u32(0x301C), 1500u);
  EXPECT_EQ(camera_->get_u32(0x3020), 3u);
  EXPECT_EQ(record->exposure_us, 1500);
  EXPECT_EQ(record->gain, 3.0);  // not readable: the gain asked for stands
  EXPECT_EQ(record->bright, 0.25);
  // Both pictures are identical, so there is no variation between them to measure.
  EXPECT_EQ(record->noise, 0);
  // With the default arguments one trial takes two pictures.
  EXPECT_EQ(fired_, 2);
  EXPECT_EQ(trials, 5u);
  EXPECT_FALSE(opened_->acquiring());

  // One step below full scale no longer counts as white, so the share drops from 0.25 to 0
  // although the pixels are almost as bright.
  white_ = 4094;
  const Result<TrialRecord> below = run_trial(*opened_, args_, nullptr, 1500, std::nullopt, trials);
  ASSERT_TRUE(below.ok()) << below.error().text();
  EXPECT_EQ(below->bright, 0);
  // With no gain asked for, the record has none, even though the previous trial wrote 3 to the
  // register.
  EXPECT_EQ(below->gain, std::nullopt);
  EXPECT_EQ(trials, 6u);
}

TEST_F(ScriptedTrial, ScoresTheLastPictures) {
  // This is the path of the written pipeline.toml itself. Its parent folder is what --in receives
  // below.
  const std::filesystem::path folder = work_.write(
      "line/pipeline.toml",
      "format_version = 2\n[flow]\nstart = \"cam\"\n[[node]]\nid = \"cam\"\n"
      "type = \"camera_source\"\nnext = \"fix\"\nparams = { source = \"file\", directory = "
      "\".\" }\n[[node]]\nid = \"fix\"\ntype = \"fixture_source\"\nparams = { x = 1.0 }\n");
  Result<platform::PrivateFolder> scratch = platform::PrivateFolder::make("velmor-tune-");
  ASSERT_TRUE(scratch.ok());
  // Asking for one frame still fires two pictures, while asking for three fires exactly three. The
  // prefix is how the record's absence text must start.
  for (const auto& [frames, fired, prefix] : std::vector<std::tuple<std::string, int, std::string>>{
           {"1", 2, "none"}, {"3", 3, "absent on 3 of 3 "}}) {
    SCOPED_TRACE(frames);
    Result<TuneArgs> args = parse_tune_options({"127.0.0.2", "--score", "fix.fixture.x", "--in",
                                                folder.parent_path().string(), "--frames", frames});
    ASSERT_TRUE(args.ok()) << args.error().text();
    Result<ScoreContext> score = prepare_scoring(*args, scratch_picture(scratch->path()));
    ASSERT_TRUE(score.ok()) << score.error().text();
    // The camera and its counter are shared by both passes, so the count has to start again.
    fired_ = 0;
    std::uint64_t trials = 0;
    const Result<TrialRecord> record =
        run_trial(*opened_, *args, &*score, 1000, std::nullopt, trials);
    ASSERT_TRUE(record.ok()) << record.error().text();
    EXPECT_EQ(fired_, fired);
    EXPECT_EQ(record->score.kind, TrialScore::Kind::Absent);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(record->score.absent.rfind(prefix, 0), 0u) << record->score.absent;
    // An absent score leaves no number behind, not even a zero.
    EXPECT_TRUE(record->scores.empty());
  }
}

// The whole command on the scripted camera, the scene set by the test before each run: half the
// pixels at a dark level and half three times as bright, both growing with the exposure, the dark
// level being the "part". The inspection scores the threshold it picks between the two.
class ScriptedScene : public testing::Test {
 protected:
  // Does not open the camera: each test runs the whole program, which makes its own connection.
  void SetUp() override {
    VELMOR_REQUIRE_ISOLATED();
    env_.set("VELMOR_HOME", home_.path().string());
    camera_.emplace(gige::Ipv4(127, 0, 0, 2), description());
    ASSERT_TRUE(camera_->ready());
    camera_->set_u32(0x3010, 1);
    camera_->set_u32(0x3014, 7);
    // The starting exposure. The score search has to end above it, and the separation grid is
    // built around it.
    camera_->set_u32(0x301C, 1000);
    camera_->make_picture = [this](gige::test::ScriptedCamera& camera) {
      // Reads the exposure at the moment of the picture, so whatever the program last wrote
      // decides the brightness.
      const double exposure = camera.get_u32(0x301C);
      gige::Bytes bytes;
      for (int i = 0; i < 16; ++i) {
        // With dark_ at 400, 1000 us gives levels 400 and 1200, and 2000 us gives 800 and 2400.
        const double level = (i < 8 ? 1 : 3) * dark_ * exposure / 1000;
        // Capped at the 12-bit maximum before the cast. At 4000 us the bright half would be 4800
        // and is sent as 4095.
        const auto v = static_cast<std::uint16_t>(std::min(level, 4095.0));
        bytes.push_back(static_cast<std::uint8_t>(v & 0xff));
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
      }
      return gige::test::ScriptedPicture{4, 4, 0x01100005, bytes};
    };
    camera_->also = [this](const gige::test::Received& r)
        -> std::optional<std::vector<gige::test::Responder::Reply>> {
      const std::uint16_t command = gige::test::request_command(r);
      if ((command == gige::cmd_writereg || command == gige::cmd_writemem) &&
          gige::test::payload_u32(r, 0) == kFireReg)
        camera_->send_picture(block_++);
      return std::nullopt;
    };
    pipeline_ = work_.write(
        "line/pipeline.toml",
        "format_version = 2\n[flow]\nstart = \"cam\"\n[[node]]\nid = \"cam\"\n"
        "type = \"camera_source\"\nnext = \"proc\"\nparams = { source = \"file\", directory = "
        "\".\" }\n[[node]]\nid = \"proc\"\ntype = \"image_processing\"\nparams = { image = "
        "\"cam.image\", op = [{ kind = \"binarize\", mode = \"otsu\" }] }\n");
  }

  // getline yields no empty entry after the final newline, so back() is the last line printed.
  std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  velmor::test::TempFolder home_{"tune-home"};
  velmor::test::TempFolder work_{"tune-work"};
  velmor::test::ScopedEnv env_;
  std::optional<gige::test::ScriptedCamera> camera_;
  // Set by the test between program runs to stand for a different part, and read whenever a
  // picture is built.
  std::atomic<double> dark_{400};
  std::uint16_t block_ = 1;
  std::filesystem::path pipeline_;
};

TEST_F(ScriptedScene, ScoreSearch) {
  const velmor::test::ProgramOutput found =
      velmor::test::run_program({"camera", "tune", "127.0.0.2", "--score",
                                 "proc.auto_threshold_low", "--in", pipeline_.string()});
  ASSERT_EQ(found.exit_code, 0) << found.err << found.out;
  const std::vector<std::string> out = lines(found.out);
  // At least one trial and the answer. This also keeps the subtraction below from wrapping around.
  ASSERT_GE(out.size(), 2u);
  EXPECT_LE(out.size() - 1, 16u);  // every line but the answer is a trial
  EXPECT_EQ(out.back().rfind("Best score ", 0), 0u) << found.out;
  EXPECT_EQ(camera_->get_u32(0x301C) > 1000, true);  // brighter scores higher until white
}

TEST_F(ScriptedScene, SeparationOverTwoRuns) {
  // Ends with --part so that each run only has to append good or bad. Everything else must stay
  // the same for both runs to reach the same record.
  const std::vector<std::string> words = {"camera",
                                          "tune",
                                          "127.0.0.2",
                                          "--goal",
                                          "separation",
                                          "--score",
                                          "proc.auto_threshold_low",
                                          "--keep",
                                          pipeline_.string(),
                                          "--node",
                                          "cam",
                                          "--part"};
  std::vector<std::string> good = words;
  good.push_back("good");
  const velmor::test::ProgramOutput first = velmor::test::run_program(good);
  ASSERT_EQ(first.exit_code, 0) << first.err << first.out;
  EXPECT_EQ(lines(first.out).back(),
            "Measured a good part (1 good, 0 bad so far). Put a bad part under the camera and run "
            "again with --part bad.");
  EXPECT_EQ(camera_->get_u32(0x301C), 1000u);  // back where it was
  // The record sits in .velmor beside the pipeline, with the dots of the camera's address turned
  // into underscores.
  const std::filesystem::path record = work_ / "line/.velmor/pipeline.separation-127_0_0_2.json";
  ASSERT_TRUE(std::filesystem::exists(record));

  // The bad part is brighter: 600 and 1800 at 1000 us against the good part's 400 and 1200, which
  // moves the threshold between them.
  dark_ = 600;
  std::vector<std::string> bad = words;
  bad.push_back("bad");
  const velmor::test::ProgramOutput second = velmor::test::run_program(bad);
  ASSERT_EQ(second.exit_code, 0) << second.err << second.out;
  const std::vector<std::string> out = lines(second.out);
  ASSERT_GE(out.size(), 3u);
  EXPECT_EQ(out[out.size() - 2].rfind("Best told apart at ", 0), 0u) << second.out;
  EXPECT_EQ(out.back(), "Kept in " + pipeline_.string() + " as cam's settings.");
  const std::string kept = work_.read("line/pipeline.toml");
  EXPECT_NE(kept.find("exposure_us = "), std::string::npos) << kept;
  // This goal chooses an exposure only, so no gain may appear in the saved settings.
  EXPECT_EQ(kept.find("gain"), std::string::npos) << kept;
  // Nine trial lines, one per exposure of the grid, then nine table rows, then the choice and the
  // line saying where it was kept.
  EXPECT_EQ(std::count(second.out.begin(), second.out.end(), '\n'), 9 + 9 + 2);
}

TEST(CameraTuneSeparation, ResetAloneNeverOpensTheCamera) {
  velmor::test::TempFolder work{"tune-reset"};
  // The camera is looked up among the registered ones in the per-user folder: this test's own.
  velmor::test::ScopedEnv env;
  env.set("VELMOR_HOME", (work / "home").string());
  const std::filesystem::path pipeline = work.write(
      "pipeline.toml",
      "format_version = 2\n[flow]\nstart = \"cam\"\n[[node]]\nid = \"cam\"\n"
      "type = \"camera_source\"\nnext = \"fix\"\nparams = { source = \"file\", directory = "
      "\".\" }\n[[node]]\nid = \"fix\"\ntype = \"fixture_source\"\nparams = { x = 1.0 }\n");
  // An empty object is not a usable record, yet a reset has to remove it all the same.
  const std::filesystem::path record =
      work.write(".velmor/pipeline.separation-127_0_0_9.json", "{}");
  // No camera answers at 127.0.0.9: a run that opened one would fail.
  for (int i = 0; i < 2; ++i) {
    // The second pass finds no record left and must still succeed with the same message.
    const velmor::test::ProgramOutput reset =
        velmor::test::run_program({"camera", "tune", "127.0.0.9", "--goal", "separation", "--score",
                                   "fix.fixture.x", "--in", pipeline.string(), "--reset"});
    EXPECT_EQ(reset.exit_code, 0) << reset.err;
    EXPECT_EQ(reset.out, "No parts measured: the next --part starts again.\n");
    EXPECT_FALSE(std::filesystem::exists(record));
  }
}

}  // namespace
}  // namespace velmor::cli
