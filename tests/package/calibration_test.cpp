/*
 * Pins down the text of camera and robot calibration files, the reasons for refusing one, and how
 * an image source arrives at its scale. The writer tests build a record, compare the output byte
 * for byte, load it and write it again, so writer and loader are held to the same layout. The
 * loader tests feed TOML text straight in, while the tests on the shared fixture go through real
 * files in a temporary folder, where errors must also name the path. Expected messages are mostly
 * spelled out in full, so rewording one in the engine means changing it here too.
 */
#include "package/calibration.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/temp_folder.hpp"

namespace velmor {
namespace {

namespace fs = std::filesystem;

// Compared as part of the whole file text, so this must match what calibration_write puts first
// down to the blank line at the end.
const std::string kCameraHeader =
    "# Written by `velmor calibrate`, and referenced from a pipeline's image source.\n"
    "#\n"
    "# `mm_per_px` is the only field a running pipeline reads. The rest is the evidence,\n"
    "# and it is here because the first question about a part rejected by 0.02 mm is\n"
    "# where this number came from. Re-measure rather than edit: a scale typed over by\n"
    "# hand keeps a residual that was never its own.\n"
    "\n";

const std::string kRobotHeader =
    "# Written by `velmor calibrate --robot`: pixels to the robot's own millimetres.\n"
    "#\n"
    "# Attach it as a camera's `calibration`: every position found in its pictures then\n"
    "# reads in the robot's millimetres, and lengths take the map's scale on the plane it\n"
    "# was taught on. The pixels are the ones the points were found in; the note says where.\n"
    "\n";

// Right-aligns a matrix entry in 24 columns: "21.154" has 6 characters and gets 18 spaces in
// front. The number may not be longer than 24 characters, because the subtraction is unsigned and
// would wrap to a huge count.
std::string pad(const std::string& number) {
  return std::string(24 - number.size(), ' ') + number;
}

// Compares representations, not values: 0.0 == -0.0 is true, so an ordinary comparison would miss
// a lost sign on zero.
bool same_bits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Fills in each optional section, with values that are awkward to write as text: a negative zero,
// very large and very small numbers, and a note containing quotes that must be escaped.
Calibration full_calibration() {
  Calibration c;
  c.calibration_version = 2;
  c.mm_per_px = 0.0473;
  c.method = Method::Checkerboard;
  c.fit = Fit{0.00001, 48, 5.0};
  c.perspective =
      Perspective{{{{21.154, -0.0, 0.00001}, {0.0, 1e16, 2.5e-7}, {0.0, 0.0, 1.0}}}, 8, 6, 0.012};
  c.lens = Lens{-0.031, 1.75, {2448, 2048}};
  c.source = Provenance{"captures/board 1.png", "2026-12-01", "line \"3\""};
  return c;
}

TEST(CameraCalibration, WrittenInItsFixedLayoutAndReadBackExactly) {
  const Calibration c = full_calibration();
  // Floats keep a decimal point or an exponent, so 5 mm is written 5.0, while counts such as
  // points stay bare integers. The same 0.00001 appears as 0.00001 under [fit] but as 1e-5 in the
  // matrix, so the two places do not share one number format.
  const std::string expected = kCameraHeader +
                               "calibration_version = 2\n"
                               "mm_per_px = 0.0473\n"
                               "method = \"checkerboard\"\n"
                               "\n[fit]\nresidual_mm = 0.00001\npoints = 48\nspacing_mm = 5.0\n"
                               "\n[perspective]\nmatrix = [\n"
                               "    [" +
                               pad("21.154") + ", " + pad("-0.0") + ", " + pad("1e-5") +
                               "],\n"
                               "    [" +
                               pad("0.0") + ", " + pad("1e16") + ", " + pad("2.5e-7") +
                               "],\n"
                               "    [" +
                               pad("0.0") + ", " + pad("0.0") + ", " + pad("1.0") +
                               "],\n"
                               "]\ncolumns = 8\nrows = 6\nresidual_mm = 0.012\n"
                               "\n[lens]\nradial_k1 = -0.031\nat_corner_px = 1.75\n"
                               "frame = [2448, 2048]\n"
                               "\n[source]\nimage = \"captures/board 1.png\"\n"
                               "measured = \"2026-12-01\"\nnote = \"line \\\"3\\\"\"\n";
  const std::string text = calibration_write(c);
  EXPECT_EQ(text, expected);

  auto back = calibration_load(text);
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(calibration_write(*back), text);
  for (int r = 0; r < 3; ++r) {
    for (int k = 0; k < 3; ++k) {
      // The matrix holds -0.0 at row 0, column 1, which is why the bits are compared here.
      EXPECT_TRUE(same_bits(back->perspective->matrix[r][k], c.perspective->matrix[r][k]));
    }
  }
  EXPECT_EQ(back->source.note, c.source.note);
  EXPECT_EQ(back->lens->frame[0], 2448u);

  // A record with only its scale set shows the defaults: version 1 and method "imported". Absent
  // sections are left out, but the [source] heading is still written with nothing under it.
  Calibration imported;
  imported.mm_per_px = 0.05;
  EXPECT_EQ(calibration_write(imported), kCameraHeader +
                                             "calibration_version = 1\nmm_per_px = 0.05\n"
                                             "method = \"imported\"\n\n[source]\n");
}

// Two kinds of refusal are kept apart. Text that parses but makes no acceptable calibration gets
// an exact message and is not an unreadable format; text with the wrong shape carries the parsing
// context and is one.
TEST(CameraCalibration, LoadRefusals) {
  const std::string no_version =
      "no `calibration_version`. A calibration file must declare one, so that an engine can "
      "refuse a file it does not understand instead of reading half of it.";
  const std::string robot =
      "this is a camera-to-robot calibration, from `velmor calibrate --robot`. A camera node "
      "takes it as its `calibration`; here, use the file `velmor calibrate` writes from a dot "
      "grid, a checkerboard, or --mm-per-px.";
  auto later = [](const char* n) {
    return "this calibration was written by a later engine (calibration_version " + std::string(n) +
           "; this one reads 2)";
  };
  auto scale = [](const char* n) {
    return "mm_per_px must be positive; got " + std::string(n) +
           ". A scale of zero or less is not a scale, and every length downstream would be zero "
           "or mirrored.";
  };
  const std::string body = "method = \"imported\"\n";
  // A version that is a string or a float counts as no version at all. The -1 case has no
  // mm_per_px, yet the version is what gets reported, so the version is checked before the
  // required fields. Likewise a robot_calibration_version key decides the answer even beside a
  // valid calibration_version.
  const std::pair<std::string, std::string> cases[] = {
      {"", no_version},
      {"calibration_version = \"2\"\nmm_per_px = 1\n" + body, no_version},
      {"calibration_version = 2.0\nmm_per_px = 1\n" + body, no_version},
      {"calibration_version = 3\nmm_per_px = 1\n" + body, later("3")},
      {"calibration_version = -1\n", later("-1")},
      {"robot_calibration_version = 1\ncalibration_version = 2\n", robot},
      {"calibration_version = 1\nmm_per_px = 0\n" + body, scale("0")},
      {"calibration_version = 1\nmm_per_px = -0.05\n" + body, scale("-0.05")},
      {"calibration_version = 1\nmm_per_px = nan\n" + body, scale("NaN")},
      {"calibration_version = 1\nmm_per_px = inf\n" + body, scale("inf")},
  };
  for (const auto& [text, message] : cases) {
    auto result = calibration_load(text);
    ASSERT_FALSE(result.ok()) << text;
    EXPECT_EQ(result.error().text(), message);
    EXPECT_FALSE(result.error().is_unreadable_format());
  }

  // Shape faults are the TOML reader's, under "parsing calibration file".
  const std::pair<std::string, std::string> shapes[] = {
      {"calibration_version = 4294967298\nmm_per_px = 1\n" + body, "u32"},
      {"calibration_version = 1\nmm_per_px = 1\nmethod = \"Checkerboard\"\n",
       "unknown variant `Checkerboard`"},
      {"calibration_version = 1\nmm_per_px = 1\nmethod = \"grid\"\n", "unknown variant `grid`"},
      {"calibration_version = 1\nMm_per_px = 1\n", "missing field `mm_per_px`"},
      {"calibration_version = 1\nmm_per_px = 1\n" + body +
           "[fit]\nresidual_mm = 1\nspacing_mm = 1\n",
       "missing field `points`"},
      {"calibration_version = 1\nmm_per_px = 1\n" + body + "[source]\nmeasured = 2026-12-01\n",
       "invalid type"},
      {"calibration_version = 1\nmm_per_px = 1\n" + body +
           "[lens]\nradial_k1 = 0\nat_corner_px = 0\nframe = [1]\n",
       "invalid length 1"},
      {"calibration_version = 1\nmm_per_px = [\n", "TOML parse error"},
  };
  // Only a fragment is matched, since the rest of the wording belongs to the TOML reader. The
  // first version, 4294967298, is 2^32 + 2: cut down to 32 bits it would become 2 and pass as a
  // supported version, so it has to fail on range instead.
  for (const auto& [text, fragment] : shapes) {
    auto result = calibration_load(text);
    ASSERT_FALSE(result.ok()) << text;
    EXPECT_EQ(result.error().contexts().front(), "parsing calibration file");
    EXPECT_NE(result.error().text().find(fragment), std::string::npos) << result.error().text();
    EXPECT_TRUE(result.error().is_unreadable_format());
  }
}

// Versions below the current one still load, and unknown keys are ignored at the top level and
// inside the tables. The integer 1 is accepted where a float is expected. A NaN residual is let
// through, although a NaN mm_per_px is refused.
TEST(CameraCalibration, LoadAccepts) {
  for (const char* version : {"0", "1", "2"}) {
    auto c = calibration_load(std::string("calibration_version = ") + version +
                              "\nmm_per_px = 1\nmethod = \"dot_grid\"\nextra = { a = 1 }\n"
                              "[source]\nnote = \"n\"\nother = 2\n[fit]\nresidual_mm = nan\n"
                              "points = 3\nspacing_mm = 2\nmore = [1]\n");
    ASSERT_TRUE(c.ok()) << c.error().text();
    EXPECT_EQ(c->mm_per_px, 1.0);
    EXPECT_TRUE(std::isnan(c->fit->residual_mm));
    EXPECT_FALSE(c->source.image);
    EXPECT_EQ(c->source.note, "n");
    EXPECT_FALSE(c->perspective);
  }
  // The method may also be given as a table whose single key is the variant's name.
  auto table_method =
      calibration_load("calibration_version = 1\nmm_per_px = 1\nmethod = { checkerboard = {} }\n");
  ASSERT_TRUE(table_method.ok()) << table_method.error().text();
  EXPECT_EQ(table_method->method, Method::Checkerboard);
}

// folder_ must stay declared above dir_: members are initialised in declaration order, and dir_
// takes its value from folder_.
class CalibrationFiles : public testing::Test {
 protected:
  test::TempFolder folder_{"cal"};
  const fs::path dir_ = folder_.path();
};

// The outer context tells the two failures apart: "reading calibration file" when the file cannot
// be read, "in" and the path when it was read but its content was refused. In the second case the
// loader's own message stays available as the root.
TEST_F(CalibrationFiles, FileFailuresNameTheFile) {
  auto missing = load_calibration_file(dir_ / "none.toml");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().contexts().front(),
            "reading calibration file " + (dir_ / "none.toml").string());
  const fs::path empty = folder_.write("empty.toml", "");
  auto refused = load_calibration_file(empty);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().contexts().front(), "in " + empty.string());
  EXPECT_EQ(refused.error().root().substr(0, 28), "no `calibration_version`. A ");
}

