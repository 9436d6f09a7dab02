// What a tune trial measures and reports, on pictures made here: the region, the white share of a
// 12-bit sensor, the noise, the score summary, the line and the event.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/parallel_rows.hpp"
#include "cli/tune/tune_trial.hpp"
#include "imaging/mono_from_camera.hpp"
#include "imaging/pixel_format.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

Frame mono(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> bytes) {
  return *Frame::create(width, height, FrameFormat::Mono8, std::move(bytes));
}

TEST(TuneTrial, RegionAndNoise) {
  // Crops clamped to the picture, or the whole picture when nothing of them is left.
  struct Case {
    std::optional<imaging::CropRect> crop;
    Rect rect;
  };
  const std::vector<Case> cases = {
      {std::nullopt, {{50, 25}, 100, 50, 0}},
      {imaging::CropRect{10, 10, 20, 20}, {{20, 20}, 20, 20, 0}},
      {imaging::CropRect{90, 40, 50, 50}, {{95, 45}, 10, 10, 0}},
      {imaging::CropRect{100, 0, 5, 5}, {{50, 25}, 100, 50, 0}},
      {imaging::CropRect{0, 60, 5, 5}, {{50, 25}, 100, 50, 0}},
  };
  for (const Case& c : cases) {
    const Region region = trial_region(c.crop, 100, 50);
    ASSERT_EQ(region.shapes.size(), 1u);
    EXPECT_EQ(std::get<Rect>(region.shapes[0].second), c.rect);
  }

  // Identical pictures: no noise. A difference of 10 on a tenth of the pixels or less is trimmed
  // away; on every pixel it gives 10 / 0.789 / sqrt(2).
  std::vector<std::uint8_t> grey(100, 100);
  const Frame a = mono(10, 10, grey);
  const Region whole = trial_region(std::nullopt, 10, 10);
  EXPECT_EQ(measure_noise(a, a, whole), 0);
  std::vector<std::uint8_t> few = grey;
  for (int i = 0; i < 10; ++i) few[static_cast<std::size_t>(i)] = 110;
  EXPECT_EQ(measure_noise(a, mono(10, 10, few), whole), 0);
  EXPECT_DOUBLE_EQ(measure_noise(a, mono(10, 10, std::vector<std::uint8_t>(100, 90)), whole),
                   10 / 0.789 / 1.4142135623730951);
}

TEST(TuneTrial, NoiseIsTheTrimmedDefinitionForAnyThreadCount) {
  // Mostly small differences with a fifth of them anywhere up to 255, on rows long enough that
  // the counters are added up more than once a row, over a crop starting at an odd column.
  const std::uint32_t w = 4200, h = 40;
  std::mt19937 rng(11);
  std::vector<std::uint8_t> first(std::size_t{w} * h), second(first.size());
  for (std::size_t i = 0; i < first.size(); ++i) {
    first[i] = static_cast<std::uint8_t>(rng());
    const int step = rng() % 5 == 0 ? static_cast<int>(rng() % 256) : static_cast<int>(rng() % 8);
    second[i] = static_cast<std::uint8_t>(rng() % 2 ? first[i] + step : first[i] - step);
  }
  const Frame a = mono(w, h, first), b = mono(w, h, second);
  const imaging::CropRect crop{3, 1, 4190, 37};
  std::vector<int> differences;
  for (std::uint32_t y = crop.y; y < crop.y + crop.height; ++y)
    for (std::uint32_t x = crop.x; x < crop.x + crop.width; ++x) {
      const std::size_t i = std::size_t{y} * w + x;
      differences.push_back(std::abs(first[i] - second[i]));
    }
  std::sort(differences.begin(), differences.end());
  const auto keep = static_cast<std::size_t>(std::ceil(0.9 * double(differences.size())));
  double squares = 0;
  for (std::size_t i = 0; i < keep; ++i) squares += double(differences[i]) * differences[i];
  const double want = std::sqrt(squares / double(keep)) / 0.789 / 1.4142135623730951;

  const Region region = trial_region(crop, w, h);
  for (const std::uint32_t threads : {1u, 3u, 8u}) {
    const ThreadCountOverride hold(threads);
    EXPECT_DOUBLE_EQ(measure_noise(a, b, region), want) << threads << " threads";
  }
}

