// The thumbnail route on pictures written by OpenCV under a served folder, and the paths it
// refuses: outside the folder, through a link out of it, not pictures, and damaged pictures.
#include "server/thumbnail_route.hpp"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "server/serve_exchange.hpp"
#include "server/string_writer.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::server {
namespace {

namespace fs = std::filesystem;
using test::body_of;
using test::status_of;

cv::Mat ramp(int width, int height, int type) {
  cv::Mat picture(height, width, type);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto a = static_cast<std::uint8_t>(x * 255 / width);
      const auto b = static_cast<std::uint8_t>(y * 255 / height);
      if (type == CV_8UC1) picture.at<std::uint8_t>(y, x) = a;
      if (type == CV_8UC3) picture.at<cv::Vec3b>(y, x) = cv::Vec3b(a, b, 90);
      if (type == CV_8UC4) picture.at<cv::Vec4b>(y, x) = cv::Vec4b(a, b, 90, 255);
    }
  }
  return picture;
}

class ThumbnailRoute : public ::testing::Test {
 protected:
  ThumbnailRoute() { env_.set("VELMOR_HOME", (home_ / "home").string()); }

  std::string answer(const std::string* path, const std::string& v = "1") {
    net::HttpRequest request;
    request.method = "GET";
    request.path = "/api/thumb";
    if (path != nullptr) request.query["path"] = *path;
    request.query["v"] = v;
    test::StringWriter writer;
    EXPECT_TRUE(serve_thumbnail(request, root_.path(), places_, writer).ok());
    return writer.bytes;
  }
  std::string answer(const std::string& path) { return answer(&path); }

  WorkPlaces places_{WorkPlacesBounds{}};
  velmor::test::ScopedEnv env_;
  velmor::test::TempFolder home_{"thumb-home"};
  velmor::test::TempFolder root_{"thumb-root"};
};

TEST_F(ThumbnailRoute, AnswersSmallJpegsOfEachPictureKind) {
  const struct {
    std::string name;
    int width, height, type;
    int thumb_width, thumb_height;
  } cases[] = {
      {"captures/a.PNG", 640, 480, CV_8UC3, 480, 360}, {"b.jpg", 2000, 600, CV_8UC3, 480, 144},
      {"c.bmp", 300, 900, CV_8UC3, 120, 360},          {"d.BMP", 200, 100, CV_8UC1, 480, 240},
      {"e.tif", 720, 720, CV_8UC3, 360, 360},          {"f.tiff", 960, 480, CV_8UC1, 480, 240},
      {"g.tif", 480, 360, CV_8UC4, 480, 360},
  };
  for (const auto& c : cases) {
    const cv::Mat picture = ramp(c.width, c.height, c.type);
    fs::create_directories((root_ / c.name).parent_path());
    ASSERT_TRUE(cv::imwrite((root_ / c.name).string(), picture)) << c.name;
    for (const char* v : {"1", "other"}) {
      const std::string got = answer(&c.name, v);
      ASSERT_EQ(status_of(got), 200) << c.name << "\n" << got.substr(0, 300);
      EXPECT_NE(got.find("Content-Type: image/jpeg\r\n"), std::string::npos);
      EXPECT_NE(got.find("Cache-Control: private, max-age=31536000, immutable\r\n"),
                std::string::npos);
      const std::string jpeg = body_of(got);
      const cv::Mat thumb = cv::imdecode(
          cv::Mat(1, static_cast<int>(jpeg.size()), CV_8UC1, const_cast<char*>(jpeg.data())),
          cv::IMREAD_COLOR);
      ASSERT_FALSE(thumb.empty()) << c.name;
      EXPECT_EQ(thumb.cols, c.thumb_width) << c.name;
      EXPECT_EQ(thumb.rows, c.thumb_height) << c.name;
      // The colours survive: the mean of the thumbnail is the mean of the picture.
      cv::Mat colour;
      if (c.type == CV_8UC1) {
        cv::Mat planes[] = {picture, picture, picture};
        cv::merge(planes, 3, colour);
      } else {
        colour = picture;
      }
      const cv::Scalar want = cv::mean(colour);
      const cv::Scalar have = cv::mean(thumb);
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(have[i], want[i], 3.0) << c.name << " channel " << i;
    }
  }
}

