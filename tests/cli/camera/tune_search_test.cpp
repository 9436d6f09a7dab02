// The brightness-target search on a modelled camera: the picture's mean brightness follows the
// exposure and the gain, and every trial the search asks for is recorded.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/tune/tune_search.hpp"

namespace velmor::cli {
namespace {

struct Asked {
  double exposure;
  std::optional<double> gain;
};

// A camera whose region's mean is `response(exposure, gain)`, capped at 1, and nothing white
// until the mean reaches 1.
struct SceneModel {
  std::function<double(double, double)> response;
  std::vector<Asked> asked;

  TrialFn trial() {
    return [this](double exposure, std::optional<double> gain) -> Result<TrialRecord> {
      asked.push_back({exposure, gain});
      TrialRecord record;
      record.exposure_us = exposure;
      record.gain = gain;
      record.mean = std::min(1.0, response(exposure, gain.value_or(0)));
      record.bright = record.mean >= 1 ? 0.3 : 0;
      return record;
    };
  }
};

// Brightness proportional to exposure, gain in decibels.
std::function<double(double, double)> linear(double per_us) {
  return [per_us](double e, double g) { return per_us * e * std::pow(10, g / 20); };
}

TuneArgs exposure_args() {
  TuneArgs args;
  args.camera = "cam";
  args.goal = TuneGoal::Exposure;
  return args;
}

const ExposureRange kExposureRange{10, 100'000, std::nullopt};
const GainLimits kGain{0, 24, std::nullopt};

Result<TrialRecord> search(SceneModel& model, const TuneArgs& args, double exposure,
                           std::optional<double> gain,
                           const std::optional<GainLimits>& limits = kGain,
                           const ExposureRange& range = kExposureRange) {
  CameraBefore before;
  before.exposure = exposure;
  before.gain = gain;
  return search_brightness(args, range, limits, before, model.trial());
}

TEST(SeekBrightness, AlreadyThereIsOneTrial) {
  SceneModel model{linear(0.5 / 10'000), {}};
  const Result<TrialRecord> answer = search(model, exposure_args(), 10'000, 0.0);
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  ASSERT_EQ(model.asked.size(), 1u);
  EXPECT_EQ(answer->exposure_us, 10'000);
}

TEST(SeekBrightness, ExposureSteps) {
  // Black: the ratio uses 1/255 for the mean, so the second trial is 127.5 times longer.
  SceneModel black{[](double e, double) { return e < 100 ? 0.0 : 0.5 * e / 10'000; }, {}};
  ASSERT_TRUE(search(black, exposure_args(), 50, std::nullopt, std::nullopt).ok());
  ASSERT_GE(black.asked.size(), 2u);
  EXPECT_DOUBLE_EQ(black.asked[1].exposure, 50 * 0.5 * 255);

  // Saturated but not clipping past --clip: at most x 0.8 a step.
  TuneArgs lenient = exposure_args();
  lenient.clip = 1;
  lenient.target = 0.9;
  SceneModel bright{linear(1.0 / 1000), {}};
  (void)search(bright, lenient, 10'000, std::nullopt, std::nullopt);
  ASSERT_GE(bright.asked.size(), 3u);
  EXPECT_DOUBLE_EQ(bright.asked[1].exposure, 8000);
  EXPECT_DOUBLE_EQ(bright.asked[2].exposure, 6400);

  // An exposure grid: every trial on it, from the first.
  SceneModel grid{linear(0.5 / 7'000), {}};
  const ExposureRange stepped{10, 100'000, 100};
  ASSERT_TRUE(search(grid, exposure_args(), 1234, std::nullopt, std::nullopt, stepped).ok());
  EXPECT_EQ(grid.asked[0].exposure, 1200);
  for (const Asked& asked : grid.asked)
    EXPECT_EQ(std::fmod(asked.exposure, 100), 0) << asked.exposure;
}

TEST(SeekBrightness, GainUse) {
  // Low-noise starts at the least gain whatever the camera had.
  TuneArgs low_noise = exposure_args();
  low_noise.goal = TuneGoal::LowNoise;
  SceneModel quiet{linear(0.5 / 10'000), {}};
  ASSERT_TRUE(search(quiet, low_noise, 10'000, 6.0).ok());
  EXPECT_EQ(quiet.asked[0].gain, 0.0);
  // ... and is refused before any trial when the gain cannot be set.
  SceneModel none{linear(0.5 / 10'000), {}};
  const Result<TrialRecord> refused = search(none, low_noise, 10'000, std::nullopt, std::nullopt);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(
      refused.error().text().rfind("--goal low-noise trades gain for exposure, and `Gain`", 0), 0u);
  EXPECT_TRUE(none.asked.empty());

  // Too dark at the longest exposure, so the gain goes up; then the light doubles and the
  // exposure goal brings the gain back down before it touches the exposure.
  const ExposureRange short_range{10, 10'000, std::nullopt};
  int calls = 0;
  SceneModel raised{[&calls](double e, double g) {
                      return (++calls == 1 ? 0.25 : 0.5) * e / 10'000 * std::pow(10, g / 20);
                    },
                    {}};
  ASSERT_TRUE(search(raised, exposure_args(), 10'000, 0.0, kGain, short_range).ok());
  ASSERT_GE(raised.asked.size(), 3u);
  EXPECT_GT(*raised.asked[1].gain, 6.0);
  EXPECT_EQ(raised.asked[2].exposure, 10'000);
  EXPECT_LT(*raised.asked[2].gain, *raised.asked[1].gain);
  EXPECT_GE(*raised.asked[2].gain, 0.0);

  // At the longest exposure the rest comes from the gain; a response that is not in decibels
  // gets a secant step from the two gains measured at that exposure.
  SceneModel secant{[](double e, double g) { return 0.1 * e / 10'000 * (1 + g / 2); }, {}};
  const Result<TrialRecord> answer =
      search(secant, exposure_args(), 10'000, 0.0, kGain, short_range);
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  ASSERT_GE(secant.asked.size(), 3u);
  const double m1 = 0.1, g1 = 0, g2 = *secant.asked[1].gain;
  EXPECT_DOUBLE_EQ(g2, 20 * std::log10(5.0));
  const double m2 = 0.1 * (1 + g2 / 2);
  const double k = (std::log(m2) - std::log(m1)) / (g2 - g1);
  EXPECT_NEAR(*secant.asked[2].gain, std::log(0.5 / m2) / k + g2, 1e-9);
}

TEST(SeekBrightness, Refusals) {
  struct Case {
    const char* name;
    std::function<double(double, double)> response;
    double exposure;
    std::optional<GainLimits> gain;
    ExposureRange range;
    std::string message;
    std::size_t trials;
  };
  const std::vector<Case> cases = {
      {"dark without gain",
       linear(0.01 / 10'000),
       20,
       std::nullopt,
       {1, 20, std::nullopt},
       "even at 20 us, the most the limits allow, the region reaches 0.0% against a target of "
       "50%. More light is the fix: a brighter lamp, a wider aperture, or a longer "
       "--max-exposure if the line allows it.",
       1},
      {"too bright at the least",
       linear(0.9),
       1,
       GainLimits{0, 0, std::nullopt},
       {1, 20, std::nullopt},
       "even at 1 us and gain 0.00, the least the camera allows, the region is 90.0% against a "
       "target of 50%: there is more light than the sensor can take. Close the aperture or dim "
       "the light.",
       1},
      {"never settles", [](double e, double) { return static_cast<long>(e) % 2 == 0 ? 0.2 : 0.8; },
       1000, std::nullopt, kExposureRange,
       "the brightness did not settle at 50% within 12 trials -- the light or the scene is "
       "changing between frames",
       12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SceneModel model{c.response, {}};
    const Result<TrialRecord> answer =
        search(model, exposure_args(), c.exposure, c.gain ? std::optional<double>(0) : std::nullopt,
               c.gain, c.range);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().text(), c.message);
    EXPECT_EQ(model.asked.size(), c.trials);
  }

  // White before the target: a glint.
  SceneModel glint{linear(0.3 / 10'000), {}};
  const TrialFn clipped = [&](double e, std::optional<double> g) -> Result<TrialRecord> {
    Result<TrialRecord> record = glint.trial()(e, g);
    record->bright = 0.05;
    return record;
  };
  CameraBefore before;
  before.exposure = 10'000;
  const Result<TrialRecord> answer =
      search_brightness(exposure_args(), kExposureRange, std::nullopt, before, clipped);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().text().rfind("the region clips 5.0% to white before it reaches 50% "
                                        "(it is at 30.0%)",
                                        0),
            0u);

  // Limits that leave nothing to try.
  TuneArgs args = exposure_args();
  const Result<GainLimits> gain = gain_limits(4.0, 2.0, std::nullopt, args);
  ASSERT_FALSE(gain.ok());
  EXPECT_EQ(gain.error().text(),
            "this camera gives `Gain` no value between 4 and 2, so there is nothing to try");
  args.max_gain = -5;  // never below the minimum
  EXPECT_EQ(gain_limits(1.0, 8.0, 0.0, args)->max, 1.0);
  args.exposure_feature = "ExposureTimeAbs";
  const Result<ExposureRange> range = check_exposure_range({30, 90, 100}, args);
  ASSERT_FALSE(range.ok());
  EXPECT_EQ(range.error().text(),
            "this camera gives `ExposureTimeAbs` no value between 30 and 90, so there is nothing "
            "to try");
  EXPECT_EQ(check_exposure_range({100, 50, std::nullopt}, args).error().text(),
            "--max-exposure 50 us is shorter than this camera's shortest, 100 us");
  args.flicker_period = 10'000;
  EXPECT_EQ(
      check_exposure_range({1, 5000, std::nullopt}, args)
          .error()
          .text()
          .rfind("the light flickers every 10000 us, and the longest exposure allowed is 5000 us",
                 0),
      0u);
}

TEST(SeekBrightness, MainsPeriods) {
  TuneArgs args = exposure_args();
  args.flicker_period = 10'000;
  const auto at_25000 = [](double e, double g) {
    return 0.5 * e / 25'000 * std::pow(10, (g - 2) / 20);
  };

  // 25,000 us: 20,000 first, its gain making up the difference.
  SceneModel room{at_25000, {}};
  const Result<TrialRecord> answer = search(room, args, 25'000, 2.0);
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  ASSERT_EQ(room.asked.size(), 2u);
  EXPECT_EQ(room.asked[1].exposure, 20'000);
  EXPECT_NEAR(*room.asked[1].gain, 2 + 20 * std::log10(1.25), 1e-9);

  // With no gain above 2 the first candidate is passed over for 30,000.
  SceneModel capped{at_25000, {}};
  ASSERT_TRUE(search(capped, args, 25'000, 2.0, GainLimits{0, 2, std::nullopt}).ok());
  ASSERT_EQ(capped.asked.size(), 2u);
  EXPECT_EQ(capped.asked[1].exposure, 30'000);

  // Without a gain both are too far from the answer.
  SceneModel bare{[](double e, double) { return 0.5 * e / 25'000; }, {}};
  const Result<TrialRecord> refused = search(bare, args, 25'000, std::nullopt, std::nullopt);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(),
            "the answer is 25000 us, and no whole number of the light's 10000 us flicker periods "
            "reaches 50% with no gain to make up the difference (name it with --gain-feature)");
  EXPECT_EQ(bare.asked.size(), 1u);

  // 4,000 us: one period, tried as both candidates; a gain that changes nothing cannot help.
  SceneModel deaf{[](double e, double) { return 0.5 * e / 4000; }, {}};
  const Result<TrialRecord> short_answer =
      search(deaf, args, 4000, 0.0, GainLimits{-20, 20, std::nullopt});
  ASSERT_FALSE(short_answer.ok());
  ASSERT_EQ(deaf.asked.size(), 3u);
  EXPECT_EQ(deaf.asked[1].exposure, 10'000);
  EXPECT_EQ(deaf.asked[2].exposure, 10'000);
  EXPECT_EQ(short_answer.error().text(),
            "the answer, 4000 us, is shorter than one of the light's 10000 us flicker periods, and "
            "one whole period would put the region near 125% against a target of 50%. Dim the "
            "light or close the aperture, or aim for about 95% with --target.");
}

}  // namespace
}  // namespace velmor::cli
