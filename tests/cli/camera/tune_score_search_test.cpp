// The brightest-without-white search and the score searches on a modelled camera: every trial
// the search asks for is recorded and answered from functions of the exposure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/tune/tune_score_search.hpp"

namespace velmor::cli {
namespace {

// A camera whose trials are made by `make`; `asked` holds every exposure asked for.
struct Model {
  // Here `n` is the number of trials made before this one, so it is 0 for the first. A model can
  // use it to change its answer over time.
  std::function<TrialRecord(double exposure, std::size_t n)> make;
  std::vector<double> asked;
  // Runs in step with `asked`: entry i is the gain that trial i was asked to set, or nothing when
  // the search left the gain alone.
  std::vector<std::optional<double>> gains;

  // The returned function holds a pointer to this model, so the model must outlive the search and
  // stay where it is.
  TrialFn trial() {
    return [this](double exposure, std::optional<double> gain) -> Result<TrialRecord> {
      // Made before the exposure is recorded; the other order would start `n` at 1.
      TrialRecord record = make(exposure, asked.size());
      asked.push_back(exposure);
      gains.push_back(gain);
      // The exposure and gain asked for overwrite whatever `make` put there, so a model need not
      // fill them in.
      record.exposure_us = exposure;
      record.gain = gain;
      return record;
    };
  }
};

// Only the white share differs between these records. The brightness stays at one half, so nothing
// but clipping can steer the search.
TrialRecord lit(double bright) {
  TrialRecord record;
  record.mean = 0.5;
  record.bright = bright;
  return record;
}

// White once the exposure passes `limit`.
Model whitens_above(double limit) {
  // An exposure exactly at the limit is still clean. A limit of 1e9 lies beyond every range used
  // here, so nothing goes white, and a limit of 0 makes every trial white.
  return Model{[limit](double e, std::size_t) { return lit(e > limit ? 0.01 : 0); }, {}, {}};
}

// Built by hand and not by the parser, so fields that are not set here have the defaults of the
// struct.
TuneArgs highest_args(TuneGoal goal = TuneGoal::Exposure) {
  TuneArgs args;
  args.camera = "cam";
  args.goal = goal;
  args.highest = true;
  return args;
}

// The shortest and longest exposure in microseconds; the empty third value means there is no step
// that exposures must fall on.
const ExposureRange kRange{20, 100'000, std::nullopt};

// From 10,000 the search doubles while nothing is white. After 80,000 the next double would be
// 160,000, which is cut to the longest, 100,000. That exposure is then run a second time to
// confirm it, which is why it stands twice in the list.
TEST(SeekHighest, NeverWhiteDoublesToTheLongestWithTheNote) {
  Model model = whitens_above(1e9);
  const Result<SearchAnswer> answer =
      search_highest(highest_args(), kRange, false, std::nullopt, 10'000, model.trial());
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  EXPECT_EQ(model.asked, (std::vector<double>{10'000, 20'000, 40'000, 80'000, 100'000, 100'000}));
  EXPECT_EQ(answer->record.exposure_us, 100'000);
  EXPECT_EQ(answer->note,
            "nothing went white even at the longest exposure allowed: more light, "
            "or a longer --max-exposure, would make it brighter");
  EXPECT_EQ(model.gains.front(), std::nullopt);  // the exposure goal leaves the gain alone
}

// The start is already the shortest exposure, so there is nothing darker to try and the search
// gives up after one trial.
TEST(SeekHighest, WhiteAtTheShortestIsOneTrial) {
  Model model = whitens_above(0);
  const Result<SearchAnswer> answer =
      search_highest(highest_args(), kRange, false, std::nullopt, 20, model.trial());
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(model.asked.size(), 1u);
  EXPECT_EQ(answer.error().text(),
            "the region clips 0.1% to white even at 20 us, the shortest exposure there is: there "
            "is more light than the sensor can take. Close the aperture or dim the light.");
}

// The trials between a clean and a white exposure match the geometric middle rounded to the grid:
// the root of 1,000 * 2,000 is 1,414, so 1,400; then 1,183 gives 1,200, 1,095 gives 1,100 and
// 1,049 gives 1,050. All of these are white, and 1,050 / 1,000 is 1.05, so the bracket is narrow
// enough.
TEST(SeekHighest, BracketsAndConfirms) {
  // On a 50 us grid the bracket narrows to 1,000 and 1,050: within 1.06, so 1,000 is confirmed.
  Model model = whitens_above(1'025);
  const ExposureRange grid{50, 100'000, 50.0};
  const Result<SearchAnswer> answer =
      search_highest(highest_args(), grid, false, std::nullopt, 1'000, model.trial());
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  EXPECT_EQ(model.asked, (std::vector<double>{1'000, 2'000, 1'400, 1'200, 1'100, 1'050, 1'000}));
  EXPECT_EQ(answer->record.exposure_us, 1'000);
  // No note here: white was found above the answer, so it was the light and not the longest
  // exposure that ended the search.
  EXPECT_EQ(answer->note, std::nullopt);
}

// At 60 Hz a period is 8,333.3 us, so the start of 1,000 is too short to be used as it is. Three
// periods, 25,000 us, stay under the 30,000 where white begins and four, 33,333 us, do not, so
// three is the answer.
TEST(SeekHighest, MainsTriesWholePeriodsOnly) {
  Model model = whitens_above(30'000);
  TuneArgs args = highest_args();
  args.flicker_period = 1e6 / 120;
  const Result<SearchAnswer> answer =
      search_highest(args, kRange, false, std::nullopt, 1'000, model.trial());
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  for (const double e : model.asked) {
    const double periods = e / *args.flicker_period;
    EXPECT_GE(periods, 1 - 1e-9) << e;
    // The period has no exact binary form, so a whole multiple is checked within a small
    // tolerance.
    EXPECT_NEAR(periods, std::round(periods), 1e-9) << e;
  }
  EXPECT_NEAR(answer->record.exposure_us, 25'000, 1e-6);
}

TEST(SeekHighest, Refusals) {
  // A bright spot that flickers: the confirming trial at 40,000 clips where the first did not.
  Model flicker{[seen = std::vector<double>()](double e, std::size_t) mutable {
                  // Looked up before this exposure is stored; otherwise the first visit would
                  // already count as a repeat. The lambda is mutable because the list lives inside
                  // it and grows with each trial.
                  const bool again = std::find(seen.begin(), seen.end(), e) != seen.end();
                  seen.push_back(e);
                  return lit(again ? 0.012 : 0);
                },
                {},
                {}};
  // Ends at 40,000 so that the doubling 10,000, 20,000, 40,000 lands on the longest exposure
  // clean, and the next trial there is the confirming one.
  const ExposureRange short_range{20, 40'000, std::nullopt};
  Result<SearchAnswer> answer =
      search_highest(highest_args(), short_range, false, std::nullopt, 10'000, flicker.trial());
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().text(),
            "at 40000 us the region clipped 1.2% to white once and not the other time: something "
            "bright in it is moving or flickering. Choose a region without it, or allow more with "
            "--clip.");

  // Low noise on a camera whose gain cannot be set: refused before any trial.
  Model untouched = whitens_above(1e9);
  // The `false` says that the gain cannot be set. The exposure goal takes the same `false` without
  // complaint in the tests above, because it never asks for a gain.
  answer = search_highest(highest_args(TuneGoal::LowNoise), kRange, false, 0.0, 1'000,
                          untouched.trial());
  ASSERT_FALSE(answer.ok());
  EXPECT_TRUE(untouched.asked.empty());
  EXPECT_EQ(answer.error().text(),
            "--goal low-noise trades gain for exposure, and `Gain` cannot be set on this camera as "
            "the inspection would set it. Name the gain the inspection uses with --gain-feature.");

  // With a settable gain every trial sets the least gain.
  Model least = whitens_above(5'000);
  ASSERT_TRUE(
      search_highest(highest_args(TuneGoal::LowNoise), kRange, true, 1.5, 1'000, least.trial())
          .ok());
  // The confirming trial is in this list too, so it must run at the same gain as the trials it
  // confirms.
  for (const std::optional<double>& gain : least.gains) EXPECT_EQ(gain, 1.5);
}

// Scores by exposure; `absent` names why when the score function gives none.
TrialRecord scored(std::optional<double> score, const std::string& absent = "no edge") {
  // A record has either a number, which is then also its single entry in `scores`, or an absent
  // score with the reason and no entries at all.
  TrialRecord record;
  record.mean = 0.5;
  if (score) {
    record.score = {TrialScore::Kind::Number, *score, {}};
    record.scores = {*score};
  } else {
    record.score = {TrialScore::Kind::Absent, 0, absent};
  }
  return record;
}

// The `highest` flag stays unset. The label `edge.strength` is passed to the search separately,
// and that is the name that appears in the messages.
TuneArgs score_args() {
  TuneArgs args;
  args.camera = "cam";
  args.goal = TuneGoal::Score;
  args.score = "edge.strength";
  return args;
}

// The logarithm rises without end, so no peak exists inside the range. The scan runs from an
// eighth of the start to eight times it, 125 to 8,000 for a start of 1,000, and finds its best at
// the upper end. It therefore goes on through 16,000, 32,000 and 64,000 to the limit.
TEST(SeekScore, RisingToTheLongestCarriesTheNote) {
  Model model{[](double e, std::size_t) { return scored(std::log(e)); }, {}, {}};
  const Result<SearchAnswer> answer =
      search_score(score_args(), kRange, 1'000, "edge.strength", model.trial());
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  EXPECT_EQ(answer->record.exposure_us, 100'000);
  // Caps the whole cost, including whatever the search tries after the eleven exposures compared
  // below.
  EXPECT_LE(model.asked.size(), 16u);
  // The coarse scan, then doubling up to the limit.
  EXPECT_EQ(std::vector<double>(model.asked.begin(), model.asked.begin() + 11),
            (std::vector<double>{125, 250, 500, 1'000, 2'000, 4'000, 8'000, 16'000, 32'000, 64'000,
                                 100'000}));
  EXPECT_EQ(answer->note,
            "the score was still rising at the longest exposure allowed: more "
            "light, or a longer --max-exposure if the line allows it, may score "
            "higher");
}

// The middle is taken by ratio, not by difference: the root of 400 * 2,500 is 1,000, while halfway
// between them in microseconds would be 1,450.
TEST(SeekScore, PlateauAnswersItsMiddle) {
  Model model{
      [](double e, std::size_t) { return scored(e >= 400 && e <= 2'500 ? 1.0 : 0.5); }, {}, {}};
  const Result<SearchAnswer> answer =
      search_score(score_args(), kRange, 1'000, "edge.strength", model.trial());
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  EXPECT_DOUBLE_EQ(answer->record.exposure_us, 1'000);
  EXPECT_EQ(answer->note, std::nullopt);
  // No exposure within 0.5% of another was run twice, except the repeat at the end.
  for (std::size_t i = 0; i + 1 < model.asked.size(); ++i)
    for (std::size_t j = i + 1; j + 1 < model.asked.size(); ++j)
      EXPECT_GT(std::abs(model.asked[i] - model.asked[j]), 0.005 * model.asked[j]);
}

// Each model fails in a different way, and the whole message is compared, including the lowest and
// highest exposure tried.
TEST(SeekScore, Refusals) {
  struct Case {
    const char* name;
    std::function<TrialRecord(double, std::size_t)> make;
    bool read_rate;
    bool repeatability;
    std::string message;
  };
  // The scan from 125 to 8,000 is seven trials, numbered 0 to 6, so the last absent one is `miss
  // 6`. A score of 0 everywhere is a value and not an absence; there the search also goes down to
  // the shortest exposure, so its message starts at 20 us.
  const std::vector<Case> cases = {
      {"absent everywhere",
       [](double, std::size_t n) { return scored(std::nullopt, "miss " + std::to_string(n)); },
       false, false,
       "`edge.strength` was absent at every exposure tried, 125 to 8000 us (the last: miss 6). "
       "The inspection did not find what it measures in any of them: check the part is in view "
       "and the inspection finds it in a picture taken now (`velmor camera save`, then `velmor "
       "replay`)."},
      {"read rate 0", [](double, std::size_t) { return scored(0.0); }, true, false,
       "`edge.strength` was 0.0000 at every exposure tried, 20 to 8000 us: the exposure does not "
       "change it, so there is nothing to tune it by. Nothing was read at any of them: check the "
       "code is in view and the reader reads it in a picture taken now."},
      {"repeat absent",
       [](double e, std::size_t n) {
         // The scan reaches 8,000 as trial 6 and gets a score. Only a later visit loses it, so the
         // failure falls on the repeat and not on the search.
         return n >= 7 && e == 8'000 ? scored(std::nullopt, "lost it") : scored(e);
       },
       false, false,
       "the best, 8000.0000 at 8000 us, did not repeat: a second picture at that exposure scored "
       "absent (lost it). The part or the light moved, or the inspection is on the edge of "
       "finding it -- the exposure is not what to fix."},
      {"steady only where washed out",
       [](double e, std::size_t) {
         TrialRecord record = scored(1.0);
         // The spread shrinks as the exposure grows, so 8,000 us would look steadiest if the 20%
         // of white did not rule every trial out.
         record.spread = 1 / e;
         record.bright = 0.2;
         return record;
       },
       false, true,
       "`edge.strength` was measured only where more than 5% of the region was pure white or "
       "black, 125 to 8000 us -- steady because it shows nothing. Choose the region with --crop, "
       "or set the light so the part is neither."},
  };
  // The longest exposure equals the end of the scan, eight times the start, so there is no room to
  // go on doubling past it.
  const ExposureRange range{20, 8'000, std::nullopt};
  for (const Case& c : cases) {
    Model model{c.make, {}, {}};
    TuneArgs args = score_args();
    // The preset adds the advice about a code that was not read; the score expression is the same
    // as in the other cases.
    if (c.read_rate) args.preset = "read-rate";
    args.repeatability = c.repeatability;
    const Result<SearchAnswer> answer =
        search_score(args, range, 1'000, "edge.strength", model.trial());
    ASSERT_FALSE(answer.ok()) << c.name;
    EXPECT_EQ(answer.error().text(), c.message) << c.name;
  }
}

// With a step of 500 only 1,000 and 1,500 exist, so there is no middle to narrow to. Equal scores
// must still lead to an answer, which is the first exposure, run once more.
TEST(SeekScore, TwoTrialRangeGoesOnToTheRepeat) {
  Model model{[](double, std::size_t) { return scored(3.0); }, {}, {}};
  const ExposureRange narrow{1'000, 1'500, 500.0};  // nothing between the two
  const Result<SearchAnswer> answer =
      search_score(score_args(), narrow, 1'000, "edge.strength", model.trial());
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  EXPECT_EQ(model.asked, (std::vector<double>{1'000, 1'500, 1'000}));
}

// In this mode a trial is judged by its spread, and the smallest wins. Trial 2 beats trial 0
// because 0.05 is less than 0.1. Its white share is exactly 0.05, which still counts; only more
// than 5% takes a trial's value away.
TEST(SeekScore, RepeatabilityPassesOverWashedOutTrials) {
  // The steadiest trial is 20% white: it has no value, and the next steadiest wins.
  const auto steady = [](double exposure, double spread, double bright) {
    TrialRecord record = scored(1.0);
    record.exposure_us = exposure;
    record.spread = spread;
    record.bright = bright;
    return record;
  };
  const std::vector<TrialRecord> trials = {steady(1'000, 0.1, 0), steady(2'000, 0.0, 0.2),
                                           steady(4'000, 0.05, 0.05), scored(2.0)};
  EXPECT_EQ(trial_value(trials[1], true), std::nullopt);
  EXPECT_EQ(trial_value(trials[3], true), std::nullopt);  // no spread
  EXPECT_EQ(best_trial(trials, true), 2u);
  // Judged by score instead, the last trial wins with 2.0 over 1.0, although it has no spread.
  EXPECT_EQ(best_value(trials, false), 2.0);
}

// The brightness is printed as a percentage, so a mean of 0.5 becomes 50.0%, and 1,234.56 us is
// rounded to one decimal.
TEST(SeekScore, AnswerLines) {
  TrialRecord record = scored(0.75);
  record.exposure_us = 1'234.56;
  record.noise = 1.5;
  EXPECT_EQ(exposure_answer_line(record, false),
            "Best score 0.7500 at 1234.6 us (brightness 50.0%, noise 1.50 grey levels).");
  // The noise is still set from before, but once a spread is there the line shows the spread and
  // leaves the noise out.
  record.spread = 0.01;
  record.gain = 2;
  EXPECT_EQ(exposure_answer_line(record, false),
            "Best score 0.7500 +- 0.0100 at 1234.6 us and gain 2.00 (brightness 50.0%).");
  // The same record in repeatability mode: the exposure comes first and the score after it, as the
  // steadiness is what was chosen.
  EXPECT_EQ(exposure_answer_line(record, true),
            "Steadiest at 1234.6 us and gain 2.00: 0.7500 +- 0.0100 (brightness 50.0%).");
}

}  // namespace
}  // namespace velmor::cli
