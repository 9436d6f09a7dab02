// Whole frames through the string reader node: labels drawn from a font's own glyphs, read back
// through configure and run, and the thirteen ports checked.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "cli/run_program.hpp"
#include "imaging/picture_codec.hpp"
#include "node_test_support.hpp"
#include "nodes/node_params.hpp"
#include "nodes/string_reader/string_reader_node.hpp"
#include "string_reader_pictures.hpp"
#include "support/temp_folder.hpp"
#include "support/test_data.hpp"

namespace velmor::nodes::string_reader {
namespace {

// Draws labels from the block font's own glyphs, so that the expected text and pixel places are
// known beforehand, and reads them back through the string reader node. Typically `draw_label`
// makes the picture, `configure` turns settings text into node params, `run` hands the picture
// over as the `image` input, and small accessors take typed values off the ports for the checks.
// Configuring comes before running, and a test that needs its own clock sets it between the two.
// The last test goes another way: it writes a whole inspection to a temporary folder and judges
// the program's exit code and output.
const std::string& block_path() {
  static const std::string path = test::source_file("examples/assets/fonts/block.toml").string();
  return path;
}

// Loaded on the first call and kept for the whole test program. The node is given the same path as
// its `font.file`, so the glyphs that draw a label and the glyphs that read it come from one file.
const Font& block() {
  static const Font font = load_font(block_path()).value();
  return font;
}

// How a test label is printed.
struct Print {
  // Picture pixels to one font cell. The default matches the `scale.nominal = 3.0` that
  // `configure` writes, so a label printed at another scale is off nominal for the node.
  int scale = 3;
  // The ink of a block letter such as A is five cells wide, so an advance of 6 leaves one blank
  // cell, three pixels at scale 3, before the next character.
  int advance = 6;  // font cells from one character's left to the next
  std::uint8_t ink = 30;
  std::uint8_t paper = 220;
  // Gaussian sigma in pixels, applied to the drawn picture; 0 leaves the edges sharp.
  double blur = 0;
  // Standard deviation in grey levels of the grain added after the blur; 0 adds none.
  double noise = 0;
  // Only read when `noise` is above 0. The same seed gives the same grain, which keeps a noisy
  // label repeatable.
  unsigned seed = 1;
};

// Draws `lines` of text from the block font, the first line's first cell at (x, y); a space
// leaves one advance empty.
cv::Mat draw_label(int width, int height, const std::vector<std::u32string>& lines, int x, int y,
                   const Print& print = {}) {
  // Starting from plain paper means that a character without a glyph, a space among them, simply
  // stays blank while `left` still moves on.
  cv::Mat picture(height, width, CV_8UC1, cv::Scalar(print.paper));
  const int s = print.scale;
  for (std::size_t l = 0; l < lines.size(); ++l) {
    int left = x;
    // A line's pitch is the cell height plus three blank rows, all times the scale, so the ink of
    // two lines cannot touch.
    const int top = y + static_cast<int>(l) * static_cast<int>(block().cell_rows + 3) * s;
    for (const char32_t c : lines[l]) {
      for (const Glyph& glyph : block().glyphs) {
        if (glyph.character != c) continue;
        // The ink is stored row by row, `ink_width` values to a row. `ink_top` moves it down
        // inside the cell, so a low mark such as a hyphen keeps its height on the line, while the
        // first ink column always sits at `left`, however narrow the glyph is.
        for (std::size_t r = 0; r < glyph.ink_height; ++r) {
          for (std::size_t col = 0; col < glyph.ink_width; ++col) {
            // Cells under half ink stay paper, so the label has two grey levels until blur or
            // noise is added.
            if (glyph.ink[r * glyph.ink_width + col] < 0.5) continue;
            cv::rectangle(picture,
                          cv::Rect(left + static_cast<int>(col) * s,
                                   top + static_cast<int>(r + glyph.ink_top) * s, s, s),
                          cv::Scalar(print.ink), cv::FILLED);
          }
        }
      }
      // At the default print, a line begun at x = 10 has its characters at 10, 28, 46 and so on,
      // 18 pixels apart. The pixel positions expected in the tests are worked out from this step.
      left += print.advance * s;
    }
  }
  // The guard is needed because OpenCV derives the kernel size from sigma when the size is (0, 0),
  // and it refuses a sigma of 0. Blurring comes before the noise; the other way round would smooth
  // the grain away.
  if (print.blur > 0) cv::GaussianBlur(picture, picture, cv::Size(0, 0), print.blur);
  if (print.noise > 0) {
    cv::Mat noise(picture.size(), CV_32FC1);
    // `cv::theRNG()` is shared state, and `cv::randn` draws from it. Setting the state just before
    // the draw makes the grain independent of whatever ran earlier.
    cv::theRNG().state = print.seed;
    cv::randn(noise, 0, print.noise);
    cv::Mat grey;
    // The sum is made in floating point because the grain is signed. The conversion back rounds
    // and clamps to 0..255, so bright paper cannot wrap round to black.
    picture.convertTo(grey, CV_32FC1);
    grey += noise;
    grey.convertTo(picture, CV_8UC1);
  }
  return picture;
}

// Takes a whole picture, not a view into one: `frame_of` copies everything from `datastart` to
// `dataend`, which for a view spans the parent's buffer and would not fit the view's own width and
// height. As the pixels are copied, the picture may be changed afterwards.
Value image_of(const cv::Mat& picture) {
  return Value(Image{frame_of(picture), Transform{}, std::nullopt, std::nullopt});
}

// A clock that stands still for its first `still` readings and then jumps an hour on.
ReadClock jumping_clock(int still, int* readings) {
  // The count lives with the caller, so a test can check how often the clock was read; it has to
  // outlive the runs that use the clock. With `still` = 2, readings 0 and 1 give the epoch and
  // reading 2 gives one hour later, far beyond a budget of 10 ms.
  return [still, readings] {
    const int n = (*readings)++;
    return std::chrono::steady_clock::time_point{} + std::chrono::hours(n >= still ? 1 : 0);
  };
}

// GoogleTest builds a new fixture object for each test, so settings and clocks do not leak from
// one test into the next.
class StringReaderRead : public ::testing::Test {
 protected:
  // Configures the node with the block font, a region of the whole picture and `rest`, every
  // string model expecting print three pixels to a font cell.
  void configure(const cv::Mat& picture, std::string_view rest) {
    // `rest` follows the top-level keys, so node-wide settings such as `read.timeout_ms` must
    // stand in it before the first `[[string]]`; in TOML a key after that header belongs to the
    // string model.
    std::string text =
        "image = 'cam.image'\nfont.file = '" + block_path() + "'\nregion = { kind = 'rect', " +
        "center = [" + std::to_string(picture.cols / 2.0) + ", " +
        std::to_string(picture.rows / 2.0) + "], size = [" + std::to_string(picture.cols) + ", " +
        std::to_string(picture.rows) + "] }\n" + std::string(rest);
    // The header with its newline is 11 characters long, so the nominal scale becomes the first
    // key of each model. The inserted text holds no header, and searching from `at + 1` therefore
    // finds the next model. A model in `rest` must not set `scale.nominal` itself, since TOML
    // refuses a key given twice.
    for (std::size_t at = text.find("[[string]]\n"); at != std::string::npos;
         at = text.find("[[string]]\n", at + 1)) {
      text.insert(at + 11, "scale.nominal = 3.0\n");
    }
    const Result<NodePorts> ports = node_.configure(params(text));
    // A fatal assertion here ends only this helper, not the test that called it.
    ASSERT_TRUE(ports.ok()) << ports.error().text();
  }

