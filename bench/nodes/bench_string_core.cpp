// The string reader's core beside OpenCV: resampling a turned region (warpAffine), the ink
// components (connectedComponentsWithStats), cutting a label into marks, splitting a label whose
// characters an underline joins, and reading a run of 24 marks against a pattern.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <vector>

#include "geometry/region_geometry.hpp"
#include "nodes/string_reader/font.hpp"
#include "nodes/string_reader/region_grid.hpp"
#include "nodes/string_reader/run_matcher.hpp"
#include "nodes/string_reader/string_reader_node.hpp"
#include "nodes/string_reader/string_reading.hpp"
#include "nodes/string_reader_pictures.hpp"

namespace {

using namespace velmor;
using namespace velmor::nodes::string_reader;

// Loaded at the first call and shared from then on. The benchmarks reach it first through label()
// or label12() in their set-up, so reading the font file stays outside the timed loops.
const Font& block_font() {
  static const Font font = load_font(VELMOR_BENCH_BLOCK_FONT).value();
  return font;
}

// The midpoint of these two levels, (220 + 30) / 2 = 125, is the threshold
// BM_OpenCvConnectedComponents uses to separate ink from paper.
constexpr std::uint8_t kPaper = 220;
constexpr std::uint8_t kInk = 30;

// A glyph's ink drawn with its cell's top-left corner at (x, y), `scale` pixels to a cell.
void draw_glyph(cv::Mat& picture, const Glyph& glyph, int x, int y, int scale) {
  // The ink is stored row by row, ink_width values to a row, and covers only part of the cell's
  // height: ink_top moves it down to its place. Each value above 0.5 becomes a filled square of
  // scale x scale pixels, and the rest keep the paper's level.
  for (std::size_t r = 0; r < glyph.ink_height; ++r) {
    for (std::size_t c = 0; c < glyph.ink_width; ++c) {
      if (glyph.ink[r * glyph.ink_width + c] > 0.5) {
        cv::rectangle(picture,
                      cv::Rect(x + static_cast<int>(c) * scale,
                               y + static_cast<int>(r + glyph.ink_top) * scale, scale, scale),
                      cv::Scalar(kInk), cv::FILLED);
      }
    }
  }
}

// 24 characters of the block font at `scale`, optionally on an underline that joins them.
cv::Mat label(int scale, bool underline) {
  const Font& font = block_font();
  // The size is given as rows, then columns. At scale 4 it is 52 x 600: 7 cells of height and 24
  // steps of 6 cells, plus 24 pixels for the margins.
  cv::Mat picture(7 * scale + 24, 24 * 6 * scale + 24, CV_8UC1, cv::Scalar(kPaper));
  for (int k = 0; k < 24; ++k) {
    // Characters start 6 cells apart, so at scale 4 the first is at x = 12 and the last at 12 + 23
    // * 24 = 564. The loop takes glyphs 0 to 23, so the font must hold at least that many.
    draw_glyph(picture, font.glyphs[static_cast<std::size_t>(k) % 36], 12 + k * 6 * scale, 10,
               scale);
  }
  if (underline) {
    // The bar ends level with the bottom of a 7-cell character. At scale 4 it covers rows 36 and
    // 37, and it runs unbroken for 576 pixels, which turns separate characters into one piece of
    // ink. Below scale 2 the halved thickness is zero and nothing is drawn.
    cv::rectangle(picture, cv::Rect(12, 10 + 7 * scale - scale / 2, 24 * 6 * scale, scale / 2),
                  cv::Scalar(kInk), cv::FILLED);
  }
  return picture;
}

SampledRegion sampled(const cv::Mat& picture) {
  // sample_region returns a variant. std::get throws if it holds another alternative, so a
  // benchmark cannot go on without a grid.
  return std::get<SampledRegion>(sample_region(frame_of(picture), whole_picture(picture), 20));
}

cv::Mat noise_picture() {
  // 600 rows by 800 columns. The upper bound of randu is exclusive, so levels run from 0 to 255.
  cv::Mat noise(600, 800, CV_8UC1);
  cv::randu(noise, 0, 256);
  return noise;
}

// Turns by 30 degrees, then shifts by (200, 100). The corners of a 600 x 150 box at the origin
// land at about (200, 100), (720, 400), (645, 530) and (125, 230), all within the 800 x 600 noise
// picture.
Transform turned_pose() {
  const double a = 30 * std::numbers::pi / 180;
  Transform t;
  t.m = {{{std::cos(a), -std::sin(a), 200}, {std::sin(a), std::cos(a), 100}, {0, 0, 1}}};
  return t;
}

void BM_SampleRegionTurned(benchmark::State& state) {
  const Frame frame = frame_of(noise_picture());
  // Centred on (300, 75), the rectangle has a corner at its own origin, as the 600 x 150 output of
  // warpAffine has. With the same pose, both benchmarks therefore sample the same patch.
  Region region = region_from_shape(Rect{{300, 75}, 600, 150, 0});
  region.pose = turned_pose();
  for (auto _ : state) {
    benchmark::DoNotOptimize(sample_region(frame, region, 0));
  }
}
BENCHMARK(BM_SampleRegionTurned)->Unit(benchmark::kMicrosecond);

void BM_OpenCvWarpAffineTurned(benchmark::State& state) {
  const cv::Mat picture = noise_picture();
  const Transform pose = turned_pose();
  // The top two rows of the pose, which are all an affine warp needs. WARP_INVERSE_MAP makes
  // OpenCV take them as the map from output to source, the direction in which the pose is written;
  // without the flag it would invert them first.
  const cv::Mat m = (cv::Mat_<double>(2, 3) << pose.m[0][0], pose.m[0][1], pose.m[0][2],
                     pose.m[1][0], pose.m[1][1], pose.m[1][2]);
  // Declared outside the loop so that its buffer is allocated in the first pass and reused
  // afterwards.
  cv::Mat out;
  for (auto _ : state) {
    cv::warpAffine(picture, out, m, cv::Size(600, 150), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_REPLICATE);
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_OpenCvWarpAffineTurned)->Unit(benchmark::kMicrosecond);

void BM_InkComponents(benchmark::State& state) {
  // The grid and its threshold are prepared once, so only the component search is timed. The
  // polarity is dark because the ink, 30, is below the paper, 220.
  const SampledRegion s = sampled(label(4, false));
  for (auto _ : state) {
    benchmark::DoNotOptimize(ink_components(s.grid, s.threshold, s.quarter, Polarity::dark));
  }
}
BENCHMARK(BM_InkComponents)->Unit(benchmark::kMicrosecond);

void BM_OpenCvConnectedComponents(benchmark::State& state) {
  // The comparison gives a mask of 255 where the level is below 125 and 0 elsewhere, since OpenCV
  // labels the non-zero pixels. It is made before the loop, so thresholding is not part of the
  // time.
  const cv::Mat ink = label(4, false) < 125;
  cv::Mat labels;
  cv::Mat stats;
  cv::Mat centroids;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cv::connectedComponentsWithStats(ink, labels, stats, centroids, 8));
  }
}
BENCHMARK(BM_OpenCvConnectedComponents)->Unit(benchmark::kMicrosecond);

