// `velmor gym show`: finding the capture, the options and their usage errors, the window shown
// (asked for, or the region with its margin), the view and the crop as PNG data URLs (decoded here
// by OpenCV and compared with the picture's own pixels and with the cnn node's crop), and the
// text line with its status words.
#include <gtest/gtest.h>

#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/base64.hpp"
#include "cli/gym/gym_project_files.hpp"
#include "cli/run_program.hpp"
#include "cli/shell/usage_text.hpp"
#include "geometry/region_geometry.hpp"
#include "gym/capture_crop.hpp"
#include "nodes/cnn/cnn_crop.hpp"
#include "value/geometry_region.hpp"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// The pixels of a PNG data URL as OpenCV decodes them: RGB for a colour picture, one channel for a
// grey one.
cv::Mat decoded(const nlohmann::json& url) {
  const std::string text = url.get<std::string>();
  const std::string prefix = "data:image/png;base64,";
  EXPECT_TRUE(text.starts_with(prefix));
  Result<std::vector<std::uint8_t>> png = base64_decode(text.substr(prefix.size()));
  EXPECT_TRUE(png.ok());
  cv::Mat picture =
      cv::imdecode(png.ok() ? *png : std::vector<std::uint8_t>{}, cv::IMREAD_UNCHANGED);
  EXPECT_FALSE(picture.empty());
  if (picture.channels() == 3) cv::cvtColor(picture, picture, cv::COLOR_BGR2RGB);
  return picture;
}

// The rows of a window of the pattern picture, as an RGB Mat.
cv::Mat pattern_window(std::uint32_t width, std::uint32_t height, const cv::Rect& window) {
  std::vector<std::uint8_t> rgb = pattern_pixels(width, height);
  const cv::Mat whole(static_cast<int>(height), static_cast<int>(width), CV_8UC3, rgb.data());
  return whole(window).clone();
}

