// Hull areas and smallest boxes of random blobs beside OpenCV's of the same pixel corners.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "nodes/blob/blob_outline.hpp"
#include "nodes/blob/blob_pass.hpp"
#include "nodes/blob/blob_shape.hpp"

namespace velmor::nodes::blob_analysis {
namespace {

// Random blobs: hull area and the smallest box beside OpenCV's of the same corners.
TEST(BlobShape, HullAndBoxBesideOpenCv) {
  std::mt19937 random(7);
  for (int round = 0; round < 40; ++round) {
    std::vector<std::uint32_t> labels(24 * 24, 0);
    // A random walk of brush strokes, kept in one piece by stepping to a neighbour each time.
    int x = 12, y = 12;
    for (int step = 0; step < 60; ++step) {
      labels[static_cast<std::size_t>(y) * 24 + x] = 1;
      x = std::clamp(x + static_cast<int>(random() % 3) - 1, 1, 22);
      y = std::clamp(y + static_cast<int>(random() % 3) - 1, 1, 22);
    }
    const LabelPicture picture{labels, 24, 24};
    const BlobAccumulator blob = accumulate_blobs(picture, 1)[0];
    const BlobOutline outline = trace_blob_outline(picture, blob);
    // Every corner of every pixel: the blob is one 8-connected piece, so its outer edge's hull
    // is the hull of all of them.
    std::vector<cv::Point2f> corners;
    for (std::uint32_t py = 0; py < 24; ++py) {
      for (std::uint32_t px = 0; px < 24; ++px) {
        if (labels[py * 24 + px] == 0) continue;
        for (int c = 0; c < 4; ++c) {
          corners.emplace_back(static_cast<float>(px + c % 2), static_cast<float>(py + c / 2));
        }
      }
    }
    std::vector<cv::Point2f> cv_hull;
    cv::convexHull(corners, cv_hull);
    EXPECT_EQ(hull_area(outline.hull), cv::contourArea(cv_hull)) << round;
    const cv::RotatedRect cv_box = cv::minAreaRect(corners);
    const std::optional<BoxCandidate> box = fit_min_area_box(outline.hull);
    ASSERT_TRUE(box.has_value());
    const double ours = box->along * box->across;
    const double theirs = static_cast<double>(cv_box.size.width) * cv_box.size.height;
    EXPECT_NEAR(ours, theirs, 1e-4 * theirs) << round;
  }
}

}  // namespace
}  // namespace velmor::nodes::blob_analysis
