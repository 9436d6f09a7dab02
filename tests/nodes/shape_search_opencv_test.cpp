// The circle search's fits of drawn holes beside OpenCV's Hough transform of the same picture.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "nodes/shape/shape_search.hpp"
#include "shape_test_support.hpp"

namespace velmor::nodes {
namespace {

// Every hole is found where OpenCV's Hough transform finds it, within a pixel (OpenCV puts pixel
// centres on whole numbers, so its places are moved by half a pixel).
TEST(ShapeSearch, AgreesWithHoughCircles) {
  const Image picture = shape_test::holes_picture();
  const std::vector<CircleFit> fits =
      find_shape_candidates(shape_test::edge_points(picture), shape_test::holes_settings());
  ASSERT_EQ(fits.size(), 15u);
  const cv::Mat mat(300, 400, CV_8UC1, const_cast<std::uint8_t*>(picture.frame.data().data()));
  std::vector<cv::Vec3f> hough;
  cv::HoughCircles(mat, hough, cv::HOUGH_GRADIENT, 1, 30, 100, 15, 11, 17);
  ASSERT_GE(hough.size(), 15u);
  for (const CircleFit& fit : fits) {
    double nearest = 1e9;
    for (const cv::Vec3f& h : hough) {
      nearest = std::min(nearest, std::hypot(fit.x - (h[0] + 0.5), fit.y - (h[1] + 0.5)));
    }
    EXPECT_LT(nearest, 1.0) << fit.x << ", " << fit.y;
  }
}

}  // namespace
}  // namespace velmor::nodes
