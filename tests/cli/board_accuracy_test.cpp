// How close the checkerboard corners that `calibrate` measures from lie to the true corners, on
// boards drawn by exact area coverage, against OpenCV's findChessboardCornersSB refined by
// cornerSubPix on the same pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "exact_board.hpp"
#include "imaging/checkerboard.hpp"

namespace velmor::test {
namespace {

using velmor::testing::similarity;

// RMS distance from each point to the nearest true corner.
double rms_to_truth(const ExactBoard& board, const std::vector<Point>& points) {
  double sum = 0;
  for (const Point& p : points) {
    double best = std::numeric_limits<double>::infinity();
    for (std::uint32_t r = 0; r < board.rows; ++r)
      for (std::uint32_t c = 0; c < board.columns; ++c) {
        const Point t = exact_corner(board, c, r);
        best = std::min(best, std::pow(p.x - t.x, 2) + std::pow(p.y - t.y, 2));
      }
    sum += best;
  }
  return std::sqrt(sum / static_cast<double>(points.size()));
}

std::vector<Point> opencv_corners(const Frame& frame, const ExactBoard& board) {
  const cv::Mat image(static_cast<int>(frame.height()), static_cast<int>(frame.width()), CV_8UC1,
                      const_cast<std::uint8_t*>(frame.data().data()));
  std::vector<cv::Point2f> corners;
  const cv::Size size(static_cast<int>(board.columns), static_cast<int>(board.rows));
  if (!cv::findChessboardCornersSB(image, size, corners)) return {};
  cv::cornerSubPix(image, corners, cv::Size(11, 11), cv::Size(-1, -1),
                   cv::TermCriteria(cv::TermCriteria::EPS + cv::TermCriteria::COUNT, 30, 0.001));
  std::vector<Point> points;
  // OpenCV puts a pixel's centre on whole coordinates, we at the middle of its square.
  for (const cv::Point2f& p : corners) points.push_back({p.x + 0.5, p.y + 0.5});
  return points;
}

TEST(BoardAccuracy, CleanBoardsWithinFiveHundredthsOfAPixelAndNoWorseThanOpenCv) {
  struct Case {
    const char* name;
    Transform board_to_pixel;
  };
  const Case cases[] = {
      {"on the grid", similarity(40, 0, 120, 90)},
      {"a quarter off", similarity(40, 0, 120.25, 90.25)},
      {"three tenths off", similarity(40, 0, 120.3, 90.3)},
      {"half off", similarity(40, 0, 120.5, 90.5)},
      {"turned 17 degrees", similarity(38, 17, 180, 60)},
      {"tilted", tilted_view(0.02, 0.01)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExactBoard board;
    board.board_to_pixel = c.board_to_pixel;
    const Frame frame = draw_exact_board(board);
    const auto found = imaging::find_board_corners(frame, board.columns, board.rows);
    ASSERT_TRUE(found.ok()) << found.error().text();
    ASSERT_EQ(found->points.size(), 54u);
    const double ours = rms_to_truth(board, found->points);
    EXPECT_LE(ours, 0.05);
    const std::vector<Point> theirs = opencv_corners(frame, board);
    if (theirs.size() == 54u) {
      EXPECT_LE(ours, rms_to_truth(board, theirs)) << "OpenCV does better";
    }
    ::testing::Test::RecordProperty(std::string(c.name) + " rms_px", std::to_string(ours));
  }
}

}  // namespace
}  // namespace velmor::test