// The points do not follow the identity matrix: pixel (10, 20.5) is paired with (-3.5, 1e20) and a
// residual of 0. The round trip still loads them, so the loader does not check points or residuals
// against the map.
RobotCalibration robot_record() {
  RobotCalibration r;
  r.model = "affine";
  r.matrix = {{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}};
  r.residual_mm = 0.25;
  r.worst_mm = 2.5e-7;
  r.point = {{{10.0, 20.5}, {-3.5, 1e20}, 0.0}, {{0.1, -0.0}, {5.0, 6.0}, 0.125}};
  return r;
}

TEST(RobotCalibration, WrittenInItsFixedLayoutAndReadBackExactly) {
  RobotCalibration r = robot_record();
  const std::string row1 = "    [" + pad("1.0") + ", " + pad("0.0") + ", " + pad("0.0") + "],\n";
  // Checks pad itself against a count made by hand, 21 spaces and 3 characters making 24, so that
  // a mistake in the helper cannot hide in the expected text.
  EXPECT_EQ(row1, "    [" + std::string(21, ' ') + "1.0, " + std::string(21, ' ') + "0.0, " +
                      std::string(21, ' ') + "0.0],\n");
  const std::string matrix = "matrix = [\n" + row1 + "    [" + pad("0.0") + ", " + pad("1.0") +
                             ", " + pad("0.0") + "],\n" + "    [" + pad("0.0") + ", " + pad("0.0") +
                             ", " + pad("1.0") + "],\n]\n";
  const std::string body =
      "robot_calibration_version = 1\nmodel = \"affine\"\n" + matrix +
      "residual_mm = 0.25\nworst_mm = 2.5e-7\npoint = [\n"
      "    { pixel = [10.0, 20.5], robot = [-3.5, 1e20], residual_mm = 0.0 },\n"
      "    { pixel = [0.1, -0.0], robot = [5.0, 6.0], residual_mm = 0.125 },\n]\n";
  // With nothing recorded about its source, a robot file has no [source] heading, unlike a camera
  // file. Setting the note below makes the section appear.
  EXPECT_EQ(robot_calibration_write(r), kRobotHeader + body);

  r.source.note = "found by blob1";
  const std::string text = robot_calibration_write(r);
  EXPECT_EQ(text, kRobotHeader + body + "\n[source]\nnote = \"found by blob1\"\n");
  auto back = robot_calibration_load(text);
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(robot_calibration_write(*back), text);
  EXPECT_TRUE(same_bits(back->point[1].pixel[1], -0.0));
  EXPECT_EQ(back->point[0].robot[1], 1e20);
  EXPECT_FALSE(back->source.table);
}