bool same(const cv::Mat& a, const cv::Mat& b) {
  return a.size == b.size && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

class GymShow : public ::testing::Test {
 protected:
  GymShow() {
    // A detect project whose region's box is 64 x 48 at (10, 10), on a 640 x 480 picture.
    files_.toml(gym_toml_text("detect", {"dent"}, 10, 10, 64, 48));
    files_.capture("000007",
                   sidecar_with_label("done = true\n" + drawn_entry("object", "dent", 20, 20) +
                                      drawn_entry("object", "dent", 40, 30)) +
                       "[prediction]\nclass = \"dent\"\nscore = 0.5\n",
                   640, 480);
    files_.capture("000008", sidecar_with_label("done = true\n"), 640, 480);
  }

  ProgramOutput show(Words words) const {
    Words args = {"gym", "show", files_.gym()};
    args.insert(args.end(), words.begin(), words.end());
    return run_program(args);
  }
  nlohmann::json json(Words words) const {
    words.push_back("--json");
    const ProgramOutput shown = show(words);
    EXPECT_EQ(shown.exit_code, 0) << shown.err;
    EXPECT_EQ(shown.err, "");
    return nlohmann::json::parse(shown.out, nullptr, false);
  }
  std::string picture(const std::string& name) const {
    return (fs::path(files_.gym()) / "captures" / name).string();
  }

  GymProjectFiles files_{"gym-show"};
  const std::string forms_ = "\n\n" + cli::usage_lines_of("gym") + "\n";
};

TEST_F(GymShow, WordsOptionsAndWindowsAsTyped) {
  const std::string line = "000007\tdent, dent\t" + picture("000007.png") + "\n";
  const std::string width_rule = "error: --width is a number of pixels from 16 to 2048" + forms_;
  const std::string window_rule =
      "error: --window is x,y,width,height in the picture's pixels, e.g. 100,50,400,300" + forms_;
  struct Case {
    Words words;
    int exit_code;
    std::string out;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"7"}, 0, line, ""},
      {{"000007.toml"}, 0, line, ""},
      {{"000007.png"}, 0, line, ""},
      {{"8"}, 0, "000008\tnothing here\t" + picture("000008.png") + "\n", ""},
      {{"9.toml"},
       3,
       "",
       "error: no capture `9` in gym/parts. `velmor gym health gym/parts` lists them.\n"},
      {{"7", "--width", "15"}, 64, "", width_rule},
      {{"7", "--width", "2049"}, 64, "", width_rule},
      {{"7", "--width", "-5"}, 64, "", width_rule},
      {{"7", "--width", "+"}, 64, "", width_rule},
      {{"7", "--width"}, 64, "", width_rule},
      {{"7", "--width", "+800"}, 0, line, ""},
      {{"7", "--window", "10,10,0,5"}, 64, "", window_rule},
      {{"7", "--window", "10,10,5"}, 64, "", window_rule},
      {{"7", "--window", "10,10,5,5,5"}, 64, "", window_rule},
      {{"7", "--window", "10,10,inf,5"}, 64, "", window_rule},
      {{"7", "--window"}, 64, "", window_rule},
      {{"7", "--window", " 10 , 20 , 30 , 40 "},
       0,
       "000007\t10,20,30,40\t" + picture("000007.png") + "\n",
       ""},
      {{"7", "--window", "1e1,+2.5,3E1,40"},
       0,
       "000007\t10,2,30,41\t" + picture("000007.png") + "\n",
       ""},
      {{"7", "--window", "-50,-50,100,100"},
       0,
       "000007\t0,0,50,50\t" + picture("000007.png") + "\n",
       ""},
      {{"7", "--window", "700,0,10,10"},
       64,
       "",
       "error: --window 700,0,10,10 is off the picture, which is 640 x 480" + forms_},
      {{"7", "--window", "0.5,-20.25,1,10"},
       64,
       "",
       "error: --window 0.5,-20.25,1,10 is off the picture, which is 640 x 480" + forms_},
      {{"7", "--height", "10"}, 64, "", "error: gym show does not take `--height`" + forms_},
  };
  for (const Case& c : cases) {
    const ProgramOutput shown = show(c.words);
    const std::string typed = c.words.size() > 1 ? c.words[1] + " " + c.words.back() : c.words[0];
    EXPECT_EQ(shown.exit_code, c.exit_code) << typed;
    EXPECT_EQ(shown.out, c.out) << typed;
    EXPECT_EQ(shown.err, c.err) << typed;
  }
  // Showing reads the captures afresh and writes no index.
  EXPECT_FALSE(fs::exists(fs::path(files_.gym()) / ".velmor"));
}

TEST_F(GymShow, JsonCarriesStateRegionViewAndCrop) {
  const nlohmann::json shown = json({"7"});
  EXPECT_EQ(shown["answer"], nlohmann::json({"dent", "dent"}));
  EXPECT_EQ(shown["capture"], "000007");
  EXPECT_EQ(shown["state"], "labelled");
  EXPECT_EQ(shown["prediction"], nlohmann::json({{"class", "dent"}, {"score", 0.5}}));
  EXPECT_EQ(shown["label"]["done"], true);
  EXPECT_EQ(shown["label"]["object"].size(), 2u);
  EXPECT_EQ(shown["region"],
            nlohmann::json({{"height", 48}, {"width", 64}, {"x", 10.0}, {"y", 10.0}}));
  EXPECT_EQ(shown["picture"], nlohmann::json({{"height", 480}, {"width", 640}}));
  // Margin 16 around the box, its left and top kept on the picture.
  nlohmann::json view = shown["view"];
  EXPECT_EQ(decoded(view["png"]).size(), cv::Size(90, 74));
  EXPECT_TRUE(same(decoded(view["png"]), pattern_window(640, 480, cv::Rect(0, 0, 90, 74))));
  view.erase("png");
  EXPECT_EQ(view,
            nlohmann::json({{"height", 74}, {"scale", 1.0}, {"width", 90}, {"x", 0}, {"y", 0}}));
  EXPECT_EQ(shown["crop"]["width"], 64);
  EXPECT_EQ(shown["crop"]["height"], 48);
  EXPECT_TRUE(
      same(decoded(shown["crop"]["png"]), pattern_window(640, 480, cv::Rect(10, 10, 64, 48))));
  EXPECT_FALSE(shown.contains("crop_why"));
  EXPECT_FALSE(shown.contains("why"));

  // With a window: the window's view alone, never a crop.
  const nlohmann::json windowed = json({"7", "--window", "100,50,40,30"});
  EXPECT_TRUE(
      same(decoded(windowed["view"]["png"]), pattern_window(640, 480, cv::Rect(100, 50, 40, 30))));
  EXPECT_EQ(windowed["view"]["x"], 100);
  EXPECT_EQ(windowed["picture"]["width"], 640);
  EXPECT_FALSE(windowed.contains("crop"));
  EXPECT_FALSE(windowed.contains("crop_why"));
}

