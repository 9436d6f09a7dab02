// The link, frame-rate and white-balance goals of `velmor camera tune` against the aravis fake
// camera on 127.0.0.1: a 512 x 512 Mono8 picture at 10,000 us, no packet-size feature.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/camera/output_lines.hpp"
#include "cli/run_program.hpp"
#include "genapi/feature.hpp"
#include "gige/camera.hpp"
#include "gige/gige_support.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::gige {
namespace {

using velmor::test::ProgramOutput;
using velmor::test::run_program;

using velmor::test::lines_of;

// The tests call start() before anything else, so the settings folder is in place and the fake
// camera answers before a command runs. Members are destroyed in reverse order of declaration, so
// the fake camera goes first, then the environment, and the two folders last.
class FakeCameraSettingGoals : public testing::Test {
 protected:
  // Returns void because ASSERT_TRUE needs a void function. VELMOR_HOME is set before the fake
  // starts, and `extra` goes to the fake as further arguments, which is how the losing link below
  // is set up.
  void start(std::vector<std::string> extra = {}) {
    VELMOR_REQUIRE_ISOLATED();
    env_.set("VELMOR_HOME", home_.path().string());
    fake_.emplace("127.0.0.1", "", std::move(extra));
    ASSERT_TRUE(fake_->wait_ready(Ipv4(127, 0, 0, 1)));
  }

  // Reads the picture over a fresh read-only connection on each call, so it shows what the camera
  // holds now and not what a command reported. The order is width, height, x offset, y offset, and
  // the comparisons below rely on it.
  std::vector<std::int64_t> window() {
    Result<Camera> camera = Camera::open_read_only(Ipv4(127, 0, 0, 1));
    EXPECT_TRUE(camera.ok()) << camera.error().text();
    std::vector<std::int64_t> values;
    for (const char* feature : {"Width", "Height", "OffsetX", "OffsetY"}) {
      Result<std::int64_t> value =
          genapi::read_int_feature(camera->features(), camera->control(), feature);
      // A feature that cannot be read becomes -1, which keeps the vector at four values in fixed
      // places.
      values.push_back(value.ok() ? *value : -1);
    }
    return values;
  }

