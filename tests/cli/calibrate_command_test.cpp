// `velmor calibrate` from the outside: the refusals of its words and forms, the imported scale,
// and checkerboards drawn by the tests and saved as PNG files (square on, tilted, bent, creased,
// the smallest board), with the file each run writes read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/files.hpp"
#include "cli/calibrate/calibrate_command.hpp"
#include "cli/calibrate/calibration_report.hpp"
#include "exact_board.hpp"
#include "imaging/picture_codec.hpp"
#include "package/calibration.hpp"
#include "report_names.hpp"
#include "run_program.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;
using test::run_program;
using test::TempFolder;
using velmor::testing::BoardScene;
using velmor::testing::similarity;

// A path as a calibration file keeps it: as typed, every backslash turned into a slash.
std::string as_kept(std::string typed) {
  std::replace(typed.begin(), typed.end(), '\\', '/');
  return typed;
}

// Starts with two newlines, so finding it also proves the blank line between the message and the
// usage. It holds just the start of the usage text.
constexpr const char* kUsageTail =
    "\n\nusage: velmor calibrate <picture> (--checkerboard <cols>x<rows> --square <mm> | --spacing";

// One refused command line. `message` is the beginning of the expected text and not always the
// whole of it, and `words` leaves out `calibrate` and the `--json` that the test adds.
struct Refusal {
  std::vector<std::string> words;
  std::string message;
};

// Every usage refusal: exit 64, the message, a blank line, the usage lines; nothing on stdout.
TEST(CalibrateCommand, RefusesWordsAndMixedFormsWithTheUsageLines) {
  const std::string dot_needs =
      "measuring a target needs --spacing <mm>, the distance between neighbouring dots as the "
      "target's own drawing gives it, and --dot-diameter <px>";
  // Ends inside an open quote: each case appends the size as typed and the closing quote, as in
  // `9x1'`.
  const std::string board_size =
      "--checkerboard wants the inner corners as <columns>x<rows>, e.g. 9x6 for a board of 10 x "
      "7 squares; got '";
  // The order of the checks is part of what is tested. Words are read from left to right, so
  // `a.png b.png --bogus` stops at the second picture and `a.png --bogus b.png` at the unknown
  // option. An empty word counts as a picture.
  const Refusal cases[] = {
      {{}, "calibrate needs somewhere to write: -o calibration/cam.toml"},
      // --dry-run with -o comes first, whatever else is wrong.
      {{"-o", "a.toml", "--dry-run", "--model", "x", "--square", "1"},
       "--dry-run measures and writes nothing, so there is nowhere for -o to go."},
      {{"--out", "a.toml", "--dry-run"}, "--dry-run measures and writes nothing"},
      {{"--note", "--json"}, "--note wants a value"},
      {{"p.png", "-o"}, "--out wants a value"},
      {{"p.png", "--square", "five", "-o", "a"}, "--square wants a number, got 'five'"},
      {{"p.png", "--square=5", "-o", "a"}, "unknown option '--square=5'"},
      {{"p.png", "--dry", "-o", "a"}, "unknown option '--dry'"},
      {{"p.png", "-", "-o", "a"}, "unknown option '-'"},
      {{"a.png", "b.png", "--bogus"}, "calibrate takes one image"},
      {{"a.png", "--bogus", "b.png"}, "unknown option '--bogus'"},
      {{"a.png", "", "-o", "x"}, "calibrate takes one image"},
      {{"--robot", "t.csv", "--unwarp", "-o", "a"}, "--robot fits a table of pixel and robot"},
      {{"--robot", "t.csv", "--model", "cubic", "-o", "a"}, "--model is \"affine\""},
      {{"--model", "affine", "-o", "a"},
       "--model chooses the map for --robot, and there is no --robot"},
      {{"p.png", "--checkerboard", "9x6", "--square", "5", "--spacing", "2", "-o", "a"},
       "--checkerboard measures a board of squares;"},
      {{"--checkerboard", "9x6", "--square", "5", "-o", "a"},
       "--checkerboard needs the picture of the board: calibrate <image> --checkerboard 9x6 "
       "--square 5"},
      {{"p.png", "--checkerboard", "9x6", "-o", "a"}, "--checkerboard needs --square <mm>"},
      {{"p.png", "--square", "5", "-o", "a"},
       "--square is the side of a checkerboard's square, and there is no --checkerboard."},
      {{"p.png", "--spacing", "2", "--dot-diameter", "9", "--max-residual", "1", "-o", "a"},
       "--max-residual limits a --checkerboard or --robot fit."},
      {{"p.png", "--mm-per-px", "0.1", "-o", "a"}, "--mm-per-px imports a scale that was measured"},
      {{"-o", "a"}, "calibrate needs an image of a target, or --mm-per-px"},
      {{"p.png", "--spacing", "2", "-o", "a"}, dot_needs},
      {{"p.png", "--checkerboard", "9x1", "-o", "a"}, board_size + "9x1'"},
      {{"p.png", "--checkerboard", "9x6x2", "-o", "a"}, board_size + "9x6x2'"},
      {{"p.png", "--checkerboard", "-9x6", "-o", "a"}, board_size + "-9x6'"},
      {{"p.png", "--checkerboard", "9,6", "-o", "a"}, board_size + "9,6'"},
      {{"p.png", "--checkerboard", "x6", "-o", "a"}, board_size + "x6'"},
      {{"p.png", "--checkerboard", "+x6", "-o", "a"}, board_size + "+x6'"},
  };
  for (const Refusal& c : cases) {
    std::vector<std::string> words = c.words;
    // For `p.png -o` this puts `--json` right after `-o`, and the refusal must still be that
    // `--out` has no value.
    words.push_back("--json");  // never a value, never a document for a usage error
    const Result<int> refused = calibrate_command(words);
    SCOPED_TRACE(c.message);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::Usage);
    // `rfind` with position 0 can match just at the start, so this is a prefix test.
    EXPECT_EQ(refused.error().text().rfind(c.message, 0), 0u) << refused.error().text();
  }
  // From the outside: exit 64, the usage lines after a blank line, nothing on standard output.
  for (const Refusal& c : {cases[0], cases[3], cases[13]}) {
    std::vector<std::string> args{"calibrate"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    // With `--json` asked for, an empty standard output shows that a usage error writes no JSON
    // document either.
    args.push_back("--json");
    const auto run = run_program(args);
    EXPECT_EQ(run.exit_code, 64) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("error: " + c.message, 0), 0u) << run.err;
    EXPECT_NE(run.err.find(kUsageTail), std::string::npos) << run.err;
  }
}

