// Box blur, morphology and Otsu's level against OpenCV's on the same noise pictures.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <tuple>

#include "base/parallel_rows.hpp"
#include "imaging/box_filter.hpp"
#include "imaging/morphology.hpp"
#include "imaging/threshold.hpp"
#include "noise_pictures.hpp"

namespace velmor::imaging {
namespace {

using testing::noise;

// The inner Mat only borrows the picture's bytes; clone makes a copy that owns its own, so the
// result may outlive the picture. The const_cast is there because the constructor takes a
// non-const pointer, and nothing is written through it.
cv::Mat mat_of(const Gray& g) {
  return cv::Mat(static_cast<int>(g.height), static_cast<int>(g.width), CV_8UC1,
                 const_cast<std::uint8_t*>(g.pixels.data()))
      .clone();
}

// Counts the pixels at least `margin` from every border that differ from OpenCV's.
int interior_differences(const Gray& ours, const cv::Mat& theirs, int margin) {
  int differ = 0;
  // A margin of 0 compares the whole picture. A margin of 15 on 61 rows leaves rows 15 to 45.
  for (int y = margin; y < static_cast<int>(ours.height) - margin; ++y)
    for (int x = margin; x < static_cast<int>(ours.width) - margin; ++x)
      if (ours.at(x, y) != theirs.at<std::uint8_t>(y, x)) ++differ;
  return differ;
}

// Only the interior is compared because OpenCV mirrors pixels at the border, while box_blur clips
// its window there. The odd sizes suit a radius, 5 / 2 = 2 giving a window of 2 * 2 + 1 = 5, and
// their odd areas leave no mean exactly halfway between two greys.
TEST(BoxBlur, MatchesOpenCvOnTheInteriorForSmallAndLargeWindows) {
  const Gray in = noise(97, 61, 1);
  for (std::uint32_t size : {3u, 5u, 31u}) {
    cv::Mat theirs;
    cv::blur(mat_of(in), theirs, cv::Size(static_cast<int>(size), static_cast<int>(size)));
    EXPECT_EQ(interior_differences(box_blur(in, size / 2), theirs, static_cast<int>(size / 2)), 0)
        << "size " << size;
  }
}

// Margin 0 works here because OpenCV's default border never wins a minimum or maximum, which
// amounts to clipping the element at the edge.
TEST(Morphology, MatchesOpenCvEverywhereForRectangularElements) {
  const Gray in = noise(83, 57, 2);
  struct Case {
    MorphKind kind;
    int op;
    std::uint32_t w, h, iterations;
  };
  // Covers elements one pixel wide or high, and open and close with several iterations, where all
  // passes of the first operation come before those of the second.
  for (const Case& c : {Case{MorphKind::erode, cv::MORPH_ERODE, 3, 3, 1},
                        Case{MorphKind::dilate, cv::MORPH_DILATE, 11, 5, 2},
                        Case{MorphKind::open, cv::MORPH_OPEN, 5, 1, 2},
                        Case{MorphKind::close, cv::MORPH_CLOSE, 1, 7, 3},
                        Case{MorphKind::erode, cv::MORPH_ERODE, 31, 31, 1}}) {
    cv::Mat theirs;
    const cv::Mat element = cv::getStructuringElement(
        cv::MORPH_RECT, cv::Size(static_cast<int>(c.w), static_cast<int>(c.h)));
    cv::morphologyEx(mat_of(in), theirs, c.op, element, cv::Point(-1, -1),
                     static_cast<int>(c.iterations));
    EXPECT_EQ(interior_differences(morphology(in, c.kind, c.w, c.h, c.iterations), theirs, 0), 0)
        << c.w << " x " << c.h << " op " << c.op;
  }
}

// A picture wide enough that a large element's rows are worked a few at a time, within one band
// of rows on one thread and across the bands of three.
TEST(Morphology, MatchesOpenCvWhereTheRowsAreWorkedInPieces) {
  const Gray in = noise(4096, 300, 7);
  for (const std::uint32_t threads : {1u, 3u}) {
    // Declared outside the inner loop so that one thread count is in force for both elements.
    const ThreadCountOverride workers(threads);
    for (const auto& [kind, op, w, h] :
         {std::tuple{MorphKind::erode, cv::MORPH_ERODE, 31u, 31u},
          std::tuple{MorphKind::dilate, cv::MORPH_DILATE, 9u, 61u}}) {
      cv::Mat theirs;
      const cv::Mat element = cv::getStructuringElement(
          cv::MORPH_RECT, cv::Size(static_cast<int>(w), static_cast<int>(h)));
      cv::morphologyEx(mat_of(in), theirs, op, element);
      EXPECT_EQ(interior_differences(morphology(in, kind, w, h, 1), theirs, 0), 0)
          << w << " x " << h << ", " << threads << " threads";
    }
  }
}

TEST(Otsu, AgreesWithOpenCv) {
  const Gray in = noise(64, 48, 4);
  cv::Mat theirs;
  // With THRESH_OTSU the 0 passed as threshold is ignored, and the level OpenCV chose is returned.
  const double t = cv::threshold(mat_of(in), theirs, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  // OpenCV turns white what is above t, while binarize also takes the level itself. Half a grey
  // more gives the same split: for t = 10, grey 10 stays below 10.5 and 11 lies above.
  EXPECT_EQ(otsu_level(in), t + 0.5);
  EXPECT_EQ(interior_differences(binarize(in, otsu_level(in), true), theirs, 0), 0);
}

}  // namespace
}  // namespace velmor::imaging
