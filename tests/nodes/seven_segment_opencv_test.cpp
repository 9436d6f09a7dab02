// The seven-segment reader's face levels and level split beside OpenCV's opening, closing and
// Otsu threshold of the same pictures.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "nodes/seven_segment/seven_segment_read.hpp"
#include "seven_segment_pictures.hpp"

namespace velmor::nodes::seven_segment {
namespace {

// Holds the reader's two picture steps against OpenCV as the reference: the face level against a
// grey opening or closing, and the level split against Otsu's threshold. Each test makes its own
// pictures, gives both sides the same data and asks for exact equality, with no tolerance.
TEST(SevenSegmentFace, OpeningAndClosingMatchOpenCv) {
  for (const auto& [w, h] : {std::pair{37u, 23u}, std::pair{64u, 64u}, std::pair{5u, 9u}}) {
    const DisplayBox box = random_box(w, h, w * h, false);
    // Has to give the same radius as `face_level` uses, or the two differ. Heights 23, 64 and 9
    // give 5 / 2 = 2, 16 / 2 = 8 and 5 / 2 = 2, so windows of 5, 17 and 5 pixels.
    const int r = std::max(5, static_cast<int>(0.25 * h)) / 2;
    // The Mat borrows the box's pixels without copying, so `box` must outlive it; the cast is only
    // for the constructor, as the picture is just read.
    const cv::Mat in(static_cast<int>(h), static_cast<int>(w), CV_8U,
                     const_cast<std::uint8_t*>(box.grey.data()));
    const cv::Mat element = cv::getStructuringElement(cv::MORPH_RECT, {2 * r + 1, 2 * r + 1});
    for (const bool white : {true, false}) {
      cv::Mat want;
      // With the default border value, pixels outside the picture never win the minimum or
      // maximum, so windows are in effect cut off at the edge.
      cv::morphologyEx(in, want, white ? cv::MORPH_OPEN : cv::MORPH_CLOSE, element, {-1, -1}, 1,
                       cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
      const std::vector<std::int16_t> face =
          face_level(box, white ? DisplayForeground::white : DisplayForeground::black);
      for (std::size_t i = 0; i < face.size(); ++i) {
        ASSERT_EQ(face[i], want.data[i]) << w << "x" << h << " at " << i << " white " << white;
      }
    }
  }
}

TEST(SevenSegmentFace, SplitMatchesOpenCvOtsu) {
  std::mt19937 rng(3);
  for (int trial = 0; trial < 20; ++trial) {
    cv::Mat level(30, 40, CV_8U);
    // Dark starts at 0 to 99 and bright at 120 to 219; with up to 24 added the top is 243, which
    // fits both a byte and the histogram.
    const int dark = static_cast<int>(rng() % 100), bright = 120 + static_cast<int>(rng() % 100);
    std::array<std::uint64_t, 256> histogram{};
    for (int i = 0; i < 1200; ++i) {
      const int v = (rng() % 4 == 0 ? bright : dark) + static_cast<int>(rng() % 25);
      level.data[i] = static_cast<std::uint8_t>(v);
      ++histogram[v];
    }
    cv::Mat out;
    // With THRESH_OTSU the threshold passed in, 0, is ignored and the chosen one is returned.
    const double k = cv::threshold(level, out, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    const std::optional<LevelSplit> split = split_levels(histogram);
    ASSERT_TRUE(split);
    EXPECT_EQ(split->k, static_cast<int>(k));
  }
}

}  // namespace
}  // namespace velmor::nodes::seven_segment
