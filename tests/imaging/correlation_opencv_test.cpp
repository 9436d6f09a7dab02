// The correlation score of a template against OpenCV's normalised correlation coefficient.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "imaging/correlation.hpp"
#include "imaging/model_pictures.hpp"

namespace velmor::imaging::correlation_test {
namespace {

// The score at whole-pixel places equals OpenCV's normalised correlation coefficient.
TEST(Correlation, EqualsOpenCvCorrelationCoefficient) {
  std::mt19937 random(3);
  std::uniform_int_distribution<int> level(0, 255);
  cv::Mat noise(100, 120, CV_8U);
  for (int y = 0; y < noise.rows; ++y)
    for (int x = 0; x < noise.cols; ++x) noise.at<std::uint8_t>(y, x) = std::uint8_t(level(random));
  cv::Mat frame;
  cv::blur(noise, frame, cv::Size(3, 3));
  GreyPicture picture{120, 100, std::vector<std::uint8_t>(frame.datastart, frame.dataend)};
  for (const auto& [w, h] : {std::pair{21, 17}, std::pair{20, 16}}) {
    // The clone gives the model its own gapless buffer; datastart and dataend of a mere view would
    // span the whole 120 x 100 frame.
    const cv::Mat model = frame(cv::Rect(40, 30, w, h)).clone();
    ModelPictures m;
    m.picture = GreyPicture{std::uint32_t(w), std::uint32_t(h),
                            std::vector<std::uint8_t>(model.datastart, model.dataend)};
    m.ref_x = (w - 1) / 2.0;
    m.ref_y = (h - 1) / 2.0;
    const TemplateLevel level0 = prepare_turned_model(m, 0).levels.front();
    cv::Mat expected;
    cv::matchTemplate(frame, model, expected, cv::TM_CCOEFF_NORMED);
    for (int v = 0; v < expected.rows; v += 3)
      for (int u = 0; u < expected.cols; u += 2) {
        // OpenCV indexes by the template's top left corner, score_position by the reference point,
        // so (u, v) is moved by rx and ry.
        const std::optional<double> score =
            score_position(picture, level0, u + level0.rx, v + level0.ry);
        ASSERT_TRUE(score.has_value());
        // Scores run from 0 to 100, so OpenCV's negative coefficients are raised to 0 first; 1e-3
        // leaves room for its float results.
        EXPECT_NEAR(*score / 100, std::max(0.0f, expected.at<float>(v, u)), 1e-3) << u << "," << v;
      }
    // The model was cut at (40, 30), so there it meets itself.
    EXPECT_NEAR(*score_position(picture, level0, 40 + level0.rx, 30 + level0.ry), 100, 1e-9);
    // A hundredth of a pixel too far left puts the template over the edge, which gives no score
    // rather than a low one.
    EXPECT_FALSE(score_position(picture, level0, level0.rx - 0.01, level0.ry).has_value());
  }
}

}  // namespace
}  // namespace velmor::imaging::correlation_test
