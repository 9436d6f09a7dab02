// `velmor calibrate --robot`: reading tables of visited places (CSV with any delimiter, comments
// and columns in any order; TOML points), the fit against OpenCV's least squares and homography,
// the file read back, both reports, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include "base/files.hpp"
#include "cli/calibrate/robot_calibration.hpp"
#include "package/calibration.hpp"
#include "run_program.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;
using test::run_program;
using test::run_program_with_input;
using test::TempFolder;

// Flattens each point to pixel x, pixel y, robot x, robot y, so whole tables compare with `==`.
// NaN is unequal to itself, so tables holding one are checked field by field instead.
std::vector<std::array<double, 4>> rows_of(const std::vector<TablePoint>& points) {
  std::vector<std::array<double, 4>> rows;
  for (const TablePoint& p : points)
    rows.push_back({p.source.x, p.source.y, p.target.x, p.target.y});
  return rows;
}

TEST(RobotTable, ChoosesTheMostFrequentDelimiterTheLaterOnATie) {
  // Ties rank tab over semicolon over comma: one comma against one semicolon gives the semicolon,
  // and "a;b\tc" gives the tab. A header with no delimiter is a tie at zero, hence the tab. Two
  // commas beat one semicolon and one tab.
  const std::pair<const char*, char> cases[] = {
      {"pixel_x,pixel_y,robot_x,robot_y", ','},
      {"pixel_x;pixel_y;robot_x;robot_y", ';'},
      {"pixel_x\tpixel_y\trobot_x\trobot_y", '\t'},
      {"pixel_x,pixel_y;robot_x", ';'},
      {"a;b\tc", '\t'},
      {"pixel_x", '\t'},
      {"a,b,c;d\te", ','},
  };
  for (const auto& [header, delimiter] : cases)
    EXPECT_EQ(choose_table_delimiter(header), delimiter) << header;
}

TEST(RobotTable, ReadsCsvColumnsByNameAndNumbersEveryLine) {
  // The header may come after comments and blank lines, its names are trimmed, and the unknown
  // `name` column is skipped. The row 4,3,2,1 lies under robot_y, robot_x, pixel_y, pixel_x and so
  // reads as pixel (1, 2), robot (3, 4). Both line endings occur in the one text.
  auto points = read_csv_points(
      "# taught on line 2\r\n\r\nrobot_y, robot_x ,pixel_y,pixel_x,name\r\n"
      "4,3,2,1,first\n  # moved the gripper\n\n-4.5e1,+3,2.,.5,second\n");
  ASSERT_TRUE(points.ok()) << points.error().text();
  EXPECT_EQ(rows_of(*points), (std::vector<std::array<double, 4>>{{1, 2, 3, 4}, {0.5, 2, 3, -45}}));

  // Semicolons with decimal points; the word numbers in any case.
  points = read_csv_points("pixel_x;pixel_y;robot_x;robot_y\n1.5;2.25;INF;-Infinity\n0;1;nan;0\n");
  ASSERT_TRUE(points.ok()) << points.error().text();
  EXPECT_EQ((*points)[0].source.y, 2.25);
  EXPECT_TRUE(std::isinf((*points)[0].target.x) && (*points)[0].target.x > 0);
  EXPECT_TRUE(std::isinf((*points)[0].target.y) && (*points)[0].target.y < 0);
  EXPECT_TRUE(std::isnan((*points)[1].target.x));

  const std::pair<const char*, const char*> refused[] = {
      {"pixel_x,pixel_y,robot_x\n1,2,3\n",
       "the table's first line must name its columns, and it has no `robot_y`: it needs pixel_x, "
       "pixel_y, robot_x and robot_y, in any order. Found: pixel_x, pixel_y, robot_x"},
      {"Pixel_x,pixel_y,robot_x,robot_y\n", "it has no `pixel_x`"},
      {"pixel_x,pixel_y,robot_x,robot_y\n1,2,3\n",
       "line 2: `robot_y` is '', which is not a number"},
      {"#a\n\npixel_x,pixel_y,robot_x,robot_y\n# b\n1,2,3,4\n\n1,2,x3,4\n",
       "line 7: `robot_x` is 'x3', which is not a number"},
      {"pixel_x,pixel_y,robot_x,robot_y\n1,\"2\",3,4\n",
       "line 2: `pixel_y` is '\"2\"', which is not a number"},
      {"pixel_x,pixel_y,robot_x,robot_y\n1,2,3,4 mm\n", "`robot_y` is '4 mm'"},
      {"pixel_x,pixel_y,robot_x,robot_y\n# nothing taught yet\n", "the table of points is empty"},
  };
  for (const auto& [text, message] : refused) {
    auto read = read_csv_points(text);
    ASSERT_FALSE(read.ok()) << text;
    EXPECT_NE(read.error().text().find(message), std::string::npos) << read.error().text();
  }
  // An empty text has no header at all.
  EXPECT_EQ(read_csv_points("\n\n").error().text(), "the table of points is empty");
}