TEST_F(GymShow, MarginGrowsWithTheRegion) {
  // A box 400 wide at (150, 150): a margin of 100, cut at the picture's right edge.
  files_.capture("000009",
                 "capture_version = 1\n[region]\nx = 150\ny = 150\nwidth = 400\nheight = 100\n"
                 "[label]\ndone = true\n",
                 640, 480);
  files_.toml(gym_toml_text("detect", {"dent"}, 0, 0, 400, 100));
  nlohmann::json view = json({"9"})["view"];
  view.erase("png");
  EXPECT_EQ(view, nlohmann::json(
                      {{"height", 300}, {"scale", 1.0}, {"width", 590}, {"x", 50}, {"y", 50}}));
}

TEST_F(GymShow, WideWindowsAreReducedNeverEnlarged) {
  // A smooth picture, so that any fair reduction of it agrees within a level or two.
  std::vector<std::uint8_t> rgb(640 * 480 * 3);
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      std::uint8_t* p = &rgb[(y * 640 + x) * 3];
      p[0] = static_cast<std::uint8_t>(x * 255 / 639);
      p[1] = static_cast<std::uint8_t>(y * 255 / 479);
      p[2] = 90;
    }
  }
  files_.temp().write_bytes("gym/parts/captures/000010.png",
                            *imaging::encode_png(rgb, 640, 480, 3));
  files_.temp().write("gym/parts/captures/000010.toml", sidecar_with_label("done = false\n"));

  const nlohmann::json shown = json({"10", "--width", "100", "--window", "0,0,640,481"});
  nlohmann::json view = shown["view"];
  const cv::Mat reduced = decoded(view["png"]);
  view.erase("png");
  // 480 x 100 / 640 = 75 rows.
  EXPECT_EQ(view, nlohmann::json(
                      {{"height", 480}, {"scale", 0.15625}, {"width", 640}, {"x", 0}, {"y", 0}}));
  ASSERT_EQ(reduced.size(), cv::Size(100, 75));
  cv::Mat whole(480, 640, CV_8UC3, rgb.data());
  cv::Mat expected;
  cv::resize(whole, expected, cv::Size(100, 75), 0, 0, cv::INTER_AREA);
  EXPECT_LE(cv::norm(reduced, expected, cv::NORM_INF), 2.0);

  // A height of 2.5 rows rounds away from zero: 5 rows shown 2x reduced give 3 (2.5 → 3).
  nlohmann::json thin = json({"10", "--width", "16", "--window", "0,0,32,5"})["view"];
  EXPECT_EQ(decoded(thin["png"]).size(), cv::Size(16, 3));
  EXPECT_EQ(thin["scale"], 0.5);

  // The default limit shows a 640-wide window at its own size.
  EXPECT_EQ(json({"10"})["view"]["scale"], 1.0);
}

