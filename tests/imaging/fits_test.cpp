// The calibration fits: board fit with its misfit causes, the radial lens fit, the linear solve,
// the pixel-to-robot fit, the residual summary and the mono conversion of camera samples.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "imaging/board_fit.hpp"
#include "imaging/lens_fit.hpp"
#include "imaging/mono_from_camera.hpp"
#include "imaging/residuals.hpp"
#include "imaging/robot_fit.hpp"
#include "synthetic_board.hpp"

namespace velmor::imaging {
namespace {

using testing::similarity;

Frame board(Transform t, double k1 = 0) {
  testing::BoardScene s;
  s.board_to_pixel = t;
  s.k1 = k1;
  return testing::draw_board(s);
}

TEST(BoardFit, SquareOnBoardFitsASingleScale) {
  // The board is drawn at 40 px to a square and a square is declared as 10 mm, so the scale to
  // find is 10 / 40 = 0.25 mm per pixel.
  auto fit = fit_calibration_from_board(board(similarity(40, 3, 120, 90)), 9, 6, 10, false, {});
  ASSERT_TRUE(fit.ok()) << fit.error().text();
  const BoardFit& f = fit.value();
  EXPECT_NEAR(f.mm_per_px, 0.25, 1e-3);
  // With no limit given, the limit is one pixel's worth of millimetres taken from the fitted scale
  // itself, hence the exact comparison.
  EXPECT_EQ(f.limit_mm, f.mm_per_px);
  EXPECT_LT(f.rms_mm, 0.02);
  ASSERT_TRUE(f.lens);
  EXPECT_NEAR(f.lens->k1, 0, 2e-3);
}

TEST(BoardFit, TiltedBoardIsRefusedAsTiltedUntilUnwarpIsAsked) {
  Transform h = similarity(40, 5, 130, 80);
  // Non-zero terms in the bottom row make the projective divisor change across the board, so the
  // squares' size in pixels changes with it and no single scale fits.
  h.m[2][0] = 0.0006;
  h.m[2][1] = 0.0003;
  const Frame picture = board(h);
  auto plain = fit_calibration_from_board(picture, 9, 6, 10, false, 0.05);
  ASSERT_FALSE(plain.ok());
  ASSERT_NE(plain.error().find_detail<BoardMisfitDetail>(), nullptr);
  const BoardMisfit& misfit = plain.error().find_detail<BoardMisfitDetail>()->misfit;
  EXPECT_EQ(plain.error().text(), misfit.message());
  EXPECT_TRUE(std::holds_alternative<Tilted>(misfit.cause)) << misfit.debug();
  EXPECT_NE(misfit.message().find("from where a single scale puts them"), std::string::npos);
  EXPECT_NE(misfit.message().find("\n\nA homography explains it"), std::string::npos);
  // Same picture and same 0.05 mm limit: only the unwarp flag differs, so the tilt alone caused
  // the refusal above.
  EXPECT_TRUE(fit_calibration_from_board(picture, 9, 6, 10, true, 0.05).ok());
}

TEST(BoardFit, BentBoardNamesTheLensAndSquareSizeIsCheckedFirst) {
  // Unwarp is on and the board has no tilt, so a homography is already allowed for and the bend is
  // what stays over the 0.02 mm limit.
  auto fit =
      fit_calibration_from_board(board(similarity(44, 2, 100, 70), -0.08), 9, 6, 10, true, 0.02);
  ASSERT_FALSE(fit.ok());
  ASSERT_NE(fit.error().find_detail<BoardMisfitDetail>(), nullptr);
  const auto& misfit = fit.error().find_detail<BoardMisfitDetail>()->misfit;
  ASSERT_TRUE(std::holds_alternative<LensCause>(misfit.cause)) << misfit.debug();
  EXPECT_NEAR(std::get<LensCause>(misfit.cause).k1, -0.08, 0.01);
  EXPECT_NE(misfit.message().find("barrel"), std::string::npos);
  // The frame is empty, so a complaint about the square shows that its size is checked before the
  // picture. NaN needs its own case because ordered comparisons such as `square <= 0` are false
  // for it.
  for (double bad : {0.0, -1.0, double(INFINITY), double(NAN)}) {
    auto refused = fit_calibration_from_board(Frame(), 9, 6, bad, false, {});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().find_detail<BoardMisfitDetail>(), nullptr);
    EXPECT_EQ(
        refused.error().text().rfind(
            "--square is the side of one square in millimetres, off the board's own drawing; got ",
            0),
        0u);
  }
}

TEST(BoardMisfit, LensMessageRoundsAndSuggestsTheResidual) {
  // The 4.92 px bend prints as 4.9 and a negative k1 is called barrel. The value offered for
  // `--max-residual` is the RMS of 0.200 mm, not the worst corner's 0.500 mm.
  const BoardMisfit misfit{0.2, 2.0, 0.5, 0.1, false, LensCause{4.92, -0.0123}};
  EXPECT_EQ(misfit.message(),
            "this board does not fit the model being saved: its corners are 0.200 mm (2.00 px) RMS "
            "from where a single scale puts them, worst 0.500 mm, over the limit of 0.100 mm.\n\n"
            "The lens explains it: it bends the frame by 4.9 px at its corners (radial k1 = "
            "-0.0123, barrel). Velmor cannot correct lens distortion yet: an image's map back to "
            "the sensor cannot carry a bend. Until then, keep the parts measured near the middle "
            "of the frame, or accept this residual explicitly with --max-residual 0.200.");
}

TEST(LensFit, NeedsSixPairsAndReportsTheBendAtTheCorner) {
  std::vector<PointPair> pairs;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      pairs.push_back({Point{100.0 + 50 * c, 80.0 + 40 * r}, Point{10.0 * c, 10.0 * r}});
  // Five pairs are one short of the minimum; the full nine below are accepted.
  EXPECT_FALSE(fit_radial_lens({pairs.begin(), pairs.begin() + 5}, 640, 480));
  const auto fit = fit_radial_lens(pairs, 640, 480);
  ASSERT_TRUE(fit);
  EXPECT_NEAR(fit->k1, 0, 1e-6);
  EXPECT_NEAR(fit->rms_px, 0, 1e-6);
  // 10 mm per 50 px across and per 40 px down: the area scale is 0.2 x 0.25.
  EXPECT_NEAR(fit->mm_per_px, std::sqrt(0.2 * 0.25), 1e-6);
  // The corner of a 640 x 480 frame lies sqrt(320^2 + 240^2) = 400 px from its middle, and the
  // bend there is k1 times that distance.
  EXPECT_EQ(fit->at_corner_px, std::abs(fit->k1) * 400);
}

TEST(SolveLinearSystem, PivotsOnTheLaterEqualRowAndRefusesASingularColumn) {
  // The first column ties at magnitude 1, so either row could be the pivot. The equations x + y =
  // 3 and -x + y = 1 give x = 1, y = 2.
  const auto x = solve_linear_system({{1, 1}, {-1, 1}}, {3, 1});
  ASSERT_TRUE(x);
  EXPECT_NEAR((*x)[0], 1, 1e-15);
  EXPECT_NEAR((*x)[1], 2, 1e-15);
  EXPECT_FALSE(solve_linear_system({{0, 1}, {0, 2}}, {1, 2}));
  // The pivot is not zero, but 1e-301 is small enough to count as singular; dividing by it would
  // give a useless, enormous answer.
  EXPECT_FALSE(solve_linear_system({{1e-301, 0}, {0, 1}}, {1, 1}));
}

// Nine stops in row order, so index 3 * r + c. Robot places are the pixels scaled and shifted by
// (5, -3), which an affine map reproduces exactly.
std::vector<PointPair> stops(double mm_per_px) {
  std::vector<PointPair> out;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      const Point px{100.0 + 200 * c, 100.0 + 150 * r};
      out.push_back({px, Point{px.x * mm_per_px + 5, px.y * mm_per_px - 3}});
    }
  return out;
}