TEST_F(ThumbnailRoute, RefusesWhatIsNoPictureUnderTheFolder) {
  velmor::test::TempFolder outside("thumb-outside");
  ASSERT_TRUE(cv::imwrite((outside / "outside.png").string(), ramp(8, 8, CV_8UC3)));
  fs::create_directory_symlink(outside.path(), root_ / "out");
  fs::create_directories(root_ / "inside");
  const std::string climb = "../" + outside.path().filename().string() + "/outside.png";
  root_.write("notes.txt", "text");
  root_.write("broken.jpg", "no picture here");
  root_.write("README", "text");

  const std::string not_under = " is not a picture under the folder this editor serves";
  for (const std::string& path :
       {climb, std::string("out/outside.png"), (outside / "outside.png").string(),
        std::string("missing.png"), std::string("notes.txt"), std::string("README"),
        std::string("inside")}) {
    const std::string got = answer(path);
    EXPECT_EQ(status_of(got), 404) << path;
    EXPECT_EQ(nlohmann::json::parse(body_of(got)).at("error"), path + not_under);
  }
  const std::string broken = answer("broken.jpg");
  EXPECT_EQ(status_of(broken), 404);
  const std::string said = nlohmann::json::parse(body_of(broken)).at("error");
  EXPECT_TRUE(said.starts_with("broken.jpg could not be read as a picture: ")) << said;
  EXPECT_GT(said.size(), std::string("broken.jpg could not be read as a picture: ").size());

  const std::string none = answer(nullptr);
  EXPECT_EQ(status_of(none), 404);
  EXPECT_EQ(nlohmann::json::parse(body_of(none)).at("error"),
            "expected ?path=<a picture under the served folder>");
}

// More requests than places: with the one place taken, two wait their turn and are answered
// when it comes free, and those past the queue are asked at once to come back; a thumbnail the
// cache holds is answered without a place.
TEST_F(ThumbnailRoute, RequestsBeyondThePlacesWaitOrAreAskedToComeBack) {
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(cv::imwrite((root_ / ("p" + std::to_string(i) + ".png")).string(),
                            ramp(300 + i, 200, CV_8UC3)));
  }
  ServeState state = test::fixture_state();
  state.root = root_.path();
  ServeServices services = test::fixture_services();
  const auto places = std::make_shared<WorkPlaces>(WorkPlacesBounds{1, 2, std::chrono::minutes(1)});
  services.thumbnail_places = places;
  const auto get = [&](const std::string& name) {
    return test::exchange("GET /api/thumb?path=" + name +
                              " HTTP/1.1\r\nHost: 127.0.0.1:7373\r\nAuthorization: Bearer " +
                              test::kToken + "\r\n\r\n",
                          state, services);
  };

  std::optional<WorkPlaces::Held> held = places->take();
  ASSERT_TRUE(held.has_value());
  std::vector<std::future<std::string>> answers;
  for (int i = 0; i < 4; ++i) {
    answers.push_back(std::async(std::launch::async, get, "p" + std::to_string(i) + ".png"));
  }
  const auto ready = [&] {
    int count = 0;
    for (auto& answer : answers) {
      if (answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready) ++count;
    }
    return count;
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((places->waiting() < 2 || ready() < 2) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(places->waiting(), 2u);
  ASSERT_EQ(ready(), 2);
  std::vector<int> statuses;
  for (auto& answer : answers) {
    if (answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready) continue;
    const std::string got = answer.get();
    statuses.push_back(status_of(got));
    EXPECT_NE(got.find("Retry-After: 1\r\n"), std::string::npos) << got;
    EXPECT_EQ(nlohmann::json::parse(body_of(got)).at("how"), "Ask again in a moment.");
  }
  EXPECT_EQ(statuses, (std::vector<int>{503, 503}));

  held.reset();
  int answered = 0;
  for (auto& answer : answers) {
    if (!answer.valid()) continue;
    EXPECT_EQ(status_of(answer.get()), 200);
    ++answered;
  }
  EXPECT_EQ(answered, 2);
  EXPECT_EQ(places->busy(), 0u);

  // With the place taken and no queue, a picture already made comes from the cache.
  const auto no_queue = std::make_shared<WorkPlaces>(WorkPlacesBounds{1, 0, {}});
  services.thumbnail_places = no_queue;
  const std::optional<WorkPlaces::Held> taken = no_queue->take();
  ASSERT_TRUE(taken.has_value());
  int cached = 0;
  for (int i = 0; i < 4; ++i) {
    const int status = status_of(get("p" + std::to_string(i) + ".png"));
    EXPECT_TRUE(status == 200 || status == 503) << status;
    if (status == 200) ++cached;
  }
  EXPECT_EQ(cached, 2);
}

TEST_F(ThumbnailRoute, AnAbsolutePathUnderTheFolderIsAnswered) {
  ASSERT_TRUE(cv::imwrite((root_ / "p.png").string(), ramp(40, 30, CV_8UC3)));
  EXPECT_EQ(status_of(answer((root_ / "p.png").string())), 200);
}

}  // namespace
}  // namespace velmor::server