TEST(RobotCalibration, LoadChecks) {
  const std::string rest =
      "model = \"affine\"\nmatrix = [[1, 0, 0], [0, 1, 0], [0, 0, 1]]\nresidual_mm = 0\n"
      "worst_mm = 0\npoint = []\n";
  const std::string no_version =
      "no `robot_calibration_version`, so this is not a camera-to-robot calibration. `velmor "
      "calibrate --robot <table>` writes one.";
  // The bare version 2 case lacks the other fields but is refused for its version, so that check
  // comes first here too. The last case cuts the model line out of rest and puts in "Affine",
  // showing that model names are case-sensitive.
  const std::pair<std::string, std::string> cases[] = {
      {"robot_calibration_version = \"1\"\n" + rest, no_version},
      {"calibration_version = 1\n", no_version},
      {"robot_calibration_version = 2\n",
       "this robot calibration was written by a later engine (robot_calibration_version 2; this "
       "one reads 1)"},
      {"robot_calibration_version = 1\nmodel = \"Affine\"\n" + rest.substr(rest.find("matrix")),
       "model = \"Affine\" is not a map this engine knows; it reads \"affine\" and \"projective\""},
  };
  for (const auto& [text, message] : cases) {
    auto result = robot_calibration_load(text);
    ASSERT_FALSE(result.ok()) << text;
    EXPECT_EQ(result.error().text(), message);
  }
  // Cutting rest at "point" drops its last line. The list may be empty, as the next case shows,
  // but the key itself is required.
  auto no_point = robot_calibration_load("robot_calibration_version = 1\n" +
                                         rest.substr(0, rest.find("point")));
  ASSERT_FALSE(no_point.ok());
  EXPECT_EQ(no_point.error().contexts().front(), "parsing robot calibration");
  EXPECT_NE(no_point.error().text().find("missing field `point`"), std::string::npos);

  auto zero = robot_calibration_load("robot_calibration_version = 0\ncomment = 'x'\n" + rest);
  ASSERT_TRUE(zero.ok()) << zero.error().text();
  EXPECT_TRUE(zero->point.empty());

  // Points may also be written as [[point]] tables. A pixel with three numbers loads and its first
  // two are usable, whereas a lens frame with too few numbers is refused.
  auto tables = robot_calibration_load(
      "robot_calibration_version = 1\n" + rest.substr(0, rest.find("point")) +
      "[[point]]\npixel = [1, 2, 3]\nrobot = [3, 4]\nresidual_mm = 1\nextra = 1\n");
  ASSERT_TRUE(tables.ok()) << tables.error().text();
  EXPECT_EQ(tables->point[0].pixel[1], 2.0);
}