TEST(RobotFit, FitsAffineWithTwoPixelsOfSlackAndNamesTheWorstRow) {
  auto fit = fit_pixel_to_robot(stops(0.2), FitModel::Affine, {});
  ASSERT_TRUE(fit.ok()) << fit.error().text();
  EXPECT_NEAR(fit.value().mm_per_px, 0.2, 1e-9);
  // With no limit given, two pixels are allowed: 2 x 0.2 mm = 0.4 mm.
  EXPECT_NEAR(fit.value().limit_mm, 0.4, 1e-9);
  EXPECT_FALSE(fit.value().exact);
  const auto all = stops(0.2);
  // Three stops off one line fix the six affine unknowns completely. The residual is then zero
  // whatever the stops' quality, which is what `exact` warns of.
  auto exact = fit_pixel_to_robot({all[0], all[1], all[3]}, FitModel::Affine, {});
  ASSERT_TRUE(exact.ok()) << exact.error().text();
  EXPECT_TRUE(exact.value().exact);
  EXPECT_LT(exact.value().worst_mm, 1e-9);
  auto wrong = stops(0.2);
  // Index 4 is the centre stop, named "point 5" because messages count from 1. One displaced stop
  // is no sign of perspective, so the text must not suggest a projective map.
  wrong[4].target.x += 5;
  const std::string text = fit_pixel_to_robot(wrong, FitModel::Affine, 0.5).error().text();
  EXPECT_EQ(text.rfind("point 5 is ", 0), 0u) << text;
  EXPECT_EQ(text.find("A projective map"), std::string::npos);
}