  velmor::test::TempFolder home_{"tune-home"};
  velmor::test::TempFolder work_{"tune-work"};
  velmor::test::ScopedEnv env_;
  std::optional<test::FakeCamera> fake_;
};

TEST_F(FakeCameraSettingGoals, LinkPassesAtTheLargestSizeAndKeeps) {
  start();
  const ProgramOutput link =
      run_program({"camera", "tune", "127.0.0.1", "--goal", "link", "--frames", "3"});
  ASSERT_EQ(link.exit_code, 0) << link.err;
  const std::vector<std::string> lines = lines_of(link.out);
  // The adapter line, one trial and the answer: the first size tried, 9000, loses nothing, so no
  // smaller one follows.
  ASSERT_EQ(lines.size(), 3u) << link.out;
  EXPECT_EQ(lines[0], "Adapter `127.0.0.1`: MTU unknown, link speed unknown.");
  // rfind with position 0 tests for a prefix. The rest of the trial line is left open because it
  // depends on the run.
  EXPECT_EQ(lines[1].rfind("  1  packet  9000 bytes  delay      0  3 whole, 0 lost  ", 0), 0u)
      << lines[1];
  EXPECT_EQ(lines[2], "No frame lost at 9000-byte packets.");
  EXPECT_EQ(link.err,
            "Nothing is kept until --keep writes it into this machine's cameras.toml, for every "
            "run and the live view.\n");

  // The second run names the camera through this file, since link settings are kept under a name:
  // `belt` comes back in the result's `kept`.
  home_.write("cameras.toml", "belt = \"127.0.0.1\"\n");
  const ProgramOutput kept = run_program(
      {"camera", "tune", "belt", "--goal", "link", "--frames", "2", "--keep", "--json"});
  ASSERT_EQ(kept.exit_code, 0) << kept.err;
  const nlohmann::json result = nlohmann::json::parse(lines_of(kept.out).back());
  // Parsed objects are compared, so key order and spacing do not matter, but an extra or absent
  // key fails.
  EXPECT_EQ(result, nlohmann::json::parse(R"({"event":"result","ip":"127.0.0.1",
      "kept":{"camera":"belt"},"packet_delay":0,"packet_size":9000})"));
  // With --keep the reminder that nothing is kept must be gone.
  EXPECT_EQ(kept.err, "");
  const std::string cameras = home_.read("cameras.toml");
  EXPECT_NE(cameras.find("packet_size = 9000"), std::string::npos) << cameras;
  EXPECT_NE(cameras.find("packet_delay = 0"), std::string::npos) << cameras;
}

TEST_F(FakeCameraSettingGoals, LinkRefusedWhenEverySizeLoses) {
  start({"-r", "300"});
  const ProgramOutput link = run_program({"camera", "tune", "127.0.0.1", "--goal", "link",
                                          "--frames", "2", "--timeout-ms", "300", "--json"});
  // Exit code 3 means the goal was refused or not reached; the frame-rate and white-balance
  // refusals below use it too.
  EXPECT_EQ(link.exit_code, 3);
  const std::vector<std::string> lines = lines_of(link.out);
  ASSERT_EQ(lines.size(), 16u) << link.out;  // before, link, 13 trials, refused
  std::vector<std::uint32_t> delays;
  for (std::size_t i = 2; i < 15; ++i) {
    const nlohmann::json trial = nlohmann::json::parse(lines[i]);
    EXPECT_EQ(trial["n"], i - 1);
    if (i >= 7) delays.push_back(trial["packet_delay"]);
  }
  EXPECT_EQ(delays, (std::vector<std::uint32_t>{100, 200, 500, 1000, 2000, 5000, 10000, 20000}));
  const nlohmann::json refused = nlohmann::json::parse(lines.back());
  // The reason is checked up to "neither did"; its continuation is matched in the error text
  // below, from "with up to 20000 ticks" on.
  EXPECT_EQ(refused["why"].get<std::string>().rfind(
                "no packet size from 9000 down to 1500 got 2 frames through without losing one, "
                "and neither did ",
                0),
            0u)
      << refused["why"];
  EXPECT_NE(link.err.find("with up to 20000 ticks between them. Something on the way is losing "
                          "packets whatever the camera does: the cable, a switch, or the "
                          "adapter's receive buffers.\n\nNothing was changed: these are the "
                          "stream's settings, sent at each start."),
            std::string::npos)
      << link.err;
}

TEST_F(FakeCameraSettingGoals, FrameRateWindowsTheCropAndPutsThePictureBack) {
  start();
  // Taken before the tune, so the test does not depend on which offsets the fake starts with.
  const std::vector<std::int64_t> before = window();
  const ProgramOutput plain = run_program({"camera", "tune", "127.0.0.1", "--goal", "frame-rate",
                                           "--crop", "100,50,200,100", "--frames", "3"});
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  const std::vector<std::string> lines = lines_of(plain.out);
  ASSERT_EQ(lines.size(), 3u) << plain.out;
  // --crop is x, y, width, height: 100,50,200,100 becomes a 200x100 window at 100,50. It is the
  // second trial, and the answer then compares its rate with an earlier one through "from".
  EXPECT_EQ(lines[1].rfind("  2  window   200x100   at  100,50   binning 1  ", 0), 0u) << lines[1];
  EXPECT_NE(lines[2].find(" frames a second with a 200x100 window, from "), std::string::npos);
  EXPECT_NE(plain.err.find("The camera is back at its whole picture"), std::string::npos);
  EXPECT_NE(plain.err.find("Nothing is kept until it is written into the inspection: --keep "
                           "<pipeline> writes features."),
            std::string::npos)
      << plain.err;
  // Without --keep the window was just tried out, so all four values must be as before.
  EXPECT_EQ(window(), before);

  home_.write("cameras.toml", "belt = \"127.0.0.1\"\n");
  // The one camera source reads `belt`, the name given on the command line, so the tune finds the
  // node without --node.
  work_.write("pipeline.toml",
              "format_version = 2\n[flow]\nstart = \"top\"\n\n[[node]]\nid = \"top\"\n"
              "type = \"camera_source\"\nparams = { camera = \"belt\" }\n");
  // Here --keep gets the folder, and the settings end up in the pipeline.toml inside it.
  const ProgramOutput kept =
      run_program({"camera", "tune", "belt", "--goal", "frame-rate", "--crop", "100,50,200,100",
                   "--frames", "3", "--json", "--keep", work_.path().string()});
  ASSERT_EQ(kept.exit_code, 0) << kept.err;
  const nlohmann::json result = nlohmann::json::parse(lines_of(kept.out).back());
  ASSERT_EQ(result["event"], "result");
  std::vector<std::string> names;
  // A nlohmann::json object iterates in sorted key order, so these names come out alphabetically.
  // The order in which settings are to be written is carried by the `keep` array instead.
  for (const auto& [name, value] : result["window"].items()) names.push_back(name);
  std::vector<std::string> keys;
  for (const nlohmann::json& pair : result["keep"]) keys.push_back(pair[0]);
  EXPECT_EQ(result["window"]["Width"], 200);
  EXPECT_EQ(result["window"]["OffsetX"], 100);
  EXPECT_EQ(keys.front(), "features.BinningHorizontal") << result.dump();
  // Width must come directly before Height in the list. If both were absent, the left side would
  // be one larger than the right, so the check would fail then as well.
  EXPECT_EQ(std::find(keys.begin(), keys.end(), "features.Width") - keys.begin() + 1,
            std::find(keys.begin(), keys.end(), "features.Height") - keys.begin());
  EXPECT_EQ(names.front(), "BinningHorizontal");
  EXPECT_EQ(result["kept"]["node"], "top");
  EXPECT_NE(work_.read("pipeline.toml").find("Width = 200"), std::string::npos)
      << work_.read("pipeline.toml");
  // With --keep the camera stays at the tuned window. In the order of window(), the crop
  // 100,50,200,100 reads 200, 100, 100, 50.
  EXPECT_EQ(window(), (std::vector<std::int64_t>{200, 100, 100, 50}));
}

TEST_F(FakeCameraSettingGoals, FrameRateNotReachedNamesTheExposure) {
  start();
  const std::vector<std::int64_t> before = window();
  const ProgramOutput slow = run_program({"camera", "tune", "127.0.0.1", "--goal", "frame-rate",
                                          "--crop", "0,0,64,64", "--fps", "1000", "--frames", "3"});
  EXPECT_EQ(slow.exit_code, 3);
  EXPECT_NE(slow.err.find("1000 frames a second is not reached: the fastest was "),
            std::string::npos)
      << slow.err;
  // The limit is one second over the exposure: 1,000,000 / 10,000 us = 100.0 frames a second. Even
  // a 64x64 window cannot reach the 1000 asked for.
  EXPECT_NE(slow.err.find(" The exposure, 10000 us, allows at most 100.0 a second whatever the "
                          "window: a shorter exposure, with more light, is what goes faster."
                          "\n\nNothing was changed: the camera is back at the picture it had."),
            std::string::npos)
      << slow.err;
  // A goal that is not reached must restore the picture just as a finished run without --keep
  // does.
  EXPECT_EQ(window(), before);
}

TEST_F(FakeCameraSettingGoals, WhiteBalanceRefusedWithoutARatio) {
  start();
  const ProgramOutput balance =
      run_program({"camera", "tune", "127.0.0.1", "--goal", "white-balance"});
  EXPECT_EQ(balance.exit_code, 3);
  // The whole text is compared, so the refusal has to name both features looked for and still say
  // that the balance was left alone.
  EXPECT_EQ(balance.err,
            "error: this camera has neither `BalanceRatio` nor `BalanceRatioAbs`: it cannot "
            "balance colour, or does it under a name this does not know\n\nNothing was changed: "
            "the camera is back at its own balance.\n");
}

}  // namespace
}  // namespace velmor::gige