TEST(CalibrateCommand, ReadsBoardSizesWithEitherXSpacesAndOnePlus) {
  using Size = std::pair<std::uint32_t, std::uint32_t>;
  // Columns come first, then rows. Blanks and tabs around either number are dropped, and one plus
  // sign before a number is allowed.
  for (const char* same : {"9x6", "9X6", " 9 x 6 ", "+9x+6", "\t9X 6"})
    EXPECT_EQ(read_board_size(same), (Size{9, 6})) << same;
  // Each number must be a whole number of at least 2, so `1x6` fails, and 99999999999 is too large
  // for 32 bits. Signs below zero, decimals and a third part are refused too.
  for (const char* bad :
       {"", "9", "1x6", "9x", "x", "9x6x", "9 6", "9x-6", "9.0x6", "99999999999x2"})
    EXPECT_EQ(read_board_size(bad), std::nullopt) << bad;
  // Options may stand before the picture; a later value replaces an earlier one.
  auto request = read_calibrate_request(
      {"--square", "4", "--json", "--checkerboard", "3x3", "p.png", "--square", "5", "--dry-run"});
  // Stops here on failure, because the lines below read the request without checking again.
  ASSERT_TRUE(request.ok()) << request.error().text();
  EXPECT_EQ(request->picture, "p.png");
  EXPECT_EQ(request->square, 5.0);
  EXPECT_TRUE(request->json && request->dry_run);
  EXPECT_EQ(request->checkerboard, (Size{3, 3}));
}

