// The blob_analysis node's moments and Hu invariants beside OpenCV's of the same mask.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "blob_node_pictures.hpp"

namespace velmor::nodes::blob_analysis {
namespace {

using drawn::Box;
using drawn::picture;
using drawn::Ran;
using drawn::run_on;

TEST(BlobNode, MomentsAndHuInvariantsBesideOpenCv) {
  std::mt19937 random(11);
  std::string compute =
      "features = { compute = ['moment_m00', 'moment_m10', 'moment_m01', "
      "'moment_m11', 'moment_m20', 'moment_m02', 'moment_mu11', 'moment_mu20', "
      "'moment_mu02', 'hu_1', 'hu_2', 'hu_3', 'hu_4', 'hu_5', 'hu_6', 'hu_7'] }";
  for (int round = 0; round < 10; ++round) {
    // A blob of a few overlapping rectangles about one point.
    std::vector<Box> boxes;
    for (int i = 0; i < 4; ++i) {
      boxes.push_back(Box{static_cast<std::uint32_t>(10 + random() % 8),
                          static_cast<std::uint32_t>(10 + random() % 8),
                          static_cast<std::uint32_t>(3 + random() % 12),
                          static_cast<std::uint32_t>(3 + random() % 12)});
    }
    const Image image = picture(40, 40, boxes);
    const Ran ran = run_on(compute, Value(image));
    ASSERT_EQ(ran.count(), 1) << round;
    cv::Mat mask(40, 40, CV_8U, const_cast<std::uint8_t*>(image.frame.data().data()));
    const cv::Moments m = cv::moments(mask, true);
    double hu[7];
    cv::HuMoments(m, hu);
    // OpenCV sums pixel corners (x, y); the node sums pixel centres, a half pixel further on.
    const double n = m.m00;
    const double cx = m.m10 / n + 0.5, cy = m.m01 / n + 0.5;
    const double tol = 1e-9;
    EXPECT_NEAR(ran.number(0, "moment_m00"), n, tol);
    EXPECT_NEAR(ran.number(0, "moment_m10"), n * cx, tol * n * cx);
    EXPECT_NEAR(ran.number(0, "moment_m01"), n * cy, tol * n * cy);
    EXPECT_NEAR(ran.number(0, "moment_mu20"), m.mu20, 1e-9 * m.mu20);
    EXPECT_NEAR(ran.number(0, "moment_mu02"), m.mu02, 1e-9 * m.mu02);
    EXPECT_NEAR(ran.number(0, "moment_mu11"), m.mu11, 1e-9 * (std::abs(m.mu11) + m.mu20));
    EXPECT_NEAR(ran.number(0, "moment_m20"), m.mu20 + n * cx * cx, 1e-9 * n * cx * cx);
    EXPECT_NEAR(ran.number(0, "moment_m11"), m.mu11 + n * cx * cy, 1e-9 * n * cx * cy);
    for (int i = 0; i < 7; ++i) {
      const std::string name = "hu_" + std::to_string(i + 1);
      // With y pointing up the seventh changes sign.
      const double expected = i == 6 ? -hu[i] : hu[i];
      EXPECT_NEAR(ran.number(0, name), expected, 1e-9 * (std::abs(hu[0]) * std::abs(hu[0]) + 1e-12))
          << name << " round " << round;
    }
  }
}

}  // namespace
}  // namespace velmor::nodes::blob_analysis