TEST(RobotTable, ReadsNumbersAsATableWritesThem) {
  // A number too large for a double is not refused: "1e400" reads as infinity.
  const std::pair<const char*, double> read[] = {
      {"12", 12},          {"-0.5", -0.5},         {"+3", 3},        {".5", 0.5},
      {"5.", 5},           {"1e3", 1000},          {"2.5E-1", 0.25}, {"1e400", INFINITY},
      {"-inf", -INFINITY}, {"Infinity", INFINITY},
  };
  for (const auto& [text, value] : read) EXPECT_EQ(read_table_number(text), value) << text;
  EXPECT_TRUE(std::isnan(*read_table_number("NaN")));
  // A mantissa needs a digit, and so does an exponent once its "e" is there. "0x10" and "nan(1)"
  // are forms the C library's `strtod` takes, but a table may not hold them.
  for (const char* text : {"", "+", "-", ".", "e5", "1e", "1,5", "0x10", "1 2", "nan(1)", "infx"})
    EXPECT_FALSE(read_table_number(text)) << text;
}

TEST(RobotTable, ReadsTomlPointsAndRefusesOtherShapes) {
  // Keys may come in any order, other top-level keys such as `title` are ignored, and a point may
  // carry `name` and `residual_mm` besides its two pairs.
  auto points = read_toml_points(
      "title = 'cell 4'\n[[point]]\npixel = [10, 20]\nrobot = [1.5, -2]\n"
      "[[point]]\nname = 'b'\nresidual_mm = 0.1\nrobot = [3, 4]\npixel = [30.5, 40]\n");
  ASSERT_TRUE(points.ok()) << points.error().text();
  EXPECT_EQ(rows_of(*points),
            (std::vector<std::array<double, 4>>{{10, 20, 1.5, -2}, {30.5, 40, 3, 4}}));
  // An empty array of points is a successful read of no points, whereas the CSV reader refuses a
  // table without rows.
  points = read_toml_points("point = []\n");
  ASSERT_TRUE(points.ok());
  EXPECT_TRUE(points->empty());

  // An unknown key is reported before a missing one: the second point with `id` also lacks
  // `robot`, yet the message names `id`. An entry that is not a table at all, as in `point = [5]`,
  // counts as having no pixel.
  const std::pair<const char*, const char*> refused[] = {
      {"[[point]]\npixel = [1]\nrobot = [1, 2]\n", "point 1 has no pixel = [x, y]"},
      {"[[point]]\npixel = [1, 2]\n", "point 1 has no robot = [x, y]"},
      {"[[point]]\npixel = ['a', 2]\nrobot = [1, 2]\n", "point 1's pixel is not two numbers"},
      {"[[point]]\npixel = [1, 2]\nrobot = [1, 2]\n[[point]]\nid = 3\npixel = [1, 2]\n",
       "point 2 has `id`, which a point does not have: pixel, robot, and optionally name"},
      {"point = [5]\n", "point 1 has no pixel = [x, y]"},
      {"points = []\n", "the table has no [[point]] entries"},
      {"point = 3\n", "the table has no [[point]] entries"},
  };
  for (const auto& [text, message] : refused) {
    auto read = read_toml_points(text);
    ASSERT_FALSE(read.ok()) << text;
    EXPECT_EQ(read.error().text(), message);
  }
  auto broken = read_toml_points("[[point]\npixel = [1, 2]\n");
  ASSERT_FALSE(broken.ok());
  // This kind is what makes the program exit with 4 for the broken table in the refusals test
  // below, where other unusable tables give 3.
  EXPECT_EQ(broken.error().kind(), ErrorKind::TomlRecord);
  EXPECT_EQ(broken.error().contexts().front(),
            "reading the table of points: each is a [[point]] with pixel = [x, y] and robot = "
            "[x, y]");
}