void BM_SegmentLabel(benchmark::State& state) {
  const SampledRegion s = sampled(label(4, false));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        segment_marks(s.grid, s.threshold, s.quarter, Polarity::dark, block_font()));
  }
}
BENCHMARK(BM_SegmentLabel)->Unit(benchmark::kMicrosecond);

void BM_SegmentUnderlinedLabel(benchmark::State& state) {
  // The underline is the only difference from BM_SegmentLabel, so the gap between the two times is
  // the cost of taking joined characters apart.
  const SampledRegion s = sampled(label(4, true));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        segment_marks(s.grid, s.threshold, s.quarter, Polarity::dark, block_font()));
  }
}
BENCHMARK(BM_SegmentUnderlinedLabel)->Unit(benchmark::kMillisecond);

void BM_MatchRun24(benchmark::State& state) {
  const SampledRegion s = sampled(label(4, false));
  const std::vector<Mark> marks =
      segment_marks(s.grid, s.threshold, s.quarter, Polarity::dark, block_font());
  MarkRun run;
  // The run takes in all the marks in the order segment_marks returned them, each with 0 as its
  // second value.
  for (std::size_t k = 0; k < marks.size(); ++k) {
    run.emplace_back(k, 0);
  }
  StringSpec spec;
  spec.name = "label";
  // The same 4 pixels per cell at which the label was drawn; a change to one needs the other.
  spec.scale.nominal = 4;
  StringModel model;
  // The pattern wants exactly 24 characters, the number label() draws. It is compiled before the
  // loop, so only the matching is timed.
  model.pattern = "^[0-9A-Z]{24}$";
  model.positions = compile_pattern(model.pattern).value();
  std::vector<StringRead> strings;
  std::vector<Refusal> refusals;
  for (auto _ : state) {
    // Both lists are outputs of match_run, so they are emptied to start each pass alike. Clearing
    // a vector keeps its capacity, which spares later passes the allocation.
    strings.clear();
    refusals.clear();
    match_run(marks, run, spec, model, block_font(), strings, refusals);
    benchmark::DoNotOptimize(strings.data());
  }
  state.counters["read"] = static_cast<double>(strings.size());
}
BENCHMARK(BM_MatchRun24)->Unit(benchmark::kMicrosecond);

