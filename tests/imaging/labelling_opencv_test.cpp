// Labelling of random foregrounds against OpenCV's connected components.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "imaging/labelling.hpp"

namespace velmor::imaging {
namespace {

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
