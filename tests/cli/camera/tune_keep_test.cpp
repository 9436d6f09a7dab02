// Keeping a tune answer: the camera source it goes to, the edit of a commented pipeline.toml, the
// guard against cut-down windows, and link settings in cameras.toml.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/camera/camera_registry.hpp"
#include "cli/tune/tune_keep.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

// Two sources reading `overhead`, one reading `side`, one without a camera.
constexpr const char* kLine = R"toml(format_version = 2

[flow]
start = "top"

# The camera above the belt.
[[node]]
id = "top"
type = "camera_source"
next = "top2"
params = { camera = "overhead" }  # set on the bench

[[node]]
id = "top2"
type = "camera_source"
next = "left"
params = { camera = "overhead", exposure_us = 100 }

[[node]]
id = "left"
type = "camera_source"
next = "bare"
params = { camera = "side" }

# No camera named yet.
[[node]]
id = "bare"
type = "camera_source"
)toml";

// The constructor points VELMOR_HOME at a temporary folder because keep_link_answer and
// read_cameras_toml take no path. Pipelines live in a folder of their own and are passed by path.
class TuneKeep : public testing::Test {
 protected:
  TuneKeep() { env_.set("VELMOR_HOME", home_.path().string()); }
  // Writes a fresh copy of kLine and returns its path, so edits made by one test do not reach
  // another.
  std::string pipeline() { return folder_.write("pipeline.toml", kLine).string(); }

  velmor::test::TempFolder folder_{"tune-keep"};
  velmor::test::TempFolder home_{"tune-home"};
  velmor::test::ScopedEnv env_;
};

TEST_F(TuneKeep, FindsTheNode) {
  const std::string path = pipeline();
  // `side` is read by one source, so the name is enough. `top2` shares its camera with `top` and
  // is therefore picked by its id.
  EXPECT_EQ(find_keep_node(path, std::nullopt, "side")->node, "left");
  EXPECT_EQ(find_keep_node(path, "top2", std::nullopt)->node, "top2");
  const std::string list =
      "top (camera overhead), top2 (camera overhead), left (camera side), bare";
  struct Case {
    // The two are in the order find_keep_node takes them after the path.
    std::optional<std::string> node, name;
    std::string message;
  };
  // Four ways to fail: an id that is no camera source, a name that no source reads, a name that
  // two sources read, and neither given. Three of the messages list the sources in file order; the
  // ambiguous one names just the two that match.
  const std::vector<Case> cases = {
      {"nope", std::nullopt,
       "`nope` is not a camera_source in " + path + ". Its camera sources are: " + list},
      {std::nullopt, "front",
       "no camera_source in " + path + " reads `front`. Its camera sources are: " + list +
           ". Name one with --node <id>."},
      {std::nullopt, "overhead",
       "2 camera sources in " + path +
           " read `overhead` (top, top2), so which one is meant has to be said: --node <id>"},
      {std::nullopt, std::nullopt,
       "the camera was named by its address, and an inspection names cameras by name, so which "
       "source to keep this in has to be said: --node <id>. The camera sources in " +
           path + " are: " + list},
  };
  for (const Case& c : cases) {
    const Result<KeepTarget> found = find_keep_node(path, c.node, c.name);
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error().text(), c.message);
  }
  // Without camera sources every list says none.
  const std::string empty = folder_.write("empty/pipeline.toml", "format_version = 2\n").string();
  EXPECT_NE(find_keep_node(empty, "x", std::nullopt).error().text().find("are: none"),
            std::string::npos);
}