// Nine places over the field with the robot's answers a little off an affine map.
struct Taught {
  // Each row is pixel x, pixel y, robot x, robot y, the order `rows_of` also gives.
  std::vector<std::array<double, 4>> rows;
};

Taught nine_places() {
  Taught taught;
  // Offsets in robot units, at most 0.02, so no affine map passes through all nine places and the
  // fit is left with a residual to report.
  const double wobble[9][2] = {{0.01, -0.02},  {-0.015, 0.01}, {0.02, 0.005},
                               {-0.01, -0.01}, {0.0, 0.02},    {0.012, -0.008},
                               {-0.02, 0.0},   {0.005, 0.015}, {0.01, -0.012}};
  // Advances together with the inner loop, so it runs from 0 to 8 across both loops and gives each
  // place its own offset.
  int i = 0;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c, ++i) {
      // The small cross terms tilt the grid so that its rows and columns are not parallel to the
      // axes. For r = 1, c = 1 this gives px = 200 + 900 + 3 = 1103 and py = 150 + 700 - 2 = 848,
      // the fifth place, which the affine test looks up by these numbers.
      const double px = 200 + 900 * c + 3.0 * r, py = 150 + 700 * r - 2.0 * c;
      taught.rows.push_back({px, py, 250 + 0.1 * px - 0.004 * py + wobble[i][0],
                             -40 + 0.003 * px + 0.1 * py + wobble[i][1]});
    }
  return taught;
}

// fmt writes a double in the shortest form that reads back to the same value, so the program fits
// exactly these numbers. NaN and infinity come out as "nan" and "inf", which the table reader
// accepts.
std::string csv_of(const Taught& taught, char delimiter) {
  std::string text = fmt::format("pixel_x{0}pixel_y{0}robot_x{0}robot_y\n", delimiter);
  for (const auto& row : taught.rows)
    text += fmt::format("{1}{0}{2}{0}{3}{0}{4}\n", delimiter, row[0], row[1], row[2], row[3]);
  return text;
}

std::string toml_of(const std::vector<std::array<double, 4>>& rows) {
  std::string text;
  for (const auto& row : rows)
    text += fmt::format("[[point]]\npixel = [{}, {}]\nrobot = [{}, {}]\n", row[0], row[1], row[2],
                        row[3]);
  return text;
}

// Compares as many rows as `theirs` has: two for the affine solution, three for a homography. The
// tolerance is relative for values above 1 and absolute below, so 310 at 1e-9 may differ by
// 3.1e-7. `theirs` must hold doubles, as `at<double>` does not convert.
void expect_matrix_near(const Matrix3& ours, const cv::Mat& theirs, double tolerance) {
  for (int r = 0; r < theirs.rows; ++r)
    for (int c = 0; c < 3; ++c) {
      const double value = theirs.at<double>(r, c);
      EXPECT_NEAR(ours[r][c], value, tolerance * std::max(1.0, std::abs(value))) << r << c;
    }
}

class RobotCalibrate : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so each gets its own folder.
  TempFolder folder_;
};

