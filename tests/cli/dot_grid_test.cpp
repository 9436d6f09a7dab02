// The dot-grid form of `velmor calibrate`: grids of round dots drawn by the tests (turned, with
// dots missing, seen at a slant, scattered), the scale and perspective they give, the refusals,
// the length checks, the failure document, and OpenCV's circle-grid finder as an oracle for the
// dot centres.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include "cli/calibrate/dot_grid_calibration.hpp"
#include "dot_picture.hpp"
#include "imaging/picture_codec.hpp"
#include "package/calibration.hpp"
#include "report_names.hpp"
#include "run_program.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;
using test::DotScene;
using test::grid_centres;
using test::run_program;
using test::TempFolder;

// Target units to pixels: `pitch` pixels a unit, turned by `degrees`, the target point `middle`
// on the pixel `at`.
Transform turned_grid(double pitch, double degrees, Point middle, Point at) {
  const double a = degrees * 3.14159265358979323846 / 180;
  const double c = pitch * std::cos(a), s = pitch * std::sin(a);
  Transform t;
  t.m = {{{c, -s, at.x - (c * middle.x - s * middle.y)},
          {s, c, at.y - (s * middle.x + c * middle.y)},
          {0, 0, 1}}};
  return t;
}

// 15 x 11 dots 24 px apart, 10 px across, turned 17 degrees, with `missing` left out.
DotScene turned_scene(const std::set<std::pair<int, int>>& missing) {
  DotScene scene;
  scene.width = 460;
  scene.height = 400;
  scene.target_to_pixel = turned_grid(24, 17, {7, 5}, {230, 200});
  scene.dots = grid_centres(15, 11, missing);
  scene.radius = 5.0 / 24;
  return scene;
}

const std::set<std::pair<int, int>> kTenMissing = {{0, 0}, {3, 2},  {7, 5},  {8, 5},  {14, 10},
                                                   {2, 9}, {11, 1}, {12, 7}, {5, 10}, {14, 4}};

// A 9 x 7 grid 34 px apart at its near corner, seen at a slant: its far rows and columns shorter.
DotScene tilted_scene() {
  DotScene scene;
  scene.width = 420;
  scene.height = 340;
  Transform t = turned_grid(34, 4, {0, 0}, {60, 50});
  t.m[2][0] = 0.008;
  t.m[2][1] = 0.016;
  scene.target_to_pixel = t;
  scene.dots = grid_centres(9, 7);
  scene.radius = 0.22;
  return scene;
}

std::string save(const TempFolder& folder, const std::string& name, const Frame& frame) {
  const fs::path path = folder.path() / name;
  const std::vector<std::uint8_t> grey(frame.data().begin(), frame.data().end());
  EXPECT_TRUE(imaging::save_picture_file(path, grey, frame.width(), frame.height(),
                                         imaging::PixelLayout::Gray8)
                  .ok());
  return path.string();
}

DotGridRequest request_for(const std::string& picture, double spacing, double diameter) {
  DotGridRequest request;
  request.picture = picture;
  request.spacing_mm = spacing;
  request.dot_diameter_px = diameter;
  return request;
}

// The root-mean-square distance from each found point to the nearest of `truth`.
double rms_to_nearest(const std::vector<Point>& found, const std::vector<Point>& truth) {
  double sum = 0;
  for (const Point& p : found) {
    double best = INFINITY;
    for (const Point& t : truth) best = std::min(best, std::hypot(p.x - t.x, p.y - t.y));
    sum += best * best;
  }
  return std::sqrt(sum / static_cast<double>(found.size()));
}

std::vector<Point> pixel_centres(const DotScene& scene) {
  std::vector<Point> centres;
  for (const Point& dot : scene.dots)
    centres.push_back(transform_apply(scene.target_to_pixel, dot));
  return centres;
}

std::vector<Point> found_points(const TargetReading& reading) {
  std::vector<Point> points;
  for (const FoundPoint& p : reading.found) points.push_back({p.x, p.y});
  return points;
}

class DotGrid : public ::testing::Test {
 protected:
  TempFolder folder_;
};