TEST(CalibrateCommand, ImportsAScaleAndRefusesOneThatCannotBeUsed) {
  TempFolder folder;
  const std::string out = (folder.path() / "cam.toml").string();
  auto run = run_program({"calibrate", "--mm-per-px", "0.25", "-o", out, "--note", "from CAD"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "mm_per_px\t0.250000\nwrote\t" + out + "\n");
  auto loaded = load_calibration_file(out);
  ASSERT_TRUE(loaded.ok()) << loaded.error().text();
  // 0.25 has an exact binary form and must survive the file unchanged, so the comparison allows no
  // tolerance.
  EXPECT_EQ(loaded->mm_per_px, 0.25);
  EXPECT_EQ(loaded->method, Method::Imported);
  EXPECT_EQ(loaded->calibration_version, 1u);
  EXPECT_EQ(loaded->source.note, "from CAD");
  // An imported scale comes with no picture and no fit, so the file must not claim any of these,
  // not even a date of measuring.
  EXPECT_FALSE(loaded->fit || loaded->perspective || loaded->lens || loaded->source.image ||
               loaded->source.measured);

  // A dry run needs no `-o`. What an imported scale can't know is written as null and not left
  // out, so a reader of the JSON finds the same keys.
  run = run_program({"calibrate", "--dry-run", "--mm-per-px", "0.5", "--json"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out,
            "{\"grid\":null,\"lens\":null,\"limit_mm\":null,\"method\":\"imported\","
            "\"mm_per_px\":0.5,\"perspective\":false,\"points\":null,\"residual_mm\":null,"
            "\"wrote\":null}\n");

  // NaN belongs with the values that are not positive, since it fails any comparison with 0, while
  // infinity passes that test and needs its own message. The message repeats the value as typed.
  const std::pair<const char*, const char*> refused[] = {
      {"0", "--mm-per-px must be positive; got 0"},
      {"-0.5", "--mm-per-px must be positive; got -0.5"},
      {"NaN", "--mm-per-px must be positive; got NaN"},
      {"inf", "--mm-per-px must be a finite number above 0; got inf"},
  };
  for (const auto& [value, message] : refused) {
    // `out` exists already from the import above, so the check that nothing was written needs a
    // fresh name.
    run = run_program({"calibrate", "--mm-per-px", value, "-o", out + ".new"});
    // Exit 3 and not 64: the command line is well formed, but the value can't be used.
    EXPECT_EQ(run.exit_code, 3) << value;
    EXPECT_EQ(run.err, std::string("error: ") + message + "\n");
    EXPECT_FALSE(fs::exists(out + ".new"));
  }
}

// A board drawn by sampling each pixel 4 x 4 times through a map from picture pixels to board
// units (one unit a square, the board's outer edge at 0); light outside the board.
Frame draw_through(std::uint32_t width, std::uint32_t height, std::uint32_t columns,
                   std::uint32_t rows, const std::function<Point(Point)>& to_board) {
  constexpr int kSamples = 4;
  // One byte a pixel. The width is widened before the product so that it isn't computed in 32
  // bits.
  std::vector<std::uint8_t> pixels(std::size_t{width} * height);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      double sum = 0;
      for (int j = 0; j < kSamples; ++j)
        for (int i = 0; i < kSamples; ++i) {
          // Samples lie at the middle of each sixteenth of the pixel, at offsets 0.125, 0.375,
          // 0.625 and 0.875 along both axes.
          const Point b = to_board({x + (i + 0.5) / kSamples, y + (j + 0.5) / kSamples});
          double level = 220;
          // `columns` and `rows` count inner corners, so there is one more square each way: 9
          // corners need 10 squares. The check for negative values must come before the cast,
          // which rounds toward zero and would count -0.5 as square 0.
          if (b.x >= 0 && b.y >= 0 && b.x < columns + 1 && b.y < rows + 1)
            level = (static_cast<long>(b.x) + static_cast<long>(b.y)) % 2 == 0 ? 30 : 220;
          sum += level;
        }
      // A pixel half covered by a dark square gets (8 * 30 + 8 * 220) / 16 = 125, and this grey is
      // what lets a corner be placed more finely than a whole pixel.
      pixels[std::size_t{y} * width + x] =
          static_cast<std::uint8_t>(std::lround(sum / (kSamples * kSamples)));
    }
  return Frame::create(width, height, FrameFormat::Mono8, std::move(pixels)).value();
}

void save_png(const fs::path& path, const Frame& frame) {
  const std::vector<std::uint8_t> grey(frame.data().begin(), frame.data().end());
  // A failed ASSERT leaves just this helper, not the test that called it. The failure is still
  // recorded, but the test goes on with a path that may have no picture.
  ASSERT_TRUE(imaging::save_picture_file(path, grey, frame.width(), frame.height(),
                                         imaging::PixelLayout::Gray8)
                  .ok());
}

// `k1` bends the drawing; 0 leaves it straight, and a negative value gives the barrel shape that
// the bent board test expects to be named.
BoardScene board_scene(Transform board_to_pixel, double k1 = 0) {
  BoardScene scene;
  scene.board_to_pixel = board_to_pixel;
  scene.k1 = k1;
  scene.supersample = 4;  // enough to show the bend; a finer picture only costs time
  return scene;
}

nlohmann::json json_of(const std::string& out) {
  // With exceptions off, text that isn't JSON gives a discarded value. Callers that check
  // `is_object()` first then fail with the program's output instead of an exception.
  return nlohmann::json::parse(out, nullptr, false);
}

class CalibrateBoard : public ::testing::Test {
 protected:
  fs::path picture(const std::string& name, const Frame& frame) {
    const fs::path path = folder_.path() / name;
    save_png(path, frame);
    return path;
  }
  // GoogleTest builds a new fixture for each test, so no test sees another's pictures or
  // calibration files.
  TempFolder folder_;
};

TEST_F(CalibrateBoard, SquareOnBoardGivesItsScaleChecksAndFile) {
  test::ExactBoard scene;
  // 40 pixels a square with no turn. With squares of 5 mm, the true scale is 5 / 40 = 0.125 mm per
  // pixel.
  scene.board_to_pixel = similarity(40, 0, 120, 90);
  const std::string board = picture("board.png", test::draw_exact_board(scene)).string();
  // Neither `new` nor `deeper` exists yet, so the command has to create both folders before it can
  // write.
  const std::string out = (folder_.path() / "new" / "deeper" / "cam.toml").string();
  auto run = run_program({"calibrate", board, "--checkerboard", "9x6", "--square", "5", "-o", out,
                          "--note", "bench 2"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The order of the lines is checked too. `check_mm` appears once for each of the three lengths
  // measured across the board.
  EXPECT_EQ(test::report_names(run.out),
            (std::vector<std::string>{"mm_per_px", "residual_mm", "points", "worst_mm", "grid",
                                      "square_px", "radial_k1", "radial_px", "check_mm", "check_mm",
                                      "check_mm", "wrote"}));
  EXPECT_NE(run.out.find("points\t54\n"), std::string::npos);
  EXPECT_NE(run.out.find("grid\t9x6\n"), std::string::npos);
  // The diagonal between opposite outer corners: 8 steps across and 5 down, 5 * hypot(8, 5) =
  // 47.170 mm.
  EXPECT_NE(run.out.find("check_mm\t47.170\t"), std::string::npos);
  EXPECT_NE(run.out.find("wrote\t" + out + "\n"), std::string::npos);

  auto loaded = load_calibration_file(out);
  ASSERT_TRUE(loaded.ok()) << loaded.error().text();
  EXPECT_NEAR(loaded->mm_per_px, 0.125, 1e-5);
  // Version 1 goes with a file that has no perspective; the unwarped board below is saved as
  // version 2.
  EXPECT_EQ(loaded->calibration_version, 1u);
  EXPECT_EQ(loaded->method, Method::Checkerboard);
  EXPECT_FALSE(loaded->perspective);
  ASSERT_TRUE(loaded->fit && loaded->lens);
  EXPECT_EQ(loaded->fit->points, 54u);
  EXPECT_EQ(loaded->fit->spacing_mm, 5);
  EXPECT_EQ(loaded->lens->frame, (std::array<std::uint32_t, 2>{640, 480}));
  EXPECT_EQ(loaded->source.image, as_kept(board));
  EXPECT_EQ(loaded->source.measured, today_utc_date());
  EXPECT_EQ(loaded->source.note, "bench 2");

  run = run_program(
      {"calibrate", "--json", "--dry-run", "--checkerboard", "9x6", "--square", "5", board});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  nlohmann::json report = json_of(run.out);
  ASSERT_TRUE(report.is_object()) << run.out;
  EXPECT_TRUE(report["wrote"].is_null());
  // Without `--max-residual` the limit is the length of one pixel, here about 0.125 mm.
  EXPECT_NEAR(report["limit_mm"].get<double>(), report["mm_per_px"].get<double>(), 1e-15);
  EXPECT_TRUE(report["worst_mm"].is_number());
  EXPECT_EQ(report["grid"], "9x6");
  EXPECT_TRUE(report["square_px"].is_string());
  EXPECT_EQ(report["found"].size(), 54u);
  EXPECT_EQ(report["found"][0]["cell"].size(), 2u);
  EXPECT_EQ(report["image"]["width"], 640);
  EXPECT_EQ(report["image"]["png"].get<std::string>().rfind("data:image/png;base64,", 0), 0u);
  // Width, height and diagonal between the outermost inner corners. Nine corners in a row span 8
  // squares, which is 40 mm, and six span 5, which is 25 mm.
  const double nominal[] = {40, 25, 5 * std::hypot(8.0, 5.0)};
  ASSERT_EQ(report["checks"].size(), 3u);
  for (int i = 0; i < 3; ++i) {
    // The nominal length comes from the board's size alone and so must match almost exactly. The
    // measured one goes through the corners found and may be off by 0.002 mm, about a sixtieth of
    // a pixel.
    EXPECT_NEAR(report["checks"][i]["nominal_mm"].get<double>(), nominal[i], 1e-9);
    EXPECT_NEAR(report["checks"][i]["measured_mm"].get<double>(), nominal[i], 0.002);
  }
}

TEST_F(CalibrateBoard, TiltedBoardIsRefusedUntilUnwarpStraightensIt) {
  test::ExactBoard scene;
  scene.board_to_pixel = test::tilted_view(0.03, 0.015);
  const std::string board = picture("tilted.png", test::draw_exact_board(scene)).string();
  const std::string out = (folder_.path() / "cam.toml").string();
  auto run = run_program(
      {"calibrate", board, "--checkerboard", "9x6", "--square", "5", "-o", out, "--json"});
  // A misfit fails the run but, unlike a usage error, still gives a JSON document on standard
  // output, next to the message on the error stream.
  EXPECT_EQ(run.exit_code, 3) << run.out;
  EXPECT_NE(run.err.find("error: this board does not fit the model being saved"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(out));
  nlohmann::json failure = json_of(run.out);
  ASSERT_TRUE(failure.is_object()) << run.out;
  EXPECT_EQ(failure["misfit"]["cause"], "tilted");
  EXPECT_EQ(failure["misfit"]["unwarp"], false);
  EXPECT_TRUE(failure["misfit"]["lens"].is_null());
  EXPECT_EQ(failure["image"]["height"], 480);
  EXPECT_EQ(failure["error"].get<std::string>().rfind("this board does not fit", 0), 0u);

  // The same picture and output path with `--unwarp` added, so nothing but the perspective can
  // account for the success.
  run = run_program({"calibrate", board, "--checkerboard", "9x6", "--square", "5", "-o", out,
                     "--unwarp", "--json"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  nlohmann::json report = json_of(run.out);
  EXPECT_EQ(report["perspective"], true);
  EXPECT_EQ(report["wrote"], out);
  auto loaded = load_calibration_file(out);
  ASSERT_TRUE(loaded.ok()) << loaded.error().text();
  EXPECT_EQ(loaded->calibration_version, 2u);
  ASSERT_TRUE(loaded->perspective);
  EXPECT_EQ(loaded->perspective->columns, 9u);
  // The perspective puts the corners found on a square grid of 5 mm / mm_per_px pixels.
  Transform straighten;
  // The saved matrix maps picture pixels to straightened pixels, which is the direction needed for
  // the corners in the report.
  straighten.m = loaded->perspective->matrix;
  const double step = 5 / loaded->mm_per_px;
  const auto& found = report["found"];
  ASSERT_EQ(found.size(), 54u);
  double sum = 0;
  for (const auto& corner : found) {
    // Cell (0, 0) is the origin, and each column or row adds one step. If the scale were 0.125 mm
    // per pixel, a step would be 40 pixels and cell (2, 1) would belong at (80, 40).
    const Point p = transform_apply(straighten, {corner["x"], corner["y"]});
    const double c = corner["cell"][0], r = corner["cell"][1];
    sum += std::pow(p.x - c * step, 2) + std::pow(p.y - r * step, 2);
  }
  // Root mean square distance in straightened pixels over the 54 corners.
  EXPECT_LT(std::sqrt(sum / 54), 0.05);
}

TEST_F(CalibrateBoard, BentAndCreasedBoardsNameTheirCause) {
  const std::string bent =
      picture("bent.png",
              velmor::testing::draw_board(board_scene(similarity(44, 2, 100, 70), -0.08)))
          .string();
  // `--unwarp` already lets the fit absorb a tilt, so what is left over has to be blamed on the
  // lens. The tight limit of 0.02 mm makes the bend count as a misfit.
  auto run = run_program({"calibrate", bent, "--checkerboard", "9x6", "--square", "5", "--unwarp",
                          "--max-residual", "0.02", "--dry-run", "--json"});
  EXPECT_EQ(run.exit_code, 3);
  nlohmann::json failure = json_of(run.out);
  ASSERT_TRUE(failure.is_object()) << run.out;
  EXPECT_EQ(failure["misfit"]["cause"], "lens");
  EXPECT_LT(failure["misfit"]["lens"]["radial_k1"].get<double>(), 0);
  EXPECT_NE(failure["error"].get<std::string>().find("barrel"), std::string::npos);
  // The limit that would let this board pass lies a thousandth above the larger of the residual
  // and the limit given. A residual of 0.05 mm would give 0.05005.
  EXPECT_NEAR(failure["misfit"]["accepted_at_mm"].get<double>(),
              std::max(failure["misfit"]["rms_mm"].get<double>(), 0.02) * 1.001, 1e-12);

  // Two halves under different scales: a crease down the middle that no model explains.
  const Frame creased = draw_through(640, 480, 9, 6, [](Point p) {
    const double seam = 320;
    // The left part has 40 pixels a square and the right part 34. Both formulas give 5.25 squares
    // at the seam, so the drawing has no gap there and just its scale jumps, in the middle of a
    // square.
    const double x = p.x < seam ? (p.x - 110) / 40 : (seam - 110) / 40 + (p.x - seam) / 34;
    return Point{x, (p.y - 90) / 40};
  });
  // `--unwarp` is on so that tilt can't be the answer: neither a perspective nor a lens bend
  // produces a sudden change of scale.
  run = run_program({"calibrate", picture("creased.png", creased).string(), "--checkerboard", "9x6",
                     "--square", "5", "--unwarp", "--dry-run", "--json"});
  EXPECT_EQ(run.exit_code, 3) << run.err;
  failure = json_of(run.out);
  ASSERT_TRUE(failure.is_object()) << run.out << run.err;
  EXPECT_EQ(failure["misfit"]["cause"], "not_flat");
  EXPECT_EQ(failure["misfit"]["unwarp"], true);
}

TEST_F(CalibrateBoard, SmallestBoardHasNoLensAndPathsStayAsTyped) {
  // 2 x 2 inner corners means 3 x 3 squares, 120 pixels a side, which leaves a light margin within
  // the 240 x 200 picture.
  const std::string board =
      picture("small.png", test::draw_exact_board({240, 200, 2, 2, similarity(40, 0, 60, 50)}))
          .string();
  // Cuts at either kind of separator, so the path can be rebuilt with an extra `/./` on both
  // platforms.
  const std::string typed = board.substr(0, board.find_last_of("/\\")) + "/./small.png";
  auto run = run_program(
      {"calibrate", typed, "--checkerboard", "2x2", "--square", "5", "--dry-run", "--json"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  nlohmann::json report = json_of(run.out);
  // `lens` stays in the document as null, while the radial values are left out altogether.
  EXPECT_TRUE(report["lens"].is_null());
  EXPECT_FALSE(report.contains("radial_k1"));
  EXPECT_EQ(report["image"]["width"], 240);

  // Backslashes in the picture path are recorded as slashes; `wrote` shows the path as typed.
  // A backslash in a name: part of the name on Linux, a separator on Windows.
  const fs::path odd = folder_.path() / "a\\b.png";
  // Needed where the backslash is a separator: the copy then goes into folder `a`, which must
  // exist. Elsewhere the folder plays no part.
  fs::create_directories(folder_.path() / "a");
  fs::copy_file(board, odd);
  const std::string out = (folder_.path() / "x" / "cam.toml").string();
  run =
      run_program({"calibrate", odd.string(), "--checkerboard", "2x2", "--square", "5", "-o", out});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The leading newline makes sure that `wrote` starts a line of its own.
  EXPECT_NE(run.out.find("\nwrote\t" + out + "\n"), std::string::npos);
  auto loaded = load_calibration_file(out);
  ASSERT_TRUE(loaded.ok()) << loaded.error().text();
  EXPECT_EQ(loaded->source.image, as_kept(odd.string()));

  // A file in the way of the folder: nothing is printed, the failure is the system's message.
  const std::string blocked = (folder_.path() / "small.png" / "cam.toml").string();
  run = run_program({"calibrate", typed, "--checkerboard", "2x2", "--square", "5", "-o", blocked});
  EXPECT_EQ(run.exit_code, 3);
  // The board itself measures well, as the dry run above showed, so empty output means that the
  // results are held back until the file is written.
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("error: "), std::string::npos);

  // A folder, and a missing file, are no picture; no failure document without a picture.
  for (const std::string& not_picture :
       {folder_.path().string(), (folder_.path() / "none.png").string()}) {
    run = run_program({"calibrate", not_picture, "--checkerboard", "2x2", "--square", "5",
                       "--dry-run", "--json"});
    EXPECT_EQ(run.exit_code, 3) << not_picture;
    EXPECT_EQ(run.out, "") << not_picture;
  }
  // A residual limit of 0 is refused before the picture is looked at.
  run = run_program({"calibrate", "missing.png", "--checkerboard", "2x2", "--square", "5",
                     "--max-residual", "0", "--dry-run"});
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_EQ(run.err, "error: --max-residual is in millimetres and must be positive\n");
}

TEST(CalibrationReport, MeasuresThroughThePerspectiveUpToItsHorizon) {
  Calibration calibration;
  calibration.mm_per_px = 0.5;
  // A 3-4-5 triangle: the ends are 5 pixels apart, and at 0.5 mm per pixel that is 2.5 mm.
  const LengthCheck check{{0, 0}, {3, 4}, 2.5};
  EXPECT_DOUBLE_EQ(measure_check(calibration, check), 2.5);
  // A perspective whose horizon is the line x = 3: the far end maps to infinity.
  calibration.perspective = Perspective{{{{1, 0, 0}, {0, 1, 0}, {-1.0 / 3, 0, 1}}}, 2, 2, 0};
  // The result must be infinite, not an error or a large finite length that could pass for a
  // measurement.
  EXPECT_TRUE(std::isinf(measure_check(calibration, check)));
  // m22 other than 0 and 1 scales the whole matrix first.
  calibration.perspective->matrix = Matrix3{{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}};
  EXPECT_DOUBLE_EQ(measure_check(calibration, check), 2.5);
}

}  // namespace
}  // namespace velmor::cli
