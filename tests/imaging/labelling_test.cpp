#include "imaging/labelling.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <vector>

namespace velmor::imaging {
namespace {

TEST(Labelling, HolePixelsAreInsideUnfloodedBackground) {
  const std::vector<std::uint8_t> fg = {0, 1, 1, 1, 0, 1, 1, 1};
  const std::vector<std::uint8_t> in(8, 1);
  const std::vector<std::uint8_t> flooded = {1, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(mark_hole_pixels(in, fg, flooded, 0, 8),
            (std::vector<std::uint8_t>{0, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(mark_hole_pixels(in, fg, flooded, 3, 5), (std::vector<std::uint8_t>{0, 1}));
}

TEST(Labelling, BorderTouchFlags) {
  const std::vector<std::uint32_t> labels = {1, 0, 2};
  const std::vector<std::uint8_t> mask = {1, 1, 1};
  EXPECT_EQ(border_touch_flags(labels, mask, 3, 1, 2), (std::vector<bool>{false, true, true}));
  // A blob touches through a neighbour outside the mask as well as through the picture's edge.
  const std::vector<std::uint32_t> grid = {0, 0, 0, 0, 0, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0};
  std::vector<std::uint8_t> masked(15, 1);
  EXPECT_EQ(border_touch_flags(grid, masked, 5, 3, 2), (std::vector<bool>{false, false, false}));
  masked[2 * 5 + 3] = 0;
  EXPECT_EQ(border_touch_flags(grid, masked, 5, 3, 2), (std::vector<bool>{false, false, true}));
}

// OpenCV's labelling, renumbered in the reading order of each blob's first pixel.
std::vector<std::uint32_t> opencv_labels(const std::vector<std::uint8_t>& fg, int w, int h,
                                         int connectivity) {
  cv::Mat image(h, w, CV_8U, const_cast<std::uint8_t*>(fg.data()));
  cv::Mat labels;
  const int n = cv::connectedComponents(image, labels, connectivity, CV_32S);
  std::vector<std::uint32_t> order(static_cast<std::size_t>(n), 0), out;
  std::uint32_t next = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int l = labels.at<int>(y, x);
      if (l != 0 && order[static_cast<std::size_t>(l)] == 0)
        order[static_cast<std::size_t>(l)] = ++next;
      out.push_back(l == 0 ? 0 : order[static_cast<std::size_t>(l)]);
    }
  }
  return out;
}

TEST(Labelling, GivesOpenCvsPartition) {
  std::mt19937 random(7);
  for (int round = 0; round < 12; ++round) {
    const int w = 5 + static_cast<int>(random() % 60), h = 1 + static_cast<int>(random() % 50);
    const unsigned density = 30 + random() % 50;
    std::vector<std::uint8_t> fg(static_cast<std::size_t>(w * h));
    for (auto& p : fg) p = random() % 100 < density ? 1 : 0;
    for (int connectivity : {4, 8}) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " at " +
                   std::to_string(connectivity));
      const Labelling ours =
          label_components(fg, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                           static_cast<std::uint32_t>(connectivity));
      EXPECT_EQ(ours.labels, opencv_labels(fg, w, h, connectivity));
    }
  }
}

}  // namespace
}  // namespace velmor::imaging