  // The fixture is passed on as the input `region.relative_to`, and only when given; it belongs
  // with settings whose region names a `relative_to`.
  AnswerReader run(const cv::Mat& picture, std::optional<Fixture> fixture = std::nullopt) {
    NodeInputs inputs;
    inputs.values.push_back({"image", image_of(picture)});
    if (fixture) inputs.values.push_back({"region.relative_to", Value(*fixture)});
    Result<NodeAnswer> answer = node_.run(inputs);
    EXPECT_TRUE(answer.ok()) << answer.error().text();
    // A failed run is recorded by the check above and then read as an empty answer, so the helper
    // can still return.
    return AnswerReader{answer.value_or(NodeAnswer{})};
  }

  // Some tests configure this one node several times, which also shows that new settings replace
  // the earlier ones.
  StringReaderNode node_;
};

std::string status_of(const AnswerReader& a) {
  const auto* s = value_get_if<DomainStatus>(&a.out("read_status").variant());
  return s == nullptr ? "<none>" : s->enum_name + "." + s->value;
}

// `std::get` throws when the port holds another type, and GoogleTest reports that as a failure of
// the running test.
Verdict verdict_of(const AnswerReader& a) {
  return std::get<Verdict>(a.out("verdict").variant());
}

// Gives a reference, not a copy, so the reader must stay alive while the array is in use: keep it
// in a variable or finish within one expression.
const Array& strings_of(const AnswerReader& a) {
  return std::get<Array>(a.out("strings").variant());
}

// A value that is not a string comes back as its display form in angle brackets, so it cannot pass
// for the text a test expects and the failure message shows what was there.
std::string text_of(const Value& v) {
  const auto* s = std::get_if<std::string>(&v.variant());
  return s == nullptr ? "<" + value_display(v) + ">" : *s;
}

// Keeps the order of the `strings` port, so comparing the result with a list also checks the order
// in which the strings were answered.
std::vector<std::string> texts(const AnswerReader& a) {
  std::vector<std::string> out;
  for (const Value& s : strings_of(a).items) out.push_back(text_of(value_member(s, "text")));
  return out;
}

// Returns the array by value, so the caller may keep it without keeping the record.
Array array_member(const Value& record, std::string_view name) {
  return std::get<Array>(value_member(record, name).variant());
}

double number_of(const Value& v) {
  return std::get<Scalar>(v.variant()).value;
}

TEST_F(StringReaderRead, AGoodLabelAnswersEveryPort) {
  const cv::Mat picture = draw_label(140, 40, {U"AB-12"}, 10, 8);
  // The pattern fits the label as printed, so no character has to be overruled and `corrected`
  // stays 0.
  configure(picture, "[[string]]\nname = 'lot'\npattern = '^[A-Z]{2}-[0-9]{2}$'\n");
  const AnswerReader a = run(picture);
  EXPECT_EQ(status_of(a), "read_status.ok");
  EXPECT_EQ(verdict_of(a), Verdict::pass);
  EXPECT_EQ(a.out("found"), Value(true));
  EXPECT_EQ(a.out("count"), count_value(1));
  EXPECT_EQ(a.out("text"), Value(std::string("AB-12")));
  EXPECT_EQ(a.out("corrected"), count_value(0));
  EXPECT_EQ(a.out("unexplained"), count_value(0));
  EXPECT_GT(a.number("score"), 90);
  EXPECT_NEAR(a.number("scale"), 3, 0.2);
  // The first character's ink box: columns 10..24, rows 8..28 of the picture.
  const Point at = a.point("position");
  // Ink of five by seven cells at scale 3 is 15 by 21 pixels. From (10, 8) it ends at (25, 29),
  // which puts the centre at (17.5, 18.5).
  EXPECT_NEAR(at.x, 17.5, 0.01);
  EXPECT_NEAR(at.y, 18.5, 0.01);
  const Fixture f = std::get<Fixture>(a.out("fixture").variant());
  // With an unturned region the fixture is the first character's position with angle 0.
  EXPECT_EQ(f, (Fixture{at.x, at.y, 0, false, {}}));

  ASSERT_EQ(strings_of(a).items.size(), 1u);
  const Value& s = strings_of(a).items[0];
  EXPECT_EQ(value_member(s, "name"), Value(std::string("lot")));
  const Array chars = array_member(s, "chars");
  ASSERT_EQ(chars.items.size(), 5u);
  EXPECT_EQ(value_member(chars.items[2], "text"), Value(std::string("-")));
  const double sim = number_of(value_member(chars.items[0], "similarity"));
  const double hom = number_of(value_member(chars.items[0], "homogeneity"));
  // A character's score is the plain mean of its similarity and its homogeneity.
  EXPECT_DOUBLE_EQ(number_of(value_member(chars.items[0], "score")), (sim + hom) / 2);
  const Region outline = value_get<Region>(value_member(s, "outline").variant());
  ASSERT_EQ(outline.shapes.size(), 1u);
  const Rect box = std::get<Rect>(outline.shapes[0].second);
  // The fifth character begins at 10 + 4 * 18 = 82 and its ink ends at 97, so the outline runs
  // from 10 to 97 and is 87 pixels wide: five advances less the one blank cell at the end.
  EXPECT_NEAR(box.width, 5 * 6 * 3 - 3, 0.01);  // five characters, the last one's ink ending it
  EXPECT_NEAR(box.height, 21, 0.01);
  EXPECT_EQ(array_member(s, "corrections").items.size(), 0u);
  EXPECT_EQ(a.out("region"), Value(value_get<Region>(a.out("region").variant())));
}

TEST_F(StringReaderRead, TheBudgetIsTestedBeforeEveryPass) {
  const cv::Mat picture = draw_label(140, 40, {U"AB12"}, 10, 8);
  const std::string two_models = "[[string]]\nname = 'first'\n[[string]]\nname = 'second'\n";
  {
    // Start, the first model's pass, then the clock jumps before the second model's pass.
    int readings = 0;
    configure(picture, "read.timeout_ms = 10\n" + two_models);
    node_.set_clock(jumping_clock(2, &readings));
    const AnswerReader a = run(picture);
    EXPECT_EQ(status_of(a), "read_status.timeout");
    EXPECT_EQ(verdict_of(a), Verdict::warn);
    EXPECT_EQ(a.out("found"), Value(true));
    EXPECT_EQ(texts(a), std::vector<std::string>{"AB12"});
    // Three readings: the start, the test before the first model's pass, and the test before the
    // second's, which sees the jump. The first string is kept, hence a warning and not a failure.
    EXPECT_EQ(readings, 3);
  }
  {
    // No time at all: the first pass never starts, on the real clock.
    configure(picture, "read.timeout_ms = 0\n" + two_models);
    // The real clock takes the place of the jumping one, which counts into a variable of the block
    // that has just closed.
    node_.set_clock(steady_read_clock());
    const AnswerReader a = run(picture);
    EXPECT_EQ(status_of(a), "read_status.timeout");
    EXPECT_EQ(verdict_of(a), Verdict::fail);
    EXPECT_EQ(a.out("count"), count_value(0));
    EXPECT_EQ(a.detail("text"),
              "no string was read, so there is no text: the read budget ran out before a string "
              "was read");
  }
  {
    // The longest budget a setting can hold, far past the clock's range, is no limit, never a
    // wrapped one that runs out at once.
    int readings = 0;
    configure(picture, "read.timeout_ms = 9223372036854775807\n" + two_models);
    // The clock jumps at the first test after the start. A deadline wrapped into the past would
    // end the run there; both models must still read the label.
    node_.set_clock(jumping_clock(1, &readings));
    const AnswerReader a = run(picture);
    EXPECT_EQ(status_of(a), "read_status.ok");
    EXPECT_EQ(texts(a), (std::vector<std::string>{"AB12", "AB12"}));
  }
}

TEST_F(StringReaderRead, NothingReadFillsEveryAbsentPortWithTheReason) {
  const cv::Mat blank(40, 100, CV_8UC1, cv::Scalar(200));
  configure(blank, "[[string]]\nname = 'lot'\n");
  // No `read.min_contrast` is configured, so the 20 in the expected reason is the node's default.
  // Blank paper spans 0 levels and stays below it.
  const AnswerReader a = run(blank);
  EXPECT_EQ(status_of(a), "read_status.low_contrast");
  EXPECT_EQ(verdict_of(a), Verdict::fail);
  EXPECT_EQ(a.out("found"), Value(false));
  EXPECT_EQ(a.out("count"), count_value(0));
  EXPECT_TRUE(strings_of(a).items.empty());
  const std::string why =
      "the region spans 0 grey levels and `read.min_contrast` is 20, so there is no print to tell "
      "from the paper";
  // The reason is the same for all these ports; only the noun changes. The `region` port is not
  // among them: it is filled even when nothing was read.
  for (const auto& [port, noun] : std::vector<std::pair<std::string, std::string>>{
           {"text", "text"},
           {"score", "score"},
           {"scale", "scale"},
           {"unexplained", "count of unread characters"},
           {"corrected", "correction count"},
           {"position", "position"},
           {"fixture", "fixture"}}) {
    EXPECT_EQ(a.detail(port), "no string was read, so there is no " + noun + ": " + why) << port;
    EXPECT_EQ(std::get<Absence>(a.out(port).variant()).reason, AbsentReason::none);
  }
  EXPECT_TRUE(value_holds<Region>(a.out("region").variant()));

  // Specks only: marks too small to be characters.
  cv::Mat specks = blank.clone();
  cv::rectangle(specks, cv::Rect(20, 20, 1, 1), cv::Scalar(0), cv::FILLED);
  const AnswerReader b = run(specks);
  EXPECT_EQ(status_of(b), "read_status.not_found");
  EXPECT_EQ(b.detail("text"),
            "no string was read, so there is no text: nothing in the region is the size and shape "
            "of a character");
}

TEST_F(StringReaderRead, TheFirstModelNamesTheFirstString) {
  // The first model's pattern overrules the 8 into a B, which scores lower than the second
  // model's plain reading of the same print.
  const cv::Mat picture = draw_label(100, 40, {U"A8"}, 10, 8);
  // With the three score limits at 0, the forced B is not refused for matching the printed 8
  // badly. The plain model has no pattern and keeps the 8.
  configure(picture,
            "[[string]]\nname = 'corrected'\npattern = '^AB$'\n"
            "score = { acceptance = 0.0, similarity = 0.0, homogeneity = 0.0 }\n"
            "[[string]]\nname = 'plain'\n");
  const AnswerReader a = run(picture);
  ASSERT_EQ(texts(a), (std::vector<std::string>{"AB", "A8"}));
  // The single-value ports speak for the first string in the list, here the first model's, even
  // though the second one scores higher.
  EXPECT_EQ(a.out("text"), Value(std::string("AB")));
  const double second = number_of(value_member(strings_of(a).items[1], "score"));
  EXPECT_LT(a.number("score"), second);
  EXPECT_EQ(a.out("corrected"), count_value(1));
  const Array corrections = array_member(strings_of(a).items[0], "corrections");
  ASSERT_EQ(corrections.items.size(), 1u);
  // `at` counts characters from 0, so the 8, second in the label, is at 1.
  EXPECT_EQ(corrections.items[0], Value(Record{{{"at", Value(std::int64_t{1})},
                                                {"read", Value(std::string("8"))},
                                                {"corrected_to", Value(std::string("B"))}}}));
}

TEST_F(StringReaderRead, ARegionOnATurnedFixtureReadsInPicturePixels) {
  // The label is drawn upright about (100, 100) and turned 30 degrees counter-clockwise.
  cv::Mat upright = draw_label(200, 200, {U"XY-7"}, 64, 90);
  const cv::Mat turn = cv::getRotationMatrix2D(cv::Point2f(100, 100), 30, 1);
  cv::Mat picture;
  // The corners laid bare by the turn are filled with the paper's 220; OpenCV's default fill is
  // black and would put dark marks in the picture.
  cv::warpAffine(upright, picture, turn, upright.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                 cv::Scalar(220));
  // Configured directly because the helper always writes a region over the whole picture. This one
  // is centred on (0, 0) of the fixture, which `run` then places at (100, 100) turned by 30
  // degrees.
  const Result<NodePorts> ports =
      node_.configure(params("image = 'cam.image'\nfont.file = '" + block_path() +
                             "'\nregion = { kind = 'rect', center = [0, 0], size = [90, 36], "
                             "relative_to = 'locate.fixture' }\n[[string]]\nname = 'code'\n"
                             "scale.nominal = 3.0\n"));
  ASSERT_TRUE(ports.ok()) << ports.error().text();
  const AnswerReader a = run(picture, Fixture{100, 100, 30, false, {}});
  ASSERT_EQ(a.out("text"), Value(std::string("XY-7")));
  // The first character's centre, upright at (71.5, 100.5), carried by the turn.
  const double x = 71.5;
  const double y = 100.5;
  // The point is 28.5 to the left of and 0.5 below the centre of the turn, so it lands near (75.6,
  // 114.7). Reading the matrix used for the drawing keeps the expectation in step with the
  // picture.
  const Point expected{
      turn.at<double>(0, 0) * x + turn.at<double>(0, 1) * y + turn.at<double>(0, 2),
      turn.at<double>(1, 0) * x + turn.at<double>(1, 1) * y + turn.at<double>(1, 2)};
  const Point at = a.point("position");
  EXPECT_NEAR(at.x, expected.x, 1.5);
  EXPECT_NEAR(at.y, expected.y, 1.5);
  const Region region = value_get<Region>(a.out("region").variant());
  EXPECT_FALSE(transform_is_identity(region.pose));
  EXPECT_NEAR(std::get<Fixture>(a.out("fixture").variant()).angle, 30, 1e-9);
  for (const Value& s : strings_of(a).items) {
    EXPECT_NEAR(std::get<Fixture>(value_member(s, "fixture").variant()).angle, 30, 1e-9);
    // The outline stays in the region's frame and carries the region's pose, whereas `position` is
    // already in picture pixels.
    EXPECT_EQ(value_get<Region>(value_member(s, "outline").variant()).pose, region.pose);
  }
}

TEST_F(StringReaderRead, BlackOrWhiteReadsLightPrint) {
  const cv::Mat picture = draw_label(120, 40, {U"K9"}, 10, 8, Print{.ink = 230, .paper = 20});
  // Light print is 230 on 20. The case `black` has to find nothing, which shows that the setting
  // really limits which print is read.
  for (const auto& [foreground, read] : std::vector<std::pair<std::string, bool>>{
           {"black", false}, {"white", true}, {"black_or_white", true}}) {
    configure(picture, "[[string]]\nname = 'k'\nforeground = '" + foreground + "'\n");
    const AnswerReader a = run(picture);
    EXPECT_EQ(a.out("found"), Value(read)) << foreground;
    if (read) {
      EXPECT_EQ(a.out("text"), Value(std::string("K9"))) << foreground;
    }
  }
}

TEST_F(StringReaderRead, CertaintySkipsTheLightPass) {
  const cv::Mat picture = draw_label(120, 40, {U"K9"}, 10, 8, Print{.blur = 0.8});
  // This first run looks for dark print only and learns the score of the blurred label. The loop
  // then places `certainty` against that score.
  configure(picture, "[[string]]\nname = 'k'\nscore.acceptance = 10.0\n");
  const double score = run(picture).number("score");
  // Leaves room for the second case: `score + 0.05` must still be a certainty below 100.
  ASSERT_LT(score, 99.9);
  // Readings of a standing clock: the start, then one before each pass.
  for (const auto& [certainty, readings] :
       std::vector<std::pair<double, int>>{{score, 2}, {score + 0.05, 3}}) {
    // At a certainty equal to the score the dark pass settles it, giving two readings. At 0.05
    // more the dark reading falls short, the light pass is tried as well, and a third reading is
    // made.
    configure(picture,
              "read.timeout_ms = 1000\n[[string]]\nname = 'k'\nforeground = 'black_or_white'\n"
              "score = { acceptance = 10.0, certainty = " +
                  std::to_string(certainty) + " }\n");
    int count = 0;
    node_.set_clock([&count] {
      ++count;
      return std::chrono::steady_clock::time_point{};
    });
    const AnswerReader a = run(picture);
    EXPECT_EQ(a.out("text"), Value(std::string("K9")));
    EXPECT_EQ(count, readings) << certainty;
  }
}

TEST_F(StringReaderRead, TheBestStringsOfAPassStayAndTheRestAreUnexplained) {
  // Three words of one line; the blurred first one scores lowest.
  cv::Mat picture = draw_label(220, 40, {U"AB CD EF"}, 10, 8);
  // A view sharing the picture's pixels, so the blur below changes the picture itself. The second
  // word begins at x = 64, and the 50 columns therefore hold AB alone, whose ink ends at 43.
  cv::Mat first = picture(cv::Rect(0, 0, 50, 40));
  cv::GaussianBlur(first, first, cv::Size(0, 0), 1.2);
  configure(picture, "[[string]]\nname = 'w'\ncount = 2\nscore.acceptance = 10.0\n");
  const AnswerReader a = run(picture);
  ASSERT_EQ(texts(a), (std::vector<std::string>{"CD", "EF"}));
  // The dropped word's two characters, A and B, are the ones left over.
  EXPECT_EQ(a.out("unexplained"), count_value(2));
  EXPECT_EQ(number_of(value_member(strings_of(a).items[0], "score")),
            number_of(value_member(strings_of(a).items[1], "score")));
}

TEST_F(StringReaderRead, WideGapsCutRunsAndLinesReadTopFirst) {
  const cv::Mat words = draw_label(160, 40, {U"AB CD"}, 10, 8);
  // The models ask for up to three strings where two are expected, so a cut too many would show up
  // in the list. Between B and C lie 21 blank pixels, against 3 between neighbours in a word.
  configure(words, "[[string]]\nname = 'w'\ncount = 3\n");
  EXPECT_EQ(texts(run(words)), (std::vector<std::string>{"AB", "CD"}));
  configure(words, "[[string]]\nname = 'w'\ncount = 3\nmax_consecutive_spaces = 1\n");
  const AnswerReader joined = run(words);
  ASSERT_EQ(texts(joined), (std::vector<std::string>{"AB CD"}));
  const Array chars = array_member(strings_of(joined).items[0], "chars");
  // The joined gap is a character of its own in `chars`, which makes five with the four printed
  // ones.
  ASSERT_EQ(chars.items.size(), 5u);
  EXPECT_EQ(value_member(chars.items[2], "text"), Value(std::string(" ")));

  const cv::Mat lines = draw_label(100, 80, {U"12", U"AB"}, 10, 8);
  configure(lines, "[[string]]\nname = 'w'\ncount = 3\n");
  EXPECT_EQ(texts(run(lines)), (std::vector<std::string>{"12", "AB"}));
}

TEST_F(StringReaderRead, TheHeaviestRefusalIsTheReason) {
  // In the first label five letters outweigh three digits. In the second both runs have five
  // characters, and the tie goes to the one on the left.
  for (const auto& [label, why] : std::vector<std::pair<std::u32string, std::string>>{
           {U"123 ABCDE", "ABCDE"}, {U"12345 ABCDE", "12345"}}) {
    const cv::Mat picture = draw_label(260, 40, {label}, 10, 8);
    // The size limit admits runs of five, so they reach the pattern, which takes four letters at
    // most; the reason given is then the pattern and not the length.
    configure(picture, "[[string]]\nname = 'w'\npattern = '^[A-Z]{1,4}$'\nsize = [1, 5]\n");
    const AnswerReader a = run(picture);
    EXPECT_EQ(status_of(a), "read_status.no_string_matched");
    EXPECT_EQ(a.detail("text"),
              "no string was read, so there is no text: the characters read as \"" + why +
                  "\", and no reading of them satisfies the pattern "
                  "`^[A-Z]{1,4}$`");
  }
}

// A label of `text` printed at a real scale: drawn at eight pixels to a cell and shrunk with
// area averaging, so its edges are grey as a camera sees them.
cv::Mat scaled_label(const std::u32string& text, double scale, std::uint8_t paper) {
  // At eight pixels to a cell one advance is 48 pixels and the ink 56 high. The margins are 48 at
  // the left and 32 above and below; twelve characters make a picture of 672 by 120, which becomes
  // 252 by 45 at scale 3.
  const cv::Mat sharp = draw_label(static_cast<int>(text.size()) * 48 + 96, 7 * 8 + 64, {text}, 48,
                                   32, Print{.scale = 8, .paper = paper});
  cv::Mat small;
  cv::resize(sharp, small, cv::Size(), scale / 8, scale / 8, cv::INTER_AREA);
  return small;
}

TEST_F(StringReaderRead, ReadsVariedLabelsOnATurnedFixture) {
  // A fixed seed repeats the same labels, but all values come from one stream: adding, removing or
  // reordering a draw changes every later label. The distribution's exact values may also differ
  // between standard libraries.
  std::mt19937 random(47);
  std::uniform_real_distribution<double> unit(0, 1);
  const std::u32string alphabet = U"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-./:";
  int exact = 0;
  int misread = 0;
  constexpr int kLabels = 40;
  for (int n = 0; n < kLabels; ++n) {
    std::u32string text;
    for (int k = 0; k < 12; ++k) {
      // The index stays under 36, so only digits and capitals are used, as the pattern demands.
      // The remainder also catches a draw that rounds up to the top of its range.
      text.push_back(alphabet[static_cast<std::size_t>(unit(random) * 36) % 36]);
    }
    // Runs from 2.4 to 3.75 pixels to a cell, that is 0.8 to 1.25 times the nominal scale.
    const double scale = 3 * (0.8 + 0.45 * unit(random));
    const double angle = -30 + 60 * unit(random);
    const double blur = 0.8 * unit(random);
    const double noise = 6 * unit(random);
    const cv::Mat label = scaled_label(text, scale, 220);
    cv::Mat picture(260, 260, CV_8UC1, cv::Scalar(220));
    const cv::Point2f centre(130, 130);
    cv::Mat turn =
        cv::getRotationMatrix2D(cv::Point2f(label.cols / 2.0F, label.rows / 2.0F), angle, 1);
    // The matrix turns the label about its own centre; the shift then moves that centre to (130,
    // 130), where the fixture is put. For a label of 252 by 45 it adds 4 across and 107.5 down.
    turn.at<double>(0, 2) += centre.x - label.cols / 2.0;
    turn.at<double>(1, 2) += centre.y - label.rows / 2.0;
    cv::warpAffine(label, picture, turn, picture.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                   cv::Scalar(220));
    if (blur > 0.05) cv::GaussianBlur(picture, picture, cv::Size(0, 0), blur);
    cv::Mat grain(picture.size(), CV_32FC1);
    // Counting from 1 keeps the state off 0, a value from which OpenCV's generator never moves.
    cv::theRNG().state = static_cast<std::uint64_t>(n + 1);
    cv::randn(grain, 0, noise);
    cv::Mat grey;
    picture.convertTo(grey, CV_32FC1);
    grey += grain;
    grey.convertTo(picture, CV_8UC1);
    const Result<NodePorts> ports =
        node_.configure(params("image = 'cam.image'\nfont.file = '" + block_path() +
                               "'\nregion = { kind = 'rect', center = [0, 0], size = [" +
                               std::to_string(label.cols) + ", " + std::to_string(label.rows) +
                               "], relative_to = 'locate.fixture' }\n[[string]]\nname = 'serial'\n"
                               "pattern = '^[0-9A-Z]{12}$'\nscale.nominal = 3.0\n"));
    ASSERT_TRUE(ports.ok()) << ports.error().text();
    const AnswerReader a = run(picture, Fixture{centre.x, centre.y, angle, false, {}});
    if (a.out("text") == Value(utf8_encode(text))) {
      ++exact;
    } else if (status_of(a) == "read_status.ok") {
      // A block face's R and P differ by one stroke: a misread, which no status can tell.
      ++misread;
    } else {
      // A label that was not read is tolerated within the limits below, but it has to say why.
      EXPECT_FALSE(a.detail("text").empty()) << n;
    }
  }
  EXPECT_LE(misread, 1);
  // Forty labels times 95 / 100 is 38, so two may miss, and at most one of those may be a wrong
  // text under an ok status.
  EXPECT_GE(exact, kLabels * 95 / 100);
}

TEST(StringReaderInspection, ReadsALabelAndJudgesIt) {
  velmor::test::TempFolder folder{"string-reader-run"};
  const cv::Mat picture = draw_label(140, 40, {U"AB-12"}, 10, 8, Print{.blur = 0.6, .noise = 3});
  // The encoder is given `total()` bytes, which is right for one byte to a pixel in an unbroken
  // buffer. The 140 by 40 must match the drawing above and the region in the settings.
  const std::vector<std::uint8_t> png =
      imaging::encode_png({picture.data, picture.total()}, 140, 40, 1).value();
  folder.write("line/part.png", std::string(png.begin(), png.end()));
  folder.write("line/fonts/block.toml", read_file(block_path()));
  // Each call rewrites the settings and runs the program again; picture and font stay as they are,
  // so the pattern alone decides between the two outcomes.
  const auto inspection = [&](std::string_view pattern) {
    folder.write_pipeline(
        "format_version = 2\n\n[flow]\nstart = \"cam\"\n\n[[node]]\nid = \"cam\"\n"
        "type = \"camera_source\"\nnext = \"read\"\n"
        "params = { source = \"file\", directory = \".\", frame = \"part.png\" }\n\n"
        "[[node]]\nid = \"read\"\ntype = \"string_reader\"\nnext = \"result\"\n"
        "[node.params]\nimage = \"cam.image\"\nfont.file = \"fonts/block.toml\"\n"
        "region = { kind = \"rect\", center = [70, 20], size = [140, 40] }\n"
        "[[node.params.string]]\nname = \"lot\"\nscale = { nominal = 3.0 }\npattern = \"" +
            std::string(pattern) +
            "\"\n\n[[node]]\nid = \"result\"\ntype = \"verdict\"\n"
            "params = { checks = [\"read.verdict\"] }\n",
        "line");
    return test::run_program({"run", (folder / "line").string()});
  };
  const test::ProgramOutput read = inspection("^[A-Z]{2}-[0-9]{2}$");
  EXPECT_EQ(read.exit_code, 0) << read.out << read.err;
  EXPECT_NE(read.out.find("text = AB-12"), std::string::npos) << read.out;
  EXPECT_NE(read.out.find("read_status = ok"), std::string::npos) << read.out;
  const test::ProgramOutput refused = inspection("^[0-9]{5}$");
  // The program ran properly but the verdict failed, which is exit code 1.
  EXPECT_EQ(refused.exit_code, 1) << refused.out << refused.err;
  EXPECT_NE(refused.out.find("no_string_matched"), std::string::npos) << refused.out;
}

}  // namespace
}  // namespace velmor::nodes::string_reader
