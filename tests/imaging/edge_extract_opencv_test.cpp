// Edge point strengths and directions against OpenCV's Sobel gradients of the same smoothing.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdint>

#include "imaging/edge_scene.hpp"

namespace velmor::imaging::edge_extract_test {
namespace {

// Whether a point's strength and direction are those of the oracle's gradient at one of the
// pixels the point may have come from (its pixel lies within half a pixel of it).
::testing::AssertionResult matches_oracle(const EdgePoint& p, const cv::Mat& gx,
                                          const cv::Mat& gy) {
  for (int j : {0, -1}) {
    for (int i : {0, -1}) {
      const int x = static_cast<int>(std::floor(p.x)) + i;
      const int y = static_cast<int>(std::floor(p.y)) + j;
      if (x < 0 || y < 0 || x >= gx.cols || y >= gx.rows) continue;
      const double ox = gx.at<double>(y, x) / 8;
      const double oy = gy.at<double>(y, x) / 8;
      if (std::abs(std::hypot(ox, oy) - p.strength) <= 1e-9 &&
          std::abs(std::atan2(-oy, ox) * kDegreesPerRadian - p.direction) <= 1e-9)
        return ::testing::AssertionSuccess();
    }
  }
  return ::testing::AssertionFailure()
         << "no pixel near (" << p.x << ", " << p.y << ") has strength " << p.strength;
}

TEST(EdgeExtract, StrengthsAgreeWithOpenCv) {
  const Frame f = scene(64, 48, 7);
  cv::Mat picture(48, 64, CV_8U, const_cast<std::uint8_t*>(f.data().data()));
  for (double smoothness : {0.0, 10.0, 50.0, 100.0}) {
    const std::uint32_t r = smoothing_radius(smoothness);
    cv::Mat smoothed;
    picture.convertTo(smoothed, CV_64F);
    for (int pass = 0; pass < 2 && r > 0; ++pass) {
      const int k = static_cast<int>(2 * r + 1);
      cv::blur(smoothed, smoothed, cv::Size(k, k), cv::Point(-1, -1), cv::BORDER_REPLICATE);
    }
    cv::Mat gx, gy;
    cv::Sobel(smoothed, gx, CV_64F, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE);
    cv::Sobel(smoothed, gy, CV_64F, 0, 1, 3, 1, 0, cv::BORDER_REPLICATE);
    const auto points = extract(f, whole(f), {Polarity::either, smoothness, 60});
    ASSERT_GT(points.size(), 50u) << smoothness;
    for (const EdgePoint& p : points) EXPECT_TRUE(matches_oracle(p, gx, gy)) << smoothness;
  }
}

}  // namespace
}  // namespace velmor::imaging::edge_extract_test