TEST_F(RobotCalibrate, AffineFitMatchesLeastSquaresAndIsWrittenAndReported) {
  const Taught taught = nine_places();
  // The upper-case extension and the semicolons are deliberate input: the extension is matched in
  // any case here, and the delimiter is found from the header.
  const std::string table = folder_.write("taught/Cell.CSV", csv_of(taught, ';')).string();
  // Nothing creates "cal" beforehand, so the run has to make the output's folder itself.
  const std::string out = (folder_.path() / "cal" / "robot.toml").string();
  auto run = run_program({"calibrate", "--robot", table, "-o", out, "--note", "cell 4"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out.substr(0, run.out.find("residual_mm")), "model\taffine\n");
  EXPECT_NE(run.out.find("\npoints\t9\nmm_per_px\t0.100"), std::string::npos) << run.out;
  // The text given by `--note` goes into the file, not the report. A `note` line in the report is
  // for a fit without spare points, as with three points below.
  EXPECT_EQ(run.out.find("note\t"), std::string::npos);
  EXPECT_NE(run.out.find("wrote\t" + out + "\n"), std::string::npos);

  auto text = read_file(out);
  ASSERT_TRUE(text.ok());
  auto loaded = robot_calibration_load(*text);
  ASSERT_TRUE(loaded.ok()) << loaded.error().text();
  EXPECT_EQ(loaded->model, "affine");
  EXPECT_EQ(loaded->source.table, table);
  EXPECT_EQ(loaded->source.note, "cell 4");
  ASSERT_EQ(loaded->point.size(), 9u);
  EXPECT_EQ(loaded->point[4].pixel, (std::array<double, 2>{1103, 848}));

  // The least-squares answer of [x y 1] a = robot, for each robot axis.
  cv::Mat a(9, 3, CV_64F), b(9, 2, CV_64F), solved;
  for (int i = 0; i < 9; ++i) {
    a.at<double>(i, 0) = taught.rows[i][0];
    a.at<double>(i, 1) = taught.rows[i][1];
    a.at<double>(i, 2) = 1;
    b.at<double>(i, 0) = taught.rows[i][2];
    b.at<double>(i, 1) = taught.rows[i][3];
  }
  // Both robot axes are solved at once, one per column of b, which gives a 3x2 result. Transposed,
  // it lines up with the first two rows of the calibration matrix.
  ASSERT_TRUE(cv::solve(a, b, solved, cv::DECOMP_SVD));
  expect_matrix_near(loaded->matrix, cv::Mat(solved.t()), 1e-9);
  // An affine map has no perspective part, so the last row must be exactly this and not merely
  // close.
  EXPECT_EQ(loaded->matrix[2], (std::array<double, 3>{0, 0, 1}));

  run = run_program({"calibrate", "--robot", table, "--dry-run", "--json"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto json = nlohmann::json::parse(run.out);
  EXPECT_EQ(json["method"], "robot");
  EXPECT_EQ(json["model"], "affine");
  // Three points settle an affine map; nine leave something to check, so the fit is not called
  // exact.
  EXPECT_FALSE(json["exact"]);
  EXPECT_TRUE(json["wrote"].is_null());
  EXPECT_EQ(json["points"], 9);
  // With no `--max-residual` given, the limit reported is twice the size of a pixel in
  // millimetres.
  EXPECT_DOUBLE_EQ(json["limit_mm"].get<double>(), 2 * json["mm_per_px"].get<double>());
  double worst = 0;
  int worst_at = 0;
  for (int i = 0; i < 9; ++i) {
    const auto& found = json["found"][i];
    EXPECT_EQ(found["pixel"][0], taught.rows[i][0]);
    EXPECT_EQ(found["robot"][1], taught.rows[i][3]);
    // The residual is worked out again from the mapped position and the taught one, so the
    // report's numbers must agree with each other.
    const double dx = found["mapped"][0].get<double>() - taught.rows[i][2];
    const double dy = found["mapped"][1].get<double>() - taught.rows[i][3];
    EXPECT_NEAR(std::hypot(dx, dy), found["residual_mm"].get<double>(), 1e-9);
    // `>=` lets the later of two equal residuals win, and the position is kept counting from 1, as
    // the report's `worst` does.
    if (found["residual_mm"].get<double>() >= worst) {
      worst = found["residual_mm"].get<double>();
      worst_at = i + 1;
    }
  }
  EXPECT_EQ(json["worst"], worst_at);
  EXPECT_DOUBLE_EQ(json["worst_mm"].get<double>(), worst);
  EXPECT_EQ(json["matrix"].size(), 3u);
}

TEST_F(RobotCalibrate, ProjectiveFitMatchesTheHomographyOfAnExactTable) {
  // The bottom right entry is 1, which fixes the scale of a homography; without a common scale the
  // matrices could not be compared entry by entry.
  cv::Mat truth = (cv::Mat_<double>(3, 3) << 0.11, -0.01, 310, 0.008, 0.095, -55, 2e-5, -1e-5, 1);
  std::vector<std::array<double, 4>> rows;
  std::vector<cv::Point2d> pixels, robots;
  // Six places, where four would settle a homography's eight unknowns. They are made without
  // offsets, so the residual must vanish although there are points to spare.
  for (const auto& [x, y] : std::vector<std::pair<double, double>>{
           {100, 120}, {1800, 90}, {1900, 1400}, {80, 1500}, {950, 800}, {400, 1100}}) {
    // The perspective divisor. For (100, 120) it is 0.002 - 0.0012 + 1 = 1.0008, so robot x is (11
    // - 1.2 + 310) / 1.0008, about 319.54. The 310 and -55 in the next lines repeat the last
    // column of `truth` and must change with it.
    const double w = truth.at<double>(2, 0) * x + truth.at<double>(2, 1) * y + 1;
    const double rx = (truth.at<double>(0, 0) * x + truth.at<double>(0, 1) * y + 310) / w;
    const double ry = (truth.at<double>(1, 0) * x + truth.at<double>(1, 1) * y - 55) / w;
    rows.push_back({x, y, rx, ry});
    pixels.emplace_back(x, y);
    robots.emplace_back(rx, ry);
  }
  const std::string table = folder_.write("plane.toml", toml_of(rows)).string();
  const std::string out = (folder_.path() / "robot.toml").string();
  auto run =
      run_program({"calibrate", "--robot", table, "--model", "projective", "-o", out, "--json"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto json = nlohmann::json::parse(run.out);
  EXPECT_EQ(json["model"], "projective");
  EXPECT_EQ(json["wrote"], out);
  EXPECT_LT(json["residual_mm"].get<double>(), 1e-9);
  auto loaded = robot_calibration_load(*read_file(out));
  ASSERT_TRUE(loaded.ok()) << loaded.error().text();
  // Ours is the drawn map to 1e-9; OpenCV's refinement stops about 1e-8 short of it.
  expect_matrix_near(loaded->matrix, truth, 1e-9);
  // Method 0 is OpenCV's plain least squares over all the points, with no outliers thrown out, so
  // both fits answer the same question.
  expect_matrix_near(loaded->matrix, cv::findHomography(pixels, robots, 0), 1e-6);
}

TEST_F(RobotCalibrate, ThreePointsDetermineTheMapAndStandardInputHasNoSource) {
  // The corners of a right angle: 100 pixels give 10 millimetres along each axis, hence 0.1
  // millimetres per pixel, and pixel (0, 0) lies at robot (10, 20).
  const std::string three =
      "[[point]]\npixel = [0, 0]\nrobot = [10, 20]\n[[point]]\npixel = [100, 0]\nrobot = [20, "
      "20]\n[[point]]\npixel = [0, 100]\nrobot = [10, 30]\n";
  const std::string out = (folder_.path() / "robot.toml").string();
  // Standard input has no extension to go by, so the text itself tells the format; a leading
  // comment must not hide the [[point]] marks.
  auto run = run_program_with_input({"calibrate", "--robot", "-", "-o", out}, "# taught\n" + three);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out.substr(0, run.out.find("worst_point")),
            "model\taffine\nresidual_mm\t0.0000\nworst_mm\t0.0000\n");
  EXPECT_EQ(run.out.substr(run.out.find("points")),
            "points\t3\nmm_per_px\t0.100000\nnote\t3 points determine an affine map exactly, so "
            "its residual "
            "is zero by construction and checks nothing; one more point is what checks them\n"
            "wrote\t" +
                out + "\n");
  auto loaded = robot_calibration_load(*read_file(out));
  ASSERT_TRUE(loaded.ok()) << loaded.error().text();
  // No table path is recorded for standard input, but the time of measuring still is.
  EXPECT_FALSE(loaded->source.table);
  EXPECT_TRUE(loaded->source.measured);

  // Standard input without TOML's marks is CSV.
  run = run_program_with_input({"calibrate", "--robot", "-", "--dry-run", "--json"},
                               "pixel_x\tpixel_y\trobot_x\trobot_y\n0\t0\t10\t20\n100\t0\t20\t20\n"
                               "0\t100\t10\t30\n");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(nlohmann::json::parse(run.out)["exact"]);
}

TEST_F(RobotCalibrate, RefusesBadTablesAndLeavesNoFile) {
  const std::string out = (folder_.path() / "robot.toml").string();
  // Nothing is written at this path. The cases that pair it with a bad `--max-residual` expect the
  // complaint about the limit, which shows that the limit is checked before the table is opened.
  const std::string missing = (folder_.path() / "gone.csv").string();
  const std::string broken = folder_.write("broken.toml", "[[point]\n").string();
  // The content is a good CSV table, so the extension alone causes the refusal.
  const std::string txt = folder_.write("taught.txt", csv_of(nine_places(), ',')).string();
  Taught bad = nine_places();
  // NaN in a robot position and infinity in a pixel position are read as numbers and then refused
  // by the check for places on a line, each message naming the side that holds the bad value.
  bad.rows[4][2] = NAN;
  const std::string with_nan = folder_.write("nan.csv", csv_of(bad, ',')).string();
  bad = nine_places();
  bad.rows[2][0] = INFINITY;
  const std::string with_inf = folder_.write("inf.toml", toml_of(bad.rows)).string();
  bad = nine_places();
  // Five millimetres off at a corner. A corner of a three by three grid keeps about 5/9 of its own
  // error after the fit, so some 2.8 millimetres remain, far above the default limit of about 0.2.
  // The message counts points from 1.
  bad.rows[0][3] += 5;
  const std::string off = folder_.write("off.csv", csv_of(bad, ',')).string();

  const struct {
    std::vector<std::string> words;
    int exit_code;
    std::string error;
  } cases[] = {
      {{"--robot", missing, "--max-residual", "0"},
       3,
       "--max-residual is in millimetres and must be positive"},
      {{"--robot", missing, "--max-residual", "-1"},
       3,
       "--max-residual is in millimetres and must be positive"},
      {{"--robot", missing}, 3, "reading the table of points " + missing + ": "},
      {{"--robot", txt},
       64,
       "--robot reads a .csv or a .toml table of points, or - for standard input; got '" + txt +
           "'\n\nusage: velmor calibrate"},
      {{"--robot", broken}, 4, "reading the table of points: each is a [[point]]"},
      {{"--robot", with_nan}, 3, "error: the robot positions lie on a line"},
      {{"--robot", with_inf}, 3, "error: the pixel positions lie on a line"},
      {{"--robot", off}, 3, "point 1 is "},
  };
  for (const auto& c : cases) {
    std::vector<std::string> words = {"calibrate"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    // All cases share one output path, so the check after each run also shows that no earlier
    // refusal left a file there.
    words.insert(words.end(), {"-o", out});
    auto run = run_program(words);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.words[1] << run.err;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(out)) << c.words[1];
  }

  // The file's own write names the file; a folder that cannot be made is the system's message.
  const std::string table = folder_.write("good.csv", csv_of(nine_places(), ',')).string();
  // The output path is an existing folder, so the fit succeeds and the failure comes from writing.
  auto run = run_program({"calibrate", "--robot", table, "-o", folder_.path().string()});
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.find("error: writing " + folder_.path().string()), 0u) << run.err;
  // Here the output's parent is the table, a regular file, so making the folder fails before any
  // write is tried.
  run = run_program({"calibrate", "--robot", table, "-o", table + "/robot.toml"});
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.find("writing"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace velmor::cli
