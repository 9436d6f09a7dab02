// The link, frame-rate and white-balance goals' arithmetic and searches, without a camera: the
// link search on scripted trial results, the window axis, and the balance trials on a modelled
// grey card seen through the ratios.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cli/tune/tune_frame_rate.hpp"
#include "cli/tune/tune_link.hpp"
#include "cli/tune/tune_white_balance.hpp"

namespace velmor::cli {
namespace {

// Feeds the tuning goals fixed inputs and compares sizes, ratios and whole messages with
// hand-worked values. Searches take the camera as callbacks: the link search calls a lambda that
// logs each trial and returns a scripted result, and the balance trials call a model whose
// pictures depend on the ratios last written. That closes the loop, so a wrong correction shows up
// as a missed ratio, too many writes or the wrong refusal. Searches print as they go, so stdout is
// captured around each run, and the capture ends before the first ASSERT, which would otherwise
// leave the test with it still open.
std::vector<std::uint32_t> ticks_of(const std::vector<DelayStep>& steps) {
  std::vector<std::uint32_t> ticks;
  for (const DelayStep& step : steps) ticks.push_back(step.ticks);
  return ticks;
}

TEST(LinkGoal, SizesStepsAndCardLine) {
  using Sizes = std::vector<std::uint16_t>;
  // Only listed sizes that fit the MTU are tried, largest first, so 8999 drops 9000 and begins at
  // 8192. An MTU below 1500 becomes the single candidate itself, but never less than 576.
  EXPECT_EQ(link_candidate_sizes(9000), (Sizes{9000, 8192, 4096, 3000, 1500}));
  EXPECT_EQ(link_candidate_sizes(8999), (Sizes{8192, 4096, 3000, 1500}));
  EXPECT_EQ(link_candidate_sizes(1500), (Sizes{1500}));
  EXPECT_EQ(link_candidate_sizes(1000), (Sizes{1000}));
  EXPECT_EQ(link_candidate_sizes(500), (Sizes{576}));

  using Ticks = std::vector<std::uint32_t>;
  // At 125 MHz a microsecond is 125 ticks, so the steps run from 1 us (125) through 5 us (625) to
  // 200 us (25000).
  EXPECT_EQ(ticks_of(link_delay_steps(125'000'000)),
            (Ticks{125, 250, 625, 1250, 2500, 6250, 12500, 25000}));
  // At 100 kHz a tick lasts 10 us, so the steps of 1, 2 and 5 us come to less than one tick and
  // are raised to 1 instead of becoming no delay at all.
  EXPECT_EQ(ticks_of(link_delay_steps(100'000)), (Ticks{1, 1, 1, 1, 2, 5, 10, 20}));
  // An absent, zero or negative tick frequency cannot convert microseconds, so all three fall back
  // to the same fixed tick counts.
  for (const std::optional<std::int64_t> none : {std::optional<std::int64_t>(), {0}, {-5}})
    EXPECT_EQ(ticks_of(link_delay_steps(none)),
              (Ticks{100, 200, 500, 1000, 2000, 5000, 10000, 20000}));

  EXPECT_EQ(link_card_line({"eth1", 9000, 1'000'000'000}),
            "Adapter `eth1`: MTU 9000 (jumbo frames on), link 1000 Mbps.");
  EXPECT_EQ(link_card_line({"eth1", 8999, std::nullopt}),
            "Adapter `eth1`: MTU 8999 (no jumbo frames), link speed unknown.");
  EXPECT_EQ(link_answer_line(9000, std::nullopt), "No frame lost at 9000-byte packets.");
  // Microseconds are named only when the step carries them; the step without them, below, is
  // reported in ticks alone.
  EXPECT_EQ(link_answer_line(8192, DelayStep{625, 5.0}),
            "No frame lost at 8192-byte packets with 5 us (625 ticks) between them.");
  EXPECT_EQ(link_answer_line(1500, DelayStep{200, std::nullopt}),
            "No frame lost at 1500-byte packets with 200 ticks between them.");
}

// One trial as the search asked for it, kept in call order so the tests can check which trials ran
// as well as the final answer.
struct LinkCall {
  std::uint16_t size;
  std::uint32_t delay;
};

TEST(LinkGoal, SearchOnScriptedTrials) {
  TuneArgs args;
  args.frames = 10;
  args.json = true;
  // The card's MTU of 1500 leaves one size, which passes.
  {
    std::vector<LinkCall> calls;
    LinkFacts facts{{"eth1", 1500, std::nullopt}, 9000, std::nullopt};
    testing::internal::CaptureStdout();
    Result<LinkAnswer> answer = search_link(facts, args, [&](std::uint16_t size, std::uint32_t d) {
      calls.push_back({size, d});
      // The scripted result holds whole pictures, lost pictures and frames a second, in that
      // order. Nothing lost at the only size means no delay trials follow, hence the single call.
      return Result<LinkTrialResult>(LinkTrialResult{10, 0, 50});
    });
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(answer->packet_size, 1500);
    ASSERT_EQ(calls.size(), 1u);
  }
  // Nothing at 9000, 8192 the first size with whole pictures: the delays run there, the answer
  // at the third step, trials numbered 6 onwards.
  {
    std::vector<LinkCall> calls;
    LinkFacts facts{{"eth1", 9000, 1'000'000'000}, 9000, 125'000'000};
    testing::internal::CaptureStdout();
    Result<LinkAnswer> answer = search_link(facts, args, [&](std::uint16_t size, std::uint32_t d) {
      calls.push_back({size, d});
      // 9000 brings no whole picture and so cannot host the delay search, although it is the
      // largest size. 8192 loses two but brings eight.
      if (size == 9000) return Result<LinkTrialResult>(LinkTrialResult{0, 2, 0});
      // Loss stops from 625 ticks, the third step at 125 MHz. Five size trials and the delays 125,
      // 250 and 625 make the 8 calls expected below, and calls[5] is the first delay trial. Eight
      // whole pictures with none lost count as a pass even though args.frames is 10.
      return Result<LinkTrialResult>(LinkTrialResult{8, d >= 625 ? 0u : 2u, 40});
    });
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(answer.ok()) << answer.error().text();
    EXPECT_EQ(answer->packet_size, 8192);
    EXPECT_EQ(answer->packet_delay, 625u);
    ASSERT_EQ(calls.size(), 8u);
    EXPECT_EQ(calls[5].size, 8192);
    EXPECT_EQ(calls[5].delay, 125u);
    EXPECT_NE(out.find("\"n\":8,\"packet_delay\":625"), std::string::npos) << out;
  }
  // A 100 Mbps link where nothing passes: the note first, the cable named last, the delays at
  // the smallest size since none brought a picture.
  {
    // With json off the trials print as the text table checked below, while the note about link
    // speed goes to stderr, so both streams are captured.
    args.json = false;
    std::vector<LinkCall> calls;
    LinkFacts facts{{"eth1", 9000, 100'000'000}, 9000, std::nullopt};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Result<LinkAnswer> answer = search_link(facts, args, [&](std::uint16_t size, std::uint32_t d) {
      calls.push_back({size, d});
      return Result<LinkTrialResult>(LinkTrialResult{0, 2, 0});
    });
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(answer.ok());
    // Five sizes and then all eight delay steps, since no trial passes to end the search early.
    EXPECT_EQ(calls.size(), 13u);
    EXPECT_EQ(calls.back().size, 1500);
    EXPECT_EQ(answer.error().text(),
              "no packet size from 9000 down to 1500 got 10 frames through without losing one, "
              "and neither did 1500-byte packets with up to 20000 ticks between them. Something "
              "on the way is losing packets whatever the camera does: the cable, a switch, or the "
              "adapter's receive buffers -- start with the cable, since the link is not at 1 "
              "Gbps.");
    EXPECT_EQ(err.rfind("Note: the link to the camera is at 100 Mbps. A GigE camera", 0), 0u);
    EXPECT_NE(out.find(" 13  packet  1500 bytes  delay  20000  0 whole, 2 lost  0.0 frames a "
                       "second\n"),
              std::string::npos)
        << out;
  }
}

TEST(FrameRateGoal, WindowAxis) {
  struct Case {
    std::int64_t k, start, length, offset, size;
  };
  // Sizes land on multiples of 16 and offsets on multiples of 4, covering the requested span where
  // the picture allows. With 2, the span 100 to 600 becomes 50 to 300: the offset drops to 48 and
  // the 252 needed grows to 256. A span from 2400 rounds up to 112 and slides back to 2336 to end
  // at 2448. An empty span still gets 16. With 4, the full 2448 becomes 612, and the size rounds
  // down to 608 because 624 would not fit.
  for (const Case& c :
       {Case{1, 100, 500, 100, 512}, Case{2, 100, 500, 48, 256}, Case{1, 2400, 100, 2336, 112},
        Case{1, 100, 0, 100, 16}, Case{4, 0, 2448, 0, 608}}) {
    const auto [offset, size] = window_axis(c.k, c.start, c.length, 2448, 16, 4);
    EXPECT_EQ(offset, c.offset) << c.k << " " << c.start << " " << c.length;
    EXPECT_EQ(size, c.size) << c.k << " " << c.start << " " << c.length;
  }
}

constexpr std::uint32_t kBayerRg8 = 0x01080009;
constexpr std::uint32_t kRgb8 = 0x02180014;
constexpr std::uint32_t kMono8 = 0x01080001;

// A grey card whose colours read `scene` x ratio (green x 1), as a 4x4 picture.
gige::StreamFrame card_picture(std::uint32_t format, std::array<double, 3> scene, double red,
                               double blue) {
  const std::array<double, 3> level{scene[0] * red, scene[1], scene[2] * blue};
  const auto sample = [&](std::size_t c) {
    // Clamping comes before the cast because converting a double outside 0 to 255 to a byte is
    // undefined; it also makes an overdriven colour clip at 255 as a sensor's would.
    return static_cast<std::uint8_t>(std::clamp(std::round(level[c]), 0.0, 255.0));
  };
  gige::StreamFrame frame;
  frame.width = 4;
  frame.height = 4;
  frame.pixel_format = format;
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::uint32_t x = 0; x < 4; ++x) {
      // RGB gets three bytes a pixel. Every other format, including the mono and unknown ones used
      // for refusals, gets the one-byte mosaic, which holds 4 red, 8 green and 4 blue samples.
      if (format == kRgb8) {
        for (std::size_t c = 0; c < 3; ++c) frame.data.push_back(sample(c));
      } else {
        // R G / G B
        frame.data.push_back(sample(y % 2 == 0 ? (x % 2 == 0 ? 0 : 1) : (x % 2 == 0 ? 1 : 2)));
      }
    }
  return frame;
}

// A camera reduced to its two ratios: writing stores them and counts the write, reading returns
// them, and each picture is rendered from the scene with the current values.
struct ModelledBalance {
  std::array<double, 3> scene;
  std::uint32_t format = kBayerRg8;
  double red = 1, blue = 1;
  int written = 0;
  // The callbacks hold a pointer to this model, so it must outlive the returned io and stay where
  // it is; a copy of the model would not see the writes.
  BalanceCameraIo io() {
    return {[this](double r, double b) {
              red = r;
              blue = b;
              ++written;
              return Status{};
            },
            [this]() {
              return std::pair{std::optional(red), std::optional(blue)};
            },
            [this]() { return Result<gige::StreamFrame>(card_picture(format, scene, red, blue)); }};
  }
};

// Runs the trials from ratios of 1 and 1. The model is taken by reference so that the caller can
// read its write count afterwards.
Result<std::pair<double, double>> balance(ModelledBalance& model, const TuneArgs& args,
                                          BalanceRange range = {}) {
  testing::internal::CaptureStdout();
  Result<std::pair<double, double>> found = balance_trials(model.io(), {1, 1}, range, args);
  testing::internal::GetCapturedStdout();
  return found;
}

TEST(WhiteBalanceGoal, TrialsFollowTheRatios) {
  TuneArgs args;
  for (const std::uint32_t format : {kBayerRg8, kRgb8}) {
    ModelledBalance model{{100, 120, 150}, format};
    Result<std::pair<double, double>> found = balance(model, args);
    ASSERT_TRUE(found.ok()) << found.error().text();
    // Green is the reference: red needs 120 / 100 = 1.2 and blue 120 / 150 = 0.8. The tolerance is
    // there because samples are rounded to whole levels, so slightly different ratios can give
    // identical pictures.
    EXPECT_NEAR(found->first, 1.2, 0.02);
    EXPECT_NEAR(found->second, 0.8, 0.02);
    EXPECT_LE(model.written, 3);
  }
  // Already grey: settles in trial 1 on the starting ratios.
  ModelledBalance grey{{120, 120, 120}};
  Result<std::pair<double, double>> found = balance(grey, args);
  ASSERT_TRUE(found.ok());
  // The starting ratios are written once even when nothing needs correcting.
  EXPECT_EQ(grey.written, 1);
  EXPECT_EQ(*found, (std::pair<double, double>{1, 1}));
}

TEST(WhiteBalanceGoal, Refusals) {
  TuneArgs args;
  // The model is copied into the parameter, which lives until the trials return, so the io's
  // pointer to it stays valid and no case affects the next.
  const auto why = [&](ModelledBalance model, BalanceRange range = {}) {
    Result<std::pair<double, double>> found = balance(model, args, range);
    return found.ok() ? std::string("settled") : found.error().text();
  };
  EXPECT_EQ(why({{10, 10, 10}}), "settled");
  // 240.00 is 120 / 0.5: a red average of 0 leads to a finite ratio, not a division by zero. The
  // range of 0 to 100 then rules it out.
  EXPECT_EQ(why({{0, 120, 120}}, BalanceRange{0, 100}),
            "the red ratio would have to be 240.00, outside this camera's 0 to 100: the light is "
            "too far from white to balance. A whiter lamp, or a filter, is the fix.");
  EXPECT_EQ(why({{255, 120, 120}}).rfind("the reference clips in red (100.0% of its red", 0), 0u);
  EXPECT_EQ(why({{120, 120, 120}, kMono8}),
            "this camera is sending a picture with no colour in it (Mono8), so there is nothing "
            "to balance. Set `PixelFormat` to a Bayer, RGB or YUV format to tune it.");
  EXPECT_NE(why({{120, 120, 120}, 0x0123abcd}).find("(pixel format 0x0123abcd)"),
            std::string::npos);

  // Grey at 9.9 (nine samples of 10 and one of 9 in each colour) is too dark.
  gige::StreamFrame dim;
  dim.width = 10;
  dim.height = 1;
  dim.pixel_format = kRgb8;
  dim.data.assign(30, 10);
  dim.data[0] = dim.data[1] = dim.data[2] = 9;
  ModelledBalance dark{{10, 10, 10}, kRgb8};
  BalanceCameraIo dark_io = dark.io();
  // Only the picture source is replaced; ratio reads and writes still go to the model but no
  // longer change what is seen.
  dark_io.picture = [&]() { return Result<gige::StreamFrame>(dim); };
  testing::internal::CaptureStdout();
  Result<std::pair<double, double>> too_dark = balance_trials(dark_io, {1, 1}, {}, args);
  testing::internal::GetCapturedStdout();
  ASSERT_FALSE(too_dark.ok());
  EXPECT_EQ(too_dark.error().text(),
            "the reference is too dark to balance (green averages 9.9 of 255): give it more light "
            "or exposure first");

  // A light that changes with every picture never settles.
  ModelledBalance drifting{{100, 120, 150}};
  BalanceCameraIo io = drifting.io();
  int pictures = 0;
  io.picture = [&]() {
    ++pictures;
    // Odd pictures call for a red ratio of 120 / 100 = 1.2 and even ones for 120 / 140, about
    // 0.86, so each correction is wrong for the next picture. The count of 8 below also shows that
    // a trial takes one picture.
    drifting.scene[0] = pictures % 2 ? 100 : 140;
    return Result<gige::StreamFrame>(
        card_picture(kBayerRg8, drifting.scene, drifting.red, drifting.blue));
  };
  testing::internal::CaptureStdout();
  Result<std::pair<double, double>> found = balance_trials(io, {1, 1}, {}, args);
  testing::internal::GetCapturedStdout();
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(found.error().text(),
            "the balance did not settle within 8 trials -- the light or the reference is changing");
  EXPECT_EQ(pictures, 8);
}

TEST(WhiteBalanceGoal, RegionsOfTheMosaic) {
  const gige::StreamFrame bayer = card_picture(kBayerRg8, {100, 120, 150}, 1, 1);
  const gige::StreamFrame rgb = card_picture(kRgb8, {100, 120, 150}, 1, 1);
  // Column 1 of the mosaic reads G, B, G, B and has no red sample, so its statistics are refused.
  // In RGB each pixel holds all three colours, so the same column gives 4 samples of each and a
  // blue sum of 4 x 150 = 600.
  const imaging::CropRect column{1, 0, 1, 4};
  Result<BalanceStats> narrow = balance_statistics(bayer, column);
  ASSERT_FALSE(narrow.ok());
  EXPECT_EQ(narrow.error().text(),
            "the region is too small to hold every colour of the sensor's pattern: make it at "
            "least 2x2");
  Result<BalanceStats> one = balance_statistics(rgb, column);
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(one->count[0], 4);
  EXPECT_EQ(one->sum[2], 600);
  // Outside the picture: the whole of it; the four phases counted by the RG pattern.
  Result<BalanceStats> whole = balance_statistics(bayer, imaging::CropRect{9, 9, 2, 2});
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(whole->count, (std::array<double, 3>{4, 8, 4}));
  EXPECT_EQ(whole->sum, (std::array<double, 3>{400, 960, 600}));

  // 0.2% of the green samples at 255 is above the default allowance.
  gige::StreamFrame clipped;
  clipped.width = 1000;
  clipped.height = 2;
  clipped.pixel_format = kBayerRg8;
  clipped.data.assign(2000, 100);
  // In this pattern the odd columns of the first row are green, so bytes 1 and 3 clip green and
  // leave red and blue untouched.
  clipped.data[1] = clipped.data[3] = 255;  // two of the 1000 green samples
  ModelledBalance model{{100, 100, 100}};
  BalanceCameraIo io = model.io();
  io.picture = [&]() { return Result<gige::StreamFrame>(clipped); };
  testing::internal::CaptureStdout();
  Result<std::pair<double, double>> found = balance_trials(io, {1, 1}, {}, TuneArgs{});
  testing::internal::GetCapturedStdout();
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(found.error().text().rfind("the reference clips in green (0.2% of its green samples "
                                       "at 255)",
                                       0),
            0u)
      << found.error().text();
}

TEST(WhiteBalanceGoal, ResultAndKeep) {
  const BalanceAnswer answer{{{"BalanceRatio[BalanceRatioSelector=Red]", 1.23456},
                              {"BalanceRatio[BalanceRatioSelector=Blue]", 1.0}}};
  // The JSON object sorts its keys, so Blue comes before Red although the answer lists Red first,
  // and the values keep their full precision.
  EXPECT_EQ(balance_result(answer).dump(),
            R"({"balance":{"BalanceRatio[BalanceRatioSelector=Blue]":1.0,)"
            R"("BalanceRatio[BalanceRatioSelector=Red]":1.23456}})");
  // Kept settings stay in the answer's order, gain the `features.` prefix and carry shortened
  // text: 1.23456 becomes 1.23 and 1.0 becomes 1.
  EXPECT_EQ(balance_kept_settings(answer),
            (std::vector<KeptSetting>{{"features.BalanceRatio[BalanceRatioSelector=Red]", "1.23"},
                                      {"features.BalanceRatio[BalanceRatioSelector=Blue]", "1"}}));
}

}  // namespace
}  // namespace velmor::cli