TEST_F(DotGrid, TurnedGridWithDotsMissingGivesItsScaleAndCentres) {
  const DotScene scene = turned_scene(kTenMissing);
  const std::string picture = save(folder_, "grid.png", test::draw_dots(scene));
  auto answer = calibrate_dot_grid(request_for(picture, 3, 10));
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  const Calibration& cal = answer->calibration;
  EXPECT_NEAR(cal.mm_per_px, 3.0 / 24, 0.001 * 3.0 / 24);
  EXPECT_EQ(cal.method, Method::DotGrid);
  EXPECT_EQ(cal.calibration_version, 1u);
  EXPECT_FALSE(cal.perspective);
  ASSERT_TRUE(cal.fit);
  EXPECT_EQ(cal.fit->points, 155u);
  EXPECT_EQ(cal.fit->spacing_mm, 3);
  EXPECT_LT(cal.fit->residual_mm, 0.01);
  ASSERT_EQ(answer->reading.found.size(), 155u);
  EXPECT_LT(rms_to_nearest(found_points(answer->reading), pixel_centres(scene)), 0.05);
  for (const FoundPoint& p : answer->reading.found) EXPECT_FALSE(p.offset_px || p.cell);

  // Both checks run through the dot nearest the middle, along the grid and across it: the
  // middle row and column lose a dot each, so they span 14 and 10 spacings minus what is gone.
  ASSERT_EQ(answer->reading.checks.size(), 2u);
  for (const LengthCheck& check : answer->reading.checks) {
    const double measured = measure_check(cal, check);
    EXPECT_NEAR(measured, check.nominal_mm, 0.001 * check.nominal_mm) << check.nominal_mm;
    EXPECT_GE(check.nominal_mm, 9.0);
  }
}

