// The correlation kernel: turned models and their halved levels, the frame's grey window and its
// pyramid, and its scores.
#include "imaging/correlation.hpp"
#include "imaging/model_pictures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <random>
#include <utility>
#include <vector>

namespace velmor::imaging::correlation_test {
namespace {

using testing::centred;
using testing::ramp;

// Checks each stage of the matching against values worked out by hand. On the model side,
// prepare_turned_model makes template levels whose runs list the pixels that are present, and the
// helper here looks one pixel up in them. On the frame side, make_pyramid and grey_window cut out
// the grey pixels. The two sides meet in score_at and refine_candidate, while correlation_score is
// fed plain sums.
bool present(const TemplateLevel& level, std::uint32_t col, std::uint32_t row) {
  for (const TemplateRun& run : level.runs)
    if (run.row == row && col >= run.col && col < run.col + run.length) return true;
  return false;
}

TEST(Correlation, TurnedModelKeepsItsSizeAndLeavesOutWhatTurnsInFromOutside) {
  const TurnedModel t = prepare_turned_model(centred(ramp(40, 20)), 90);
  const TemplateLevel& level = t.levels.front();
  // A quarter turn makes 40 x 20 into 20 x 40, but the template keeps the model's own size:
  // columns 10 to 29 are filled, and what sticks out above and below is lost.
  EXPECT_EQ(level.width, 40u);
  EXPECT_EQ(level.height, 20u);
  // Turned a quarter, the model's 20 rows span only the middle 20 columns.
  EXPECT_FALSE(present(level, 0, 10));
  EXPECT_FALSE(present(level, 39, 10));
  EXPECT_TRUE(present(level, 20, 10));
  EXPECT_DOUBLE_EQ(level.rx, 19.5);
  EXPECT_DOUBLE_EQ(level.ry, 9.5);
  // Counter-clockwise as seen: the model's right end shows at the top of the turned template.
  const TurnedModel right_ref = [&] {
    ModelPictures m = centred(ramp(41, 21));
    m.ref_x = 40;
    return prepare_turned_model(m, 90);
  }();
  // The reference lies 20 right of the centre (20, 10); turned, it lies 20 above it, at (20, -10).
  // A reference point may thus fall outside the template.
  EXPECT_NEAR(right_ref.levels.front().rx, 20, 1e-9);
  EXPECT_NEAR(right_ref.levels.front().ry, -10, 1e-9);
}

TEST(Correlation, MaskAt127LeavesNothingAnd128Everything) {
  for (const auto& [mask_value, expected] : {std::pair{127, 0u}, std::pair{128, 600u}}) {
    ModelPictures m = centred(ramp(30, 20));
    m.mask = GreyPicture{30, 20, std::vector<std::uint8_t>(600, std::uint8_t(mask_value))};
    const TurnedModel t = prepare_turned_model(m, 0);
    // n counts the present pixels, here all 30 x 20 = 600 or none; a fully masked model still
    // yields a level.
    EXPECT_EQ(t.levels.front().n, expected) << mask_value;
  }
}

TEST(Correlation, LevelCountsFollowTheSmallestSideOrTheShrink) {
  const struct {
    std::uint32_t w, h;
    // Unset, the size decides: 100 goes down to 12, a shorter side of 30 stops at 15, and 400
    // stops after five levels at 25. A given count overrides this, taking 20 down to 5.
    std::optional<std::uint32_t> count;
    std::vector<std::uint32_t> widths;
  } cases[] = {
      {100, 100, std::nullopt, {100, 50, 25, 12}},
      {40, 30, std::nullopt, {40, 20}},
      {400, 400, std::nullopt, {400, 200, 100, 50, 25}},
      {20, 20, 3u, {20, 10, 5}},
  };
  for (const auto& c : cases) {
    ModelPictures m = centred(ramp(c.w, c.h));
    m.level_count = c.count;
    const TurnedModel t = prepare_turned_model(m, 0);
    std::vector<std::uint32_t> widths;
    for (const TemplateLevel& level : t.levels) widths.push_back(level.width);
    EXPECT_EQ(widths, c.widths) << c.w << "x" << c.h;
  }
}

TEST(Correlation, HalvedPixelNeedsTwoPresentSources) {
  // A mask that leaves, in the 2x2 block of level pixel (0, 0), one source present, and in that
  // of (1, 0) two.
  ModelPictures m = centred(ramp(4, 4));
  m.mask = GreyPicture{4, 4, std::vector<std::uint8_t>(16, 0)};
  m.mask->pixels[0] = 255;  // (0, 0)
  m.mask->pixels[2] = 255;  // (2, 0)
  m.mask->pixels[3] = 255;  // (3, 0)
  // Set by hand, since a 4 x 4 model is too small to be halved otherwise.
  m.level_count = 2;
  const TurnedModel t = prepare_turned_model(m, 0);
  ASSERT_EQ(t.levels.size(), 2u);
  const TemplateLevel& half = t.levels[1];
  ASSERT_EQ(half.n, 1u);
  EXPECT_EQ(half.runs.front().col, 1u);
  // The mean is taken over the two present sources only, not over all four of the block.
  EXPECT_DOUBLE_EQ(half.values.front(), (m.picture.at(2, 0) + m.picture.at(3, 0)) / 2.0);
}

Frame mono(std::uint32_t w, std::uint32_t h) {
  return Frame::create(w, h, FrameFormat::Mono8, std::vector<std::uint8_t>(std::size_t{w} * h, 9))
      .value();
}

TEST(Correlation, GreyWindowIsCutOnMultiplesOf32OrIsTheWholePicture) {
  const TemplateReach reach{20, 15, 21, 16};
  const PicturePyramid middle = make_pyramid(mono(1000, 800), {500, 400, 520, 420}, reach, 3);
  EXPECT_EQ(middle.ox, 384);  // 500 - 20 - 68 = 412, down to a multiple of 32
  EXPECT_EQ(middle.oy, 288);  // 400 - 15 - 68 = 317
  // The far side is not rounded: 520 + 21 + 68 = 609, less the origin 384, is 225 wide.
  EXPECT_EQ(middle.levels.front().width, 520u + 21 + 68 - 384);
  EXPECT_EQ(middle.levels.front().height, 420u + 16 + 68 - 288);
  ASSERT_EQ(middle.levels.size(), 3u);
  EXPECT_EQ(middle.levels[2].width, middle.levels.front().width / 4);

  // Reach and margin pass all four sides, as with 250 + 21 + 68 = 339 against a width of 300, so
  // the window is the picture itself.
  const PicturePyramid whole = make_pyramid(mono(300, 200), {20, 20, 250, 150}, reach, 1);
  EXPECT_EQ(whole.ox, 0);
  EXPECT_EQ(whole.oy, 0);
  EXPECT_EQ(whole.levels.front().width, 300u);
  EXPECT_EQ(whole.levels.size(), 1u);
}

TEST(Correlation, ColourPixelsTurnGreyByTheOneFormula) {
  const Frame rgb =
      Frame::create(3, 1, FrameFormat::Rgb8, {255, 0, 0, 0, 255, 0, 0, 0, 255}).value();
  // Fractions are cut off, not rounded: pure green gives 0.587 * 255 = 149.685 and so 149.
  EXPECT_EQ(grey_window(rgb, 0, 0, 3, 1).pixels, (std::vector<std::uint8_t>{76, 149, 29}));
}

// A candidate at the window's edge whose neighbour scores more than twice its own would be
// refined off the window; it is measured at its whole-pixel place instead.
TEST(Correlation, RefinementThatWouldLeaveTheWindowStaysOnThePixel) {
  GreyPicture window{22, 17, std::vector<std::uint8_t>(22 * 17)};
  for (std::size_t i = 0; i < window.pixels.size(); ++i)
    window.pixels[i] = static_cast<std::uint8_t>((i * 37 + i * i * 11) % 256);
  ModelPictures m;
  m.picture.width = 21;
  m.picture.height = 17;
  // The model is the window from column 1 on, so its reference at 10 fits exactly at 11. The
  // window is one column wider than the model, which leaves 10 and 11 as the only places.
  for (std::uint32_t y = 0; y < 17; ++y)
    for (std::uint32_t x = 1; x < 22; ++x) m.picture.pixels.push_back(window.at(x, y));
  m.ref_x = 10;
  m.ref_y = 8;
  const TemplateLevel level = prepare_turned_model(m, 0).levels.front();
  ASSERT_NEAR(score_at(window, level, 11, 8).value_or(0), 100, 1e-9);
  const Refined r = refine_candidate(window, level, Candidate{10, 8, 0, 10.0});
  EXPECT_EQ(r.x, 10);
  EXPECT_EQ(r.y, 8);
  EXPECT_TRUE(std::isfinite(r.fit_error));
}

TEST(Correlation, IgnoresBrightnessAndContrastOnly) {
  const double t[] = {10, 40, 20, 90, 60};
  const auto score_of = [&](const std::function<double(double)>& s_of) {
    double sst = 0, ss = 0, sss = 0, st = 0, stt = 0;
    for (double v : t) {
      const double s = s_of(v);
      sst += s * v, ss += s, sss += s * s, st += v, stt += v * v;
    }
    return correlation_score(sst, ss, sss, 5, st, stt);
  };
  EXPECT_NEAR(score_of([](double v) { return 3 * v + 17; }), 100, 1e-9);
  // A flat picture has no variance to divide by, and the score is 0 instead.
  EXPECT_EQ(score_of([](double) { return 77.0; }), 0);
  // An inverted picture correlates at -1, which is raised to 0.
  EXPECT_EQ(score_of([](double v) { return 255 - v; }), 0);
  EXPECT_EQ(correlation_score(0, 0, 0, 0, 0, 0), 0);  // no present pixel
}

}  // namespace
}  // namespace velmor::imaging::correlation_test