TEST(RobotFit, RefusesTooFewStopsAndStopsOnALine) {
  EXPECT_EQ(fit_pixel_to_robot({stops(1)[0], stops(1)[4]}, FitModel::Affine, {}).error().text(),
            "2 point(s) given, and an affine map needs at least 3: three places the robot visits, "
            "not in a line. Nine, in a 3 x 3 over the field, is what makes the residual mean "
            "something.");
  // Stops 0, 4 and 8 are the grid's diagonal, so they also lie on a line; the count is reported
  // ahead of that.
  EXPECT_EQ(fit_pixel_to_robot({stops(1)[0], stops(1)[4], stops(1)[8]}, FitModel::Projective, {})
                .error()
                .text(),
            "3 point(s) given, and a projective map needs at least 4: four places, no three in a "
            "line.");
  EXPECT_EQ(fit_pixel_to_robot({stops(1)[0], stops(1)[1], stops(1)[2]}, FitModel::Affine, {})
                .error()
                .text()
                .rfind("the pixel positions lie on a line (they spread 0.00% as far across it", 0),
            0u);
  EXPECT_FALSE(parse_fit_model("Affine").ok());
  EXPECT_FALSE(parse_fit_model("affine ").ok());
  EXPECT_EQ(parse_fit_model("projective").value(), FitModel::Projective);
}

TEST(MonoFromCamera, ScalesWideSamplesKeepingBlackAndFullScaleApart) {
  // Scaled down plainly, a 10-bit 1 would become 0. It is held at 1, and 1022 at 254, so that byte
  // 0 means exactly black and byte 255 exactly full scale.
  const std::pair<std::uint32_t, std::uint8_t> mono10[] = {{0, 0},     {1, 1},      {2, 1},
                                                           {511, 127}, {1022, 254}, {1023, 255}};
  for (const auto& [s, b] : mono10) EXPECT_EQ(mono_byte_of_sample(s, 10), b) << s;
  EXPECT_EQ(mono_byte_of_sample(1, 12), 1);
  EXPECT_EQ(mono_byte_of_sample(2048, 12), 128);
  EXPECT_EQ(mono_byte_of_sample(4094, 12), 254);
  for (std::uint32_t s = 0; s < 256; ++s) EXPECT_EQ(mono_byte_of_sample(s, 8), s);
}

TEST(Residuals, RmsAndMax) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();

  // An empty set gives an RMS of -0.0 and a maximum of +0.0. The two compare equal, so only
  // `signbit` tells them apart.
  const ResidualSummary none = rms_and_max_residual({});
  EXPECT_EQ(none.rms, 0.0);
  EXPECT_TRUE(std::signbit(none.rms));
  EXPECT_EQ(none.max, 0.0);
  EXPECT_FALSE(std::signbit(none.max));

  const std::vector<Point> one = {{3, 4}};
  EXPECT_EQ(rms_and_max_residual(one).rms, 5.0);
  EXPECT_EQ(rms_and_max_residual(one).max, 5.0);

  const std::vector<Point> two = {{3, 4}, {0, 0}};
  EXPECT_DOUBLE_EQ(rms_and_max_residual(two).rms, std::sqrt(12.5));
  EXPECT_EQ(rms_and_max_residual(two).max, 5.0);

  // A length that is not a number spoils the mean but is passed over for the largest.
  const std::vector<Point> with_nan = {{nan, 0}, {3, 4}, {-1, 0}};
  EXPECT_TRUE(std::isnan(rms_and_max_residual(with_nan).rms));
  EXPECT_EQ(rms_and_max_residual(with_nan).max, 5.0);

  const std::vector<Point> with_inf = {{1, 0}, {inf, inf}};
  EXPECT_EQ(rms_and_max_residual(with_inf).rms, inf);
  EXPECT_EQ(rms_and_max_residual(with_inf).max, inf);
}

}  // namespace
}  // namespace velmor::imaging