TEST_F(DotGrid, ReportsAndWritesThroughTheProgram) {
  const std::string picture = save(folder_, "grid.png", test::draw_dots(turned_scene(kTenMissing)));
  const std::string out = (folder_.path() / "new" / "cam.toml").string();
  auto run = run_program({"calibrate", picture, "--spacing", "3", "--dot-diameter", "10", "-o", out,
                          "--note", "dots"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(test::report_names(run.out),
            (std::vector<std::string>{"mm_per_px", "residual_mm", "points", "check_mm", "check_mm",
                                      "wrote"}));
  EXPECT_NE(run.out.find("mm_per_px\t0.125"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("points\t155\n"), std::string::npos);
  auto loaded = load_calibration_file(out);
  ASSERT_TRUE(loaded.ok()) << loaded.error().text();
  EXPECT_EQ(loaded->method, Method::DotGrid);
  EXPECT_EQ(loaded->source.image, picture);
  EXPECT_EQ(loaded->source.note, "dots");

  run = run_program(
      {"calibrate", picture, "--spacing", "3", "--dot-diameter", "10", "--dry-run", "--json"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto json = nlohmann::json::parse(run.out);
  EXPECT_EQ(json["method"], "dot_grid");
  EXPECT_TRUE(json["wrote"].is_null());
  EXPECT_TRUE(json["grid"].is_null());
  EXPECT_TRUE(json["limit_mm"].is_null());
  EXPECT_EQ(json["found"].size(), 155u);
  EXPECT_TRUE(json["found"][0]["dx_px"].is_null() && json["found"][0]["cell"].is_null());
  EXPECT_EQ(json["image"]["width"], 460);

  // A folder where the file should go: the system's message alone, and nothing printed.
  run = run_program({"calibrate", picture, "--spacing", "3", "--dot-diameter", "10", "-o",
                     folder_.path().string()});
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.find("error: "), 0u);
  EXPECT_EQ(run.err.find("writing"), std::string::npos) << run.err;
}

TEST_F(DotGrid, UnwarpFitsTheSlantAndMeasuresThroughIt) {
  const DotScene scene = tilted_scene();
  const std::string picture = save(folder_, "tilted.png", test::draw_dots(scene));
  const std::string out = (folder_.path() / "cam.toml").string();
  auto run = run_program(
      {"calibrate", picture, "--spacing", "2", "--dot-diameter", "14", "--unwarp", "-o", out});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("grid\t9x7\n"), std::string::npos) << run.out;
  auto loaded = load_calibration_file(out);
  ASSERT_TRUE(loaded.ok()) << loaded.error().text();
  EXPECT_EQ(loaded->calibration_version, 2u);
  ASSERT_TRUE(loaded->perspective);
  EXPECT_EQ(loaded->perspective->columns, 9u);
  EXPECT_EQ(loaded->perspective->rows, 7u);

  auto request = request_for(picture, 2, 14);
  request.unwarp = true;
  auto answer = calibrate_dot_grid(request);
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  const Calibration& cal = answer->calibration;
  EXPECT_EQ(cal.fit->points, 63u);
  EXPECT_LT(cal.fit->residual_mm, 0.01);
  EXPECT_EQ(cal.perspective->residual_mm, cal.fit->residual_mm);
  EXPECT_LT(rms_to_nearest(found_points(answer->reading), pixel_centres(scene)), 0.1);
  for (const FoundPoint& p : answer->reading.found) {
    ASSERT_TRUE(p.offset_px);
    EXPECT_FALSE(p.cell);
    EXPECT_NEAR(std::hypot((*p.offset_px)[0], (*p.offset_px)[1]) * cal.mm_per_px, p.residual_mm,
                1e-12);
  }
  // Across the slant the dots' spacing changes, yet lengths measured through the perspective come
  // out as drawn; measured with the scale alone they do not.
  ASSERT_FALSE(answer->reading.checks.empty());
  for (const LengthCheck& check : answer->reading.checks)
    EXPECT_NEAR(measure_check(cal, check), check.nominal_mm, 0.02) << check.nominal_mm;
  Calibration flat = cal;
  flat.perspective.reset();
  const LengthCheck& first = answer->reading.checks.front();
  EXPECT_GT(std::abs(measure_check(flat, first) - first.nominal_mm), 0.1);
}

TEST_F(DotGrid, ScatteredDotsHaveAScaleButNoPerspective) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> place(1, 15);
  DotScene scene;
  scene.width = 480;
  scene.height = 480;
  scene.target_to_pixel = turned_grid(28, 0, {0, 0}, {0, 0});
  scene.radius = 0.2;
  while (scene.dots.size() < 30) {
    const Point p{place(random), place(random)};
    bool apart = true;
    for (const Point& q : scene.dots) apart = apart && std::hypot(p.x - q.x, p.y - q.y) > 1.2;
    if (apart) scene.dots.push_back(p);
  }
  const std::string picture = save(folder_, "scatter.png", test::draw_dots(scene));
  auto request = request_for(picture, 2, 11.2);
  auto plain = calibrate_dot_grid(request);
  ASSERT_TRUE(plain.ok()) << plain.error().text();
  EXPECT_EQ(plain->calibration.fit->points, 30u);

  request.unwarp = true;
  auto refused = calibrate_dot_grid(request);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(),
            "the dots could not be ordered into rows and columns, so there is no correspondence "
            "to fit a perspective to. The scale needs none and is unaffected -- drop --unwarp and "
            "it is measured as before.\n\nThe usual causes are a target so oblique that its far "
            "spacing no longer exceeds its near diagonal, dots from two targets in one frame, or "
            "--dot-diameter picking texture up as dots.");
}

TEST_F(DotGrid, NeedsNineDots) {
  DotScene scene;
  scene.width = 120;
  scene.height = 120;
  scene.target_to_pixel = turned_grid(20, 0, {1, 1}, {60, 60});
  scene.radius = 0.3;
  scene.dots = grid_centres(3, 3);
  const std::string nine = save(folder_, "nine.png", test::draw_dots(scene));
  auto answer = calibrate_dot_grid(request_for(nine, 3, 12));
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  EXPECT_NEAR(answer->calibration.mm_per_px, 0.15, 0.0015);
  EXPECT_TRUE(answer->reading.checks.empty());  // 2 spacings each way

  scene.dots = grid_centres(3, 3, {{2, 2}});
  const std::string eight = save(folder_, "eight.png", test::draw_dots(scene));
  answer = calibrate_dot_grid(request_for(eight, 3, 12));
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().text(),
            "found 8 dot(s) of at least 9. Check --dot-diameter against the frame, or raise "
            "--detail to keep weaker edges. A scale measured from fewer is a number with no "
            "spread behind it, which is precisely what a residual is for.");

  // Under --json the failure document shows the picture; the error follows on stderr.
  auto run = run_program(
      {"calibrate", eight, "--spacing", "3", "--dot-diameter", "12", "--dry-run", "--json"});
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_EQ(run.err, "error: " + answer.error().text() + "\n");
  const auto document = nlohmann::json::parse(run.out);
  EXPECT_EQ(document["error"], answer.error().text());
  EXPECT_EQ(document["image"]["width"], 120);
  EXPECT_FALSE(document.contains("misfit"));

  // The option checks come before the picture, and also print the document when it opens; a
  // picture that does not open prints none.
  run = run_program(
      {"calibrate", eight, "--spacing", "inf", "--dot-diameter", "12", "--dry-run", "--json"});
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_EQ(nlohmann::json::parse(run.out)["error"],
            "--spacing must be a finite number above 0; got inf");
  run = run_program({"calibrate", eight + ".gone.png", "--spacing", "0", "--dot-diameter", "12",
                     "--dry-run", "--json"});
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "error: --spacing must be positive\n");
}