// One pixel moves 0.1 mm along either axis of this map, so the scale is 0.1 whatever the offsets 5
// and -2 are. Clearing the taught points must not change that, which leaves the matrix as the only
// source of the answer.
TEST(RobotCalibration, MapScaleAndNormalisation) {
  RobotCalibration r = robot_record();
  r.matrix = {{{0.1, 0.0, 5.0}, {0.0, 0.1, -2.0}, {0.0, 0.0, 1.0}}};
  EXPECT_NEAR(robot_map_scale(r), 0.1, 1e-12);
  r.point.clear();
  EXPECT_NEAR(robot_map_scale(r), 0.1, 1e-12);

  // Normalising divides the whole matrix by its bottom right entry, here 2: 0.2 becomes 0.1, and
  // the corner itself becomes 1.
  const Matrix3 doubled = {{{0.2, 0.0, 4.0}, {0.0, 0.2, 2.0}, {0.0, 0.0, 2.0}}};
  const Matrix3 halved = normalised_robot_map(doubled);
  EXPECT_EQ(halved[0][0], 0.1);
  EXPECT_EQ(halved[1][2], 1.0);
  EXPECT_EQ(halved[2][2], 1.0);
  // A zero corner cannot be divided by, so the matrix comes back unchanged.
  const Matrix3 zero_corner = {{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 0.0}}};
  EXPECT_EQ(normalised_robot_map(zero_corner), zero_corner);
}