TEST_F(TuneKeep, WritesOnlyTheEdits) {
  // Values are rounded to two decimals and trailing zeros are dropped: 8000.004 gives 8000,
  // 1234.567 gives 1234.57 and 12.5 stays as it is.
  EXPECT_EQ(kept_real_text(8000.004), "8000");
  EXPECT_EQ(kept_real_text(1234.567), "1234.57");
  EXPECT_EQ(kept_real_text(12.5), "12.5");

  const std::string path = pipeline();
  TuneArgs args;
  const Result<KeepTarget> kept = keep_exposure_answer({path, "left"}, 8000.004, 1234.567, args);
  ASSERT_TRUE(kept.ok()) << kept.error().text();
  // The expected file is kLine with one `params` table replaced. Comparing the whole text proves
  // that comments, blank lines and the other nodes came through untouched.
  std::string expected = kLine;
  const std::string before = "params = { camera = \"side\" }";
  expected.replace(expected.find(before), before.size(),
                   "params = { camera = \"side\", exposure_us = 8000.0, gain = 1234.57 }");
  EXPECT_EQ(folder_.read("pipeline.toml"), expected);

  // The edit writes a float parameter as TOML floats are written.
  // A named gain feature goes under features; an unknown key writes nothing.
  args.gain_feature = "Gain[GainSelector=All]";
  args.gain_is_standard = false;
  // This call returns the settings without writing them. With gain_is_standard false the key
  // becomes `features.` plus the feature name, where the run above wrote plain `gain`.
  EXPECT_EQ(
      exposure_answer_settings(100, 2.0, args),
      (std::vector<KeptSetting>{{"exposure_us", "100"}, {"features.Gain[GainSelector=All]", "2"}}));
  const std::string now = folder_.read("pipeline.toml");
  // `exposure_us` alone would be accepted, but it shares the call with an unknown key. The
  // unchanged file shows that the list is taken whole or not at all.
  EXPECT_FALSE(
      keep_settings_in_pipeline(path, "top", {{"exposure_us", "5"}, {"nothing", "1"}}).ok());
  EXPECT_EQ(folder_.read("pipeline.toml"), now);
}

TEST_F(TuneKeep, SensorPixelGuard) {
  // `left` looks in a fixed rectangle of the camera's picture. Under a window that starts at
  // 100,50, the sensor's pixel 130,75 would be the picture's 30,25, so such positions would point
  // somewhere else.
  const std::string path =
      folder_
          .write("guard/pipeline.toml",
                 "format_version = 2\n[flow]\nstart = \"cam\"\n[[node]]\nid = \"cam\"\n"
                 "type = \"camera_source\"\nnext = \"left\"\n[[node]]\nid = \"left\"\n"
                 "type = \"edge_finder\"\nparams = { image = \"cam.image\", region = { kind = "
                 "\"rect\", center = [30, 25], size = [30, 20] } }\n")
          .string();
  const Status refused = sensor_pixel_guard(path);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(
      refused.error().text().rfind(path + " places things in the sensor's pixels (left.region)", 0),
      0u);
  // kLine holds camera sources and no regions, so a window can shift nothing there.
  EXPECT_TRUE(sensor_pixel_guard(pipeline()).ok());
}

TEST_F(TuneKeep, LinkAnswerAndKeepPairs) {
  home_.write("cameras.toml", "# bench\nbelt = \"192.168.0.20\"\n");
  ASSERT_TRUE(keep_link_answer("belt", gige::Ipv4(10, 0, 0, 9), 8192, 3000).ok());
  const Result<std::vector<gige::CameraEntry>> entries = read_cameras_toml();
  ASSERT_TRUE(entries.ok());
  ASSERT_EQ(entries->size(), 1u);
  // Mind the order: keep_link_answer takes packet size, then delay (8192, 3000), while CameraEntry
  // holds delay, then size (3000, 8192).
  EXPECT_EQ(entries->front(), (gige::CameraEntry{"belt", "192.168.0.20", 3000, 8192}));
  // An unknown name adds an entry at the end, this time with the address passed in. A delay of 0
  // is kept as a value like the others.
  ASSERT_TRUE(keep_link_answer("new", gige::Ipv4(10, 0, 0, 9), 1500, 0).ok());
  EXPECT_EQ(read_cameras_toml()->back(), (gige::CameraEntry{"new", "10.0.0.9", 0, 1500}));

  using nlohmann::json;
  EXPECT_EQ(keep_pair_from_json(json::array({"features.Width", "640"})),
            (KeptSetting{"features.Width", "640"}));
  // A pair is an array of exactly two strings. One element, a number as the value, a bare string
  // and an empty array all give nullopt.
  for (const json& bad : {json::array({"features.Width"}), json::array({"features.Width", 640}),
                          json("x"), json::array()})
    EXPECT_EQ(keep_pair_from_json(bad), std::nullopt) << bad.dump();
}

}  // namespace
}  // namespace velmor::cli