TEST_F(DotGrid, RefusesSpacingAndDiameterBeforeThePictureAndEdgesAfterIt) {
  const std::string missing = (folder_.path() / "none.png").string();
  const std::string diameter = " A dot smaller than that has no circumference to fit.";
  const struct {
    double spacing, diameter;
    std::string message;
  } cases[] = {
      {0, 10, "--spacing must be positive"},
      {-1, 10, "--spacing must be positive"},
      {NAN, 10, "--spacing must be positive"},
      {INFINITY, 10, "--spacing must be a finite number above 0; got inf"},
      {2, 2.5, "--dot-diameter is in pixels and must be at least 3; got 2.5." + diameter},
      {2, NAN, "--dot-diameter is in pixels and must be at least 3; got NaN." + diameter},
      {2, INFINITY, "--dot-diameter must be a finite number of pixels; got inf"},
  };
  for (const auto& c : cases) {
    auto answer = calibrate_dot_grid(request_for(missing, c.spacing, c.diameter));
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().text(), c.message);
  }
  // A diameter of 3 passes, so the missing picture is what fails; so does a smoothness of 120.
  auto request = request_for(missing, 2, 3);
  request.smoothness = 120;
  auto answer = calibrate_dot_grid(request);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().text().find(missing + ": no picture there"), 0u)
      << answer.error().text();

  DotScene scene;
  scene.width = 60;
  scene.height = 60;
  scene.dots = {};
  request.picture = save(folder_, "blank.png", test::draw_dots(scene));
  answer = calibrate_dot_grid(request);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().text(), "smoothness is a percentage, so it lies in 0..100; got 120");
  request.smoothness = 50;
  request.detail = -1;
  answer = calibrate_dot_grid(request);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().text(), "detail is a percentage, so it lies in 0..100; got -1");
}

TEST(DotGridSpacing, MedianIsTheUpperMiddleOfNearestDistances) {
  // Nearest distances 10, 10, 11, 12.
  const std::vector<Point> line = {{0, 0}, {10, 0}, {21, 0}, {33, 0}};
  const std::vector<double> nearest = nearest_neighbour_distances(line);
  EXPECT_EQ(nearest, (std::vector<double>{10, 10, 11, 12}));
  EXPECT_EQ(median_spacing(nearest), 11);
  EXPECT_EQ(median_spacing({12, 10, 11}), 11);
  // Two dots at one place are neighbours at 0.
  EXPECT_EQ(nearest_neighbour_distances({{5, 5}, {9, 8}, {5, 5}}), (std::vector<double>{0, 5, 0}));
}