// A 12-character label of 400 x 100 pixels, the whole read of one frame in both polarities.
cv::Mat label12() {
  const Font& font = block_font();
  cv::Mat picture(100, 400, CV_8UC1, cv::Scalar(kPaper));
  constexpr int kScale = 5;
  // Stepping by 7 through 36 glyphs repeats none within 12 characters, as 7 and 36 share no
  // factor: 0, 7, 14, 21, 28, 35, 6 and so on. The font therefore needs at least 36 glyphs. The
  // last character starts at x = 20 + 11 * 30 = 350, inside the 400 columns.
  for (int k = 0; k < 12; ++k) {
    draw_glyph(picture, font.glyphs[static_cast<std::size_t>(k * 7) % 36], 20 + k * 6 * kScale, 32,
               kScale);
  }
  // Softens the hard cell borders. A kernel size of zero lets OpenCV derive it from the sigma of
  // 0.7.
  cv::GaussianBlur(picture, picture, cv::Size(0, 0), 0.7);
  return picture;
}

std::vector<StringSpec> label_specs() {
  StringSpec spec;
  spec.name = "serial";
  spec.foreground = TextForeground::black_or_white;
  // Matches kScale in label12(), where a cell is drawn 5 pixels wide.
  spec.scale.nominal = 5;
  return {spec};
}

void BM_ReadStrings12(benchmark::State& state) {
  const cv::Mat picture = label12();
  const Frame frame = frame_of(picture);
  const Region region = whole_picture(picture);
  const std::vector<StringSpec> specs = label_specs();
  // One default model for the one spec; no pattern is set on it here.
  const std::vector<StringModel> models(1);
  std::size_t read = 0;
  for (auto _ : state) {
    const ReadOutcome outcome = read_strings(frame, region, Read{}, specs, models, block_font());
    read = outcome.strings.size();
    benchmark::DoNotOptimize(outcome.strings.data());
  }
  state.counters["read"] = static_cast<double>(read);
}
BENCHMARK(BM_ReadStrings12)->Unit(benchmark::kMillisecond);

// The thirteen ports of an outcome of two strings, beyond the read itself.
void BM_PortsOfTwoStrings(benchmark::State& state) {
  const cv::Mat picture = label12();
  ReadOutcome outcome = read_strings(frame_of(picture), whole_picture(picture), Read{},
                                     label_specs(), std::vector<StringModel>(1), block_font());
  // Doubles the one string read to get an outcome of two. front() needs a non-empty list, so this
  // relies on the label having been read.
  outcome.strings.push_back(outcome.strings.front());
  const Region region = whole_picture(picture);
  for (auto _ : state) {
    benchmark::DoNotOptimize(string_reader_answer(outcome, region, Units{}));
  }
}
BENCHMARK(BM_PortsOfTwoStrings)->Unit(benchmark::kMicrosecond);

}  // namespace
