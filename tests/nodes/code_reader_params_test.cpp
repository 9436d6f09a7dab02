/*
 * Checks how the code reader's settings are read from TOML, and how a module grid laid over a
 * picture is sampled into ink and background. The settings tests pass short texts through one
 * reading helper and compare the values read, or the refusals with the key they point at. The
 * sampling tests draw or fill small grey pictures whose right answer is known beforehand, then ask
 * for it as a whole matrix, as a step by step walk, or at a single point. Drawing and sampling
 * have to agree on the direction of the turn and on where the centre lies, so a change to either
 * convention needs both sides changed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "nodes/code/code_reader_params.hpp"
#include "nodes/code/module_sampler.hpp"
#include "reader_cases.hpp"

namespace velmor::nodes::code_reader {
namespace {

// Hands back the Result unopened, so a caller can assert on success with the error's text at hand.
Result<Params> read(std::string_view text) {
  return Params::deserialize(params(text));
}

TEST(CodeReaderParams, RegionAloneHoldsEveryDefault) {
  // A missing `read` table and an empty one have to give the same defaults.
  for (const std::string_view text : {"region = 1", "region = 1\nread = {}"}) {
    SCOPED_TRACE(std::string(text));
    const Result<Params> p = read(text);
    ASSERT_TRUE(p.ok()) << p.error().text();
    EXPECT_EQ(p.value().region, toml::Value::integer(1));
    EXPECT_EQ(p.value().code.symbology.length, 1u);
    EXPECT_EQ(p.value().code.foreground, CodeForeground::black);
    EXPECT_EQ(p.value().read, (Read{ReadThreshold::global, 50.0, true}));
    EXPECT_FALSE(p.value().parse.gs1);
  }
}

TEST(CodeReaderParams, ReadsEveryFormAndLeavesRangesToTheNode) {
  // A struct can be written as an array that fills its fields in order: `read` gets threshold,
  // contrast and quiet zone check. A variant can be a bare word or a table with one key holding an
  // empty table or array. The contrast of 300 is accepted at this stage.
  const Result<Params> p = read(R"(
    region = { rect = [0, 0, 10, 10] }
    code = { symbology = ["data_matrix", { data_matrix = [] }], foreground = { white = {} } }
    read = [{ from_input = {} }, 300, false]
    parse = [true]
  )");
  ASSERT_TRUE(p.ok()) << p.error().text();
  EXPECT_EQ(p.value().code.symbology.length, 2u);
  EXPECT_EQ(p.value().code.foreground, CodeForeground::white);
  EXPECT_EQ(p.value().read, (Read{ReadThreshold::from_input, 300.0, false}));
  EXPECT_TRUE(p.value().parse.gs1);

  // An empty list stays empty and does not fall back to the default single entry. The integer 0 is
  // read as 0.0.
  const Result<Params> empty_list = read("region = 1\ncode.symbology = []\nread.min_contrast = 0");
  ASSERT_TRUE(empty_list.ok()) << empty_list.error().text();
  EXPECT_EQ(empty_list.value().code.symbology.length, 0u);
  EXPECT_EQ(empty_list.value().read.min_contrast, 0.0);
}

TEST(CodeReaderParams, RefusalsNameTheirKeys) {
  // Each row holds the settings, the refusal's words and the dotted key it points at. A bad value
  // is placed at its own key, such as `code.foreground`, but an unknown field at the table holding
  // it, such as `code`, or at the empty path for the top level.
  expect_refusals(
      [](const toml::Value& v) { return Params::deserialize(v); },
      {
          {"", "missing field `region`", ""},
          {"region = 1\nread = \"fast\"", "invalid type: string \"fast\", expected struct Read",
           "read"},
          {"region = 1\ncode.foreground = \"White\"",
           "unknown variant `White`, expected `black` or `white`", "code.foreground"},
          {"region = 1\ncode.symbology = \"data_matrix\"",
           "invalid type: string \"data_matrix\", expected a sequence", "code.symbology"},
          {"region = 1\ncode.symbology = [\"data_matrix\", \"qr\"]",
           "unknown variant `qr`, expected `data_matrix`", "code.symbology"},
          {"region = 1\ncode.colour = 1",
           "unknown field `colour`, expected `symbology` or "
           "`foreground`",
           "code"},
          {"region = 1\nread.presearch = true",
           "unknown field `presearch`, expected one of `threshold`, `min_contrast`, "
           "`check_quiet_zone`",
           "read"},
          {"region = 1\nread.threshold = \"local\"",
           "unknown variant `local`, expected `global` or `from_input`", "read.threshold"},
          {"region = 1\nread.min_contrast = \"high\"",
           "invalid type: string \"high\", expected f64", "read.min_contrast"},
          {"region = 1\nparse.gs = true", "unknown field `gs`, expected `gs1`", "parse"},
          {"region = 1\nmode = 1",
           "unknown field `mode`, expected one of `region`, `code`, `read`, `parse`", ""},
      });
  // An empty array is the positional form with nothing in it, and it fails at the first element
  // because `region` has no default.
  const Result<Params> empty = Params::deserialize(toml::Value::array({}));
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().root(), "invalid length 0, expected struct Params with 4 elements");
}

// --- Module sampling ----------------------------------------------------------------------------

constexpr std::uint8_t kInk = 20;
// The two shades lie on either side of the threshold 128 used with them: 20 reads as dark, 230 as
// light.
constexpr std::uint8_t kPaper = 230;

// Takes one byte for each pixel, row by row. If the frame is refused, the test is marked failed
// and an empty frame is returned, so the caller still runs on.
Frame grey_picture(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> bytes) {
  Result<Frame> frame = Frame::create(width, height, FrameFormat::Mono8, std::move(bytes));
  EXPECT_TRUE(frame.ok());
  return frame.value_or(Frame());
}

// The symbol drawn as the sampler places it: each pixel whose centre falls in a module takes that
// module's shade, every other pixel is paper.
Frame draw_symbol(const ModuleGrid& grid, const std::vector<std::uint8_t>& modules,
                  std::uint32_t side) {
  const double t = grid.turn * 0.017453292519943295;
  const double c = std::cos(t);
  const double s = std::sin(t);
  const double half = grid.modules * 0.5;
  std::vector<std::uint8_t> bytes(std::size_t{side} * side, kPaper);
  for (std::uint32_t py = 0; py < side; ++py) {
    for (std::uint32_t px = 0; px < side; ++px) {
      // The pixel's centre is turned back into the grid's own axes, counted in modules, and
      // shifted so that the grid's corner is 0. With no turn, pitch 7.5, 14 modules and centre
      // (101.3, 97.6), pixel (101, 97) is off by (0.2, -0.1) and falls in column 7, row 6.
      const double dx = px + 0.5 - grid.centre_x;
      const double dy = py + 0.5 - grid.centre_y;
      const double column = std::floor((c * dx - s * dy) / grid.pitch + half);
      const double row = std::floor((s * dx + c * dy) / grid.pitch + half);
      // The bounds are tested while the numbers are still doubles, because casting a negative
      // double to an unsigned type is undefined.
      if (column < 0 || row < 0 || column >= grid.modules || row >= grid.modules) continue;
      const auto at =
          static_cast<std::size_t>(row) * grid.modules + static_cast<std::size_t>(column);
      if (modules[at] != 0) bytes[std::size_t{py} * side + px] = kInk;
    }
  }
  return grey_picture(side, side, std::move(bytes));
}

TEST(ModuleSampler, ReadsBackADrawnSymbolAtAnyTurn) {
  // The fixed seed draws the same modules on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (const double turn : {0.0, 30.0, 90.0, -45.0}) {
    SCOPED_TRACE(turn);
    // The symbol is 14 * 7.5 = 105 pixels wide. Turned by 45 degrees it reaches about 74 pixels
    // from its centre, which still fits in the 200 pixel picture.
    const ModuleGrid grid{101.3, 97.6, 7.5, 14, turn};
    std::vector<std::uint8_t> modules(14 * 14);
    for (std::uint8_t& m : modules) m = static_cast<std::uint8_t>(random() & 1U);
    ModuleSampler sampler(grid, draw_symbol(grid, modules, 200), CodeForeground::black, 128.0);
    EXPECT_EQ(module_matrix(sampler), modules);
    // The lazy walk gives the same answers in the same order, then none.
    EXPECT_EQ(sampler.remaining(), 196u);
    std::vector<std::uint8_t> walked;
    while (const std::optional<bool> ink = sampler.next()) walked.push_back(*ink ? 1 : 0);
    EXPECT_EQ(walked, modules);
    EXPECT_EQ(sampler.remaining(), 0u);
    // The matrix is the same after the walk has run out, so it does not depend on the walk's
    // position.
    EXPECT_EQ(module_matrix(sampler), modules);
  }
}

TEST(ModuleSampler, TheTurnIsCounterClockwiseAsSeen) {
  // Turned by 90 degrees, column 1 of row 0 lies above the centre and row 1 of column 0 to its
  // right: with the picture dark only above the middle, modules (row 0, column 1) and (1, 1) are
  // ink.
  std::vector<std::uint8_t> bytes(100, kPaper);
  // The first 50 bytes are rows 0 to 4, the half above the centre at y = 5.
  for (std::size_t i = 0; i < 50; ++i) bytes[i] = kInk;
  ModuleSampler sampler({5.0, 5.0, 4.0, 2, 90.0}, grey_picture(10, 10, bytes),
                        CodeForeground::black, 128.0);
  EXPECT_EQ(module_matrix(sampler), (std::vector<std::uint8_t>{0, 1, 0, 1}));
}

TEST(ModuleSampler, PointsOffThePictureOrNotNumbersAreBackground) {
  // The picture is dark all over, so a background answer can come only from where the point lies.
  const Frame dark = grey_picture(4, 3, std::vector<std::uint8_t>(12, 0));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double x, y;
    bool ink;
  };
  // Columns cover 0 up to but not including 4, rows 0 up to but not including 3. The value -1e-300
  // matters because plain truncation would turn it into column 0.
  for (const Case c :
       {Case{4.0, 1.0, false}, Case{std::nextafter(4.0, 0.0), 1.0, true}, Case{3.0, 3.0, false},
        Case{0.0, 0.0, true}, Case{-1e-300, 1.0, false}, Case{nan, 1.0, false},
        Case{1.0, nan, false}, Case{inf, 1.0, false}, Case{-inf, 1.0, false}}) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
    EXPECT_EQ(ink_at_point(dark, CodeForeground::black, 128.0, c.x, c.y), c.ink);
  }
  // A pitch or a centre that is not a finite number places every module off the picture.
  for (const ModuleGrid grid :
       {ModuleGrid{2.0, 1.5, nan, 2, 0.0}, ModuleGrid{inf, 1.5, 1.0, 2, 0.0},
        ModuleGrid{2.0, 1.5, 1.0, 2, nan}}) {
    ModuleSampler sampler(grid, dark, CodeForeground::black, 128.0);
    EXPECT_EQ(module_matrix(sampler), std::vector<std::uint8_t>(4, 0));
    // next() must hold a false here; an empty optional, which means the walk is over, would not
    // compare equal.
    EXPECT_EQ(sampler.next(), false);
  }
  ModuleSampler none({2.0, 1.5, 1.0, 0, 0.0}, dark, CodeForeground::black, 128.0);
  EXPECT_TRUE(module_matrix(none).empty());
}

TEST(ModuleSampler, InkComparesTheGreyLevelWithTheThreshold) {
  struct Case {
    std::vector<std::uint8_t> pixel;
    CodeForeground foreground;
    double threshold;
    bool ink;
  };
  const auto black = CodeForeground::black;
  const auto white = CodeForeground::white;
  // Black ink is strictly below the threshold and white ink is at or above it, so a level equal to
  // the threshold is ink for white alone.
  for (const Case& c : std::vector<Case>{
           {{127}, black, 128.0, true},
           {{128}, black, 128.0, false},
           {{127}, white, 128.0, false},
           {{128}, white, 128.0, true},
           // Red is grey 76 and blue grey 29: the levels at which the answer turns show them.
           {{255, 0, 0}, black, 77.0, true},
           {{255, 0, 0}, black, 76.0, false},
           {{0, 0, 255}, white, 29.0, true},
           {{0, 0, 255}, white, 29.5, false},
       }) {
    SCOPED_TRACE(testing::Message() << int(c.pixel[0]) << " threshold " << c.threshold);
    // Three bytes make a colour pixel and one byte a grey one.
    const FrameFormat format = c.pixel.size() == 3 ? FrameFormat::Rgb8 : FrameFormat::Mono8;
    const Result<Frame> frame = Frame::create(1, 1, format, c.pixel);
    ASSERT_TRUE(frame.ok());
    EXPECT_EQ(ink_at_point(frame.value(), c.foreground, c.threshold, 0.5, 0.5), c.ink);
  }
}

}  // namespace
}  // namespace velmor::nodes::code_reader