TEST(DotGridSpacing, ChecksSpanAtLeastThreeSpacingsThroughTheMiddleDot) {
  auto scaled = [](std::vector<Point> points) {
    for (Point& p : points) p = {p.x * 20 + 5, p.y * 20 + 7};
    return points;
  };
  // A 7-wide grid of 3 rows: the row through the middle dot spans 6 spacings; its column 2.
  const auto wide = dot_grid_checks(scaled(grid_centres(7, 3)), 20, 1.5);
  ASSERT_EQ(wide.size(), 1u);
  EXPECT_EQ(wide[0].nominal_mm, 9);
  EXPECT_EQ(wide[0].from, (std::array<double, 2>{5, 27}));
  EXPECT_EQ(wide[0].to, (std::array<double, 2>{125, 27}));
  // The same grid whose middle row holds only the 3 dots around the middle: no check at all.
  std::vector<Point> holed = grid_centres(7, 3, {{0, 1}, {1, 1}, {5, 1}, {6, 1}});
  EXPECT_TRUE(dot_grid_checks(scaled(holed), 20, 1.5).empty());
  // Dots a quarter spacing off the line are not on it.
  std::vector<Point> off = scaled(grid_centres(7, 1));
  off.push_back({65, 7 + 20});
  off.push_back({65, 7 - 20});
  off[6].y += 5;
  const auto shortened = dot_grid_checks(off, 20, 1);
  ASSERT_EQ(shortened.size(), 1u);
  EXPECT_EQ(shortened[0].nominal_mm, 5);
  // Every dot on one place: nothing to point along.
  EXPECT_TRUE(dot_grid_checks({{1, 1}, {1, 1}, {1, 1}}, 20, 1).empty());
}

TEST(DotGridSearch, SettingsFollowTheDotSize) {
  const auto big = dot_search_settings(20, 50);
  EXPECT_EQ(big.radius, 10);
  EXPECT_EQ(big.scale_tolerance, 0.35);
  EXPECT_EQ(big.band, 2.5);
  EXPECT_EQ(big.fit_error_max, 1.5);
  EXPECT_EQ(big.coverage_min, 0.6);
  EXPECT_EQ(big.separation, 20);
  EXPECT_EQ(big.count, 4000u);
  EXPECT_EQ(big.polarity, imaging::Polarity::either);
  // k = 3 at 50 %: 2 (49 - 1) / 12 + 0.5 + 1/12.
  EXPECT_DOUBLE_EQ(big.blur_variance, 8 + 0.5 + 1.0 / 12);
  const auto small = dot_search_settings(4, 10);  // k rounds 0.5 away from zero, to 1
  EXPECT_EQ(small.band, 2.0);
  EXPECT_EQ(small.fit_error_max, 1.0);
  EXPECT_DOUBLE_EQ(small.blur_variance, 2 * 8.0 / 12 + 0.5 + 1.0 / 12);
}

// OpenCV's symmetric circle-grid finder on the complete grid: the same centres within 0.1 px
// (its pixel centres sit on whole numbers, ours half a pixel on).
TEST_F(DotGrid, CentresAgreeWithOpenCvCircleGrid) {
  const DotScene scene = turned_scene({});
  const Frame frame = test::draw_dots(scene);
  const std::string picture = save(folder_, "full.png", frame);
  auto answer = calibrate_dot_grid(request_for(picture, 3, 10));
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  ASSERT_EQ(answer->reading.found.size(), 165u);

  cv::Mat image(int(frame.height()), int(frame.width()), CV_8UC1,
                const_cast<std::uint8_t*>(frame.data().data()));
  std::vector<cv::Point2f> centres;
  ASSERT_TRUE(cv::findCirclesGrid(image, cv::Size(15, 11), centres, cv::CALIB_CB_SYMMETRIC_GRID));
  std::vector<Point> theirs;
  for (const cv::Point2f& c : centres) theirs.push_back({c.x + 0.5, c.y + 0.5});
  EXPECT_LT(rms_to_nearest(found_points(answer->reading), theirs), 0.1);
  double worst = 0;
  for (const Point& p : found_points(answer->reading)) {
    double best = INFINITY;
    for (const Point& t : theirs) best = std::min(best, std::hypot(p.x - t.x, p.y - t.y));
    worst = std::max(worst, best);
  }
  EXPECT_LT(worst, 0.1);
}

}  // namespace
}  // namespace velmor::cli