TEST_F(GymShow, CropIsTheCnnNodesCropInGrey) {
  files_.toml(gym_toml_text("detect", {"dent"}, 10, 10, 64, 48, "bands = 1\nshrink = 2\n"));
  const nlohmann::json shown = json({"8"});
  EXPECT_EQ(shown["state"], "labelled");
  ASSERT_TRUE(shown.contains("crop")) << shown.dump();
  EXPECT_EQ(shown["crop"]["width"], 32);
  EXPECT_EQ(shown["crop"]["height"], 24);
  const cv::Mat crop = decoded(shown["crop"]["png"]);
  ASSERT_EQ(crop.type(), CV_8UC1);

  Result<Frame> frame = gym::load_capture_frame(picture("000008.png"));
  ASSERT_TRUE(frame.ok());
  const Region region = region_from_shape(Rect{{42, 34}, 64, 48, 0});
  Result<nodes::NetworkCrop> node_crop = nodes::cnn_crop_to_tensor(
      *frame, region, std::pair<std::uint64_t, std::uint64_t>{24, 32}, 1, 2);
  ASSERT_TRUE(node_crop.ok()) << node_crop.error().text();
  Result<Frame> expected = gym::crop_to_picture(*node_crop);
  ASSERT_TRUE(expected.ok());
  const cv::Mat want(24, 32, CV_8UC1, const_cast<std::uint8_t*>(expected->data().data()));
  EXPECT_TRUE(same(crop, want));
}

TEST_F(GymShow, CapturesWithoutRegionPictureOrCrop) {
  // A picture smaller than its region: left out, and the crop's refusal says why.
  files_.capture("000011", sidecar_with_label("done = true\n"), 40, 40);
  const nlohmann::json off = json({"11"});
  EXPECT_EQ(off["state"], "left_out");
  EXPECT_FALSE(off.contains("crop"));
  EXPECT_EQ(off["crop_why"].get<std::string>().rfind("the region reaches off the picture", 0), 0u)
      << off["crop_why"];
  EXPECT_EQ(show({"11"}).out, "000011\tleft out: " + off["why"].get<std::string>() + "\t" +
                                  picture("000011.png") + "\n");

  // A picture whose extension names no picture format: no picture, view or crop, even with a
  // window, and the text is the status line.
  files_.temp().write("gym/parts/captures/000012.toml",
                      "capture_version = 1\nframe = \"000012.gif\"\n[label]\ndone = true\n");
  files_.temp().write("gym/parts/captures/000012.gif", "GIF89a not a picture this build reads");
  const nlohmann::json gif = json({"12", "--window", "0,0,10,10"});
  EXPECT_EQ(gif["state"], "left_out");
  EXPECT_EQ(gif["why"], "its picture " + picture("000012.gif") + " is missing or unreadable");
  for (const char* key : {"picture", "view", "crop", "crop_why"}) EXPECT_FALSE(gif.contains(key));
  EXPECT_EQ(
      show({"12", "--window", "0,0,10,10"}).out,
      "000012\tleft out: " + gif["why"].get<std::string>() + "\t" + picture("000012.gif") + "\n");

  // No region to cut: `region` null, the whole picture, no crop; an unreadable sidecar gives null
  // label and prediction.
  files_.toml(gym_toml_text("detect", {"dent"}, 0, 0, 0, 0));
  const nlohmann::json whole = json({"7"});
  EXPECT_TRUE(whole["region"].is_null());
  EXPECT_EQ(whole["view"]["width"], 640);
  EXPECT_EQ(whole["view"]["height"], 480);
  EXPECT_FALSE(whole.contains("crop"));
  EXPECT_FALSE(whole.contains("crop_why"));
  files_.capture("000013", "label = [\n", 640, 480);
  const nlohmann::json broken = json({"13"});
  EXPECT_TRUE(broken["label"].is_null());
  EXPECT_TRUE(broken["prediction"].is_null());
  EXPECT_EQ(broken["state"], "left_out");
}

}  // namespace
}  // namespace velmor::test