TEST(TuneTrial, TwelveBitWhiteAndOneRow) {
  // Mono12: 4095 is white, 4094 is not.
  const auto twelve_bit = [](std::uint16_t sample) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 16; ++i) {
      const std::uint16_t v = i < 4 ? sample : 2048;
      bytes.push_back(static_cast<std::uint8_t>(v & 0xff));
      bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return bytes;
  };
  for (const auto& [sample, white] :
       std::vector<std::pair<std::uint16_t, double>>{{4095, 0.25}, {4094, 0.0}}) {
    const std::vector<std::uint8_t> bytes = twelve_bit(sample);
    const imaging::RawCameraFrame raw{bytes, 4, 4, 0x01100005};
    const Result<Frame> clip = imaging::mono_picture_from_camera_pixels(raw);
    const Result<Frame> picture = imaging::picture_from_camera_pixels(raw);
    ASSERT_TRUE(clip.ok() && picture.ok());
    TrialRecord record;
    ASSERT_TRUE(measure_trial(*picture, *picture, *clip, std::nullopt, record).ok());
    EXPECT_EQ(record.bright, white) << sample;
    EXPECT_EQ(record.noise, 0);
    EXPECT_TRUE(record.focus.has_value());
  }

  // One row: nothing to take focus from, and the trial still measures.
  const Frame row = mono(8, 1, std::vector<std::uint8_t>(8, 51));
  TrialRecord record;
  ASSERT_TRUE(measure_trial(row, row, row, std::nullopt, record).ok());
  EXPECT_EQ(record.focus, std::nullopt);
  EXPECT_DOUBLE_EQ(record.mean, 0.2);
  EXPECT_NE(trial_event(record, 1).find("\"focus\":null"), std::string::npos);
}

TEST(TuneTrial, ScoresSummarised) {
  using K = TrialScore::Kind;
  const TrialScore none{K::Absent, 0, "none (no edge)"};
  // One picture: its value, no spread.
  ScoreSummary one = summarise_scores({{K::Number, 4, {}}});
  EXPECT_EQ(one.score, (TrialScore{K::Number, 4, {}}));
  EXPECT_EQ(one.scores, std::vector<double>{4});
  EXPECT_EQ(one.spread, std::nullopt);
  // One of three absent: absent, nothing listed.
  ScoreSummary absent = summarise_scores({{K::Number, 1, {}}, none, {K::Number, 3, {}}});
  EXPECT_EQ(absent.score.kind, K::Absent);
  EXPECT_EQ(absent.score.absent, "absent on 1 of 3 pictures: none (no edge)");
  EXPECT_TRUE(absent.scores.empty());
  EXPECT_EQ(absent.spread, std::nullopt);
  EXPECT_EQ(summarise_scores({none}).score.absent, "none (no edge)");
  // Spread divides by n.
  ScoreSummary spread = summarise_scores({{K::Number, 1, {}}, {K::Number, 3, {}}});
  EXPECT_EQ(spread.score.value, 2);
  EXPECT_EQ(spread.spread, 1);

  // A point is no score.
  const Expression expression{"fix.position", {}};
  const Result<TrialScore> point = classify_score(Value(PointValue{}), expression);
  ASSERT_FALSE(point.ok());
  EXPECT_EQ(point.error().text().rfind("--score `fix.position` came out as ", 0), 0u);
  EXPECT_NE(point.error().text().find(", not a number: name a number the inspection produces, "
                                      "such as edge.strength or blobs.count"),
            std::string::npos);
  EXPECT_EQ(classify_score(Value(true), expression)->value, 1);
  EXPECT_EQ(classify_score(Value(std::int64_t{7}), expression)->value, 7);
}

TEST(TuneTrial, LineAndEvent) {
  EXPECT_EQ(share_text(0), "0%");
  EXPECT_EQ(share_text(0.0005), "<0.1%");
  EXPECT_EQ(share_text(0.001), "0.1%");
  EXPECT_EQ(share_text(0.25), "25.0%");

  TrialRecord record;
  record.exposure_us = 8000;
  record.mean = 0.498;
  record.bright = 0.0005;
  record.dark = 0.01;
  record.noise = 0.9;
  EXPECT_EQ(trial_line(record, 1),
            "  1  exposure    8000.0 us  gain --  brightness  49.8%  white <0.1%  noise 0.90");
  EXPECT_EQ(trial_event(record, 1),
            "{\"bright\":0.0005,\"dark\":0.01,\"event\":\"trial\",\"exposure_us\":8000.0,"
            "\"focus\":null,\"gain\":null,\"mean\":0.498,\"n\":1,\"noise\":0.9}");

  record.gain = 3.5;
  record.focus = 12;
  record.score = {TrialScore::Kind::Number, 0.75, {}};
  record.spread = 0.125;
  EXPECT_EQ(trial_line(record, 12),
            " 12  exposure    8000.0 us  gain  3.50  brightness  49.8%  white <0.1%  noise 0.90"
            "  score 0.7500 +- 0.1250");
  const nlohmann::json event = nlohmann::json::parse(trial_event(record, 12));
  EXPECT_EQ(event["score"], 0.75);
  EXPECT_EQ(trial_from_event(event), record);

  record.spread.reset();
  record.score = {TrialScore::Kind::Absent, 0, "did_not_run"};
  EXPECT_EQ(trial_line(record, 2).substr(trial_line(record, 2).size() - 14), "  score absent");
  const nlohmann::json absent = nlohmann::json::parse(trial_event(record, 2));
  EXPECT_TRUE(absent["score"].is_null());
  EXPECT_EQ(absent["score_absent"], "did_not_run");
  EXPECT_EQ(trial_from_event(absent), record);
  // Keys that are missing or not numbers read as 0.
  EXPECT_EQ(trial_from_event(nlohmann::json{{"mean", "x"}, {"exposure_us", 5}}).exposure_us, 5);
}

}  // namespace
}  // namespace velmor::cli