// The robot file is written with a corner of 2, so its raw 0.2 has to be normalised on loading:
// both the scale and the map's first entry come out as 0.1. A camera file yields a scale and no
// robot map.
TEST_F(CalibrationFiles, LoadAnyAndTheChoiceOfASource) {
  RobotCalibration r = robot_record();
  r.matrix = {{{0.2, 0.0, 4.0}, {0.0, 0.2, 2.0}, {0.0, 0.0, 2.0}}};
  const fs::path robot = folder_.write("robot.toml", robot_calibration_write(r));
  auto loaded = calibration_load_any(robot);
  ASSERT_TRUE(loaded.ok()) << loaded.error().text();
  EXPECT_NEAR(loaded->mm_per_px, 0.1, 1e-12);
  ASSERT_TRUE(loaded->robot_map);
  EXPECT_EQ((*loaded->robot_map)[0][0], 0.1);

  Calibration camera;
  camera.mm_per_px = 0.05;
  folder_.write("camera.toml", calibration_write(camera));
  auto from_camera = calibration_load_any(dir_ / "camera.toml");
  ASSERT_TRUE(from_camera.ok());
  EXPECT_EQ(from_camera->mm_per_px, 0.05);
  EXPECT_FALSE(from_camera->robot_map);

  // Holding both version keys, this file is taken for a robot calibration because that key is
  // present, even though its value has the wrong type. The refusal therefore names the robot
  // version and does not fall back to reading a camera file.
  const fs::path odd =
      folder_.write("odd.toml", "robot_calibration_version = \"1\"\ncalibration_version = 1\n");
  auto refused = calibration_load_any(odd);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().contexts().front(), "in " + odd.string());
  EXPECT_EQ(refused.error().root().substr(0, 31), "no `robot_calibration_version`,");

  // The source's choice.
  EXPECT_FALSE(calibration_for_source(std::nullopt, std::nullopt, std::nullopt).value());
  EXPECT_EQ(calibration_for_source(std::nullopt, 0.02, std::nullopt).value()->mm_per_px, 0.02);
  // No missing.toml exists in the folder, yet the error is about setting both options, so the
  // conflict is found before the file is opened.
  auto both = calibration_for_source("missing.toml", 0.02, dir_);
  ASSERT_FALSE(both.ok());
  EXPECT_EQ(both.error().text().substr(0, 57),
            "this source sets both `calibration` and `mm_per_px`. A ca");
  // NaN compares false with everything, so a plain test for zero or less would let it through; it
  // and infinity need their own check. The wording differs slightly from the one calibration_load
  // uses for the same fault.
  for (const auto& [value, shown] :
       {std::pair{0.0, "0"}, {-0.5, "-0.5"}, {NAN, "NaN"}, {INFINITY, "inf"}}) {
    auto bad = calibration_for_source(std::nullopt, value, std::nullopt);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().text(), std::string("mm_per_px must be positive, got ") + shown);
  }
  // A relative calibration path is resolved against the folder given as the last argument. This
  // relies on camera.toml having been written earlier in the test.
  auto relative = calibration_for_source("camera.toml", std::nullopt, dir_);
  ASSERT_TRUE(relative.ok()) << relative.error().text();
  EXPECT_EQ(relative.value()->mm_per_px, 0.05);
}

}  // namespace
}  // namespace velmor
