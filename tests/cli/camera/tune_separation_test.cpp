// The separation goal on a modelled camera: parts measured one a run into a record in a real
// folder, the rows, the choice and every refusal.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/tune/tune_separation.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;

// Tests the separation goal from its small functions up to whole runs: where the record lives,
// which exposures are tried, which row wins, and then measure_separation with a scoring function
// in place of a camera. Each run measures one part over the grid and adds it to a JSON record on
// disk. Once the record holds a good and a bad part, the run compares them at each exposure and
// either sets the best one or refuses. Runs within a test build on each other through that file,
// so their order matters.
TEST(Separation, RecordPath) {
  struct Case {
    const char* pipeline;
    const char* camera;
    const char* path;
  };
  // The camera's name is reduced to characters fit for a file name: dots and spaces become
  // underscores, a hyphen stays, and the two bytes of the accented letter become a single
  // underscore. The pipeline's own name keeps its space. A path with no folder gets "./", and one
  // with no file name falls back to "pipeline".
  const std::vector<Case> cases = {
      {"line2/pipeline.toml", "overhead", "line2/.velmor/pipeline.separation-overhead.json"},
      {"pipeline.toml", "192.168.0.20", "./.velmor/pipeline.separation-192_168_0_20.json"},
      {"a/top side.toml", "k\xc3\xa4m-1 x", "a/.velmor/top side.separation-k_m-1_x.json"},
      {"a/", "cam", "a/.velmor/pipeline.separation-cam.json"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(separation_record_path(c.pipeline, c.camera).string(), c.path) << c.pipeline;
}

TEST(Separation, Grid) {
  TuneArgs args;
  const ExposureRange wide{20, 1'000'000, std::nullopt};
  // Nine steps, each the square root of two times the one before, from a quarter of the current
  // exposure to four times it.
  EXPECT_EQ(separation_grid(args, wide, 1'000),
            (std::vector<double>{250, 353.5533905932738, 500, 707.1067811865476, 1000,
                                 1414.213562373095, 2000, 2828.42712474619, 4000}));
  // The steps 2000, 2828 and 4000 exceed the limit and give way to one entry at 1500, which leaves
  // seven values with no duplicate.
  const ExposureRange upto1500{20, 1'500, std::nullopt};
  const std::vector<double> held = separation_grid(args, upto1500, 1'000);
  EXPECT_EQ(std::vector<double>(held.end() - 3, held.end()),
            (std::vector<double>{1000, 1414.213562373095, 1500}));
  EXPECT_EQ(held.size(), 7u);
  // With a flicker period each exposure is a whole number of periods, here one to four, even
  // though the current 3000 us is shorter than one period.
  args.flicker_period = 10'000;
  EXPECT_EQ(separation_grid(args, wide, 3'000),
            (std::vector<double>{10'000, 20'000, 30'000, 40'000}));
}

TEST(Separation, ChoiceTakesTheLowerOfTwoEquallyNear) {
  // Leaving out the separation makes a row without numbers, as for an exposure where a part could
  // not be measured.
  const auto row = [](double exposure, std::optional<double> separation) {
    SeparationRow r{exposure, std::nullopt};
    if (separation) r.numbers = SeparationRow::Numbers{*separation, 1, 2};
    return r;
  };
  // The best separation, 3, appears in rows 1 and 3, each one step from row 2, so the lower index
  // has to win. The row without numbers and the one with NaN must never be chosen.
  const std::vector<SeparationRow> rows = {row(250, 1),
                                           row(500, 3),
                                           row(1000, 2),
                                           row(2000, 3),
                                           row(4000, std::nullopt),
                                           row(8000, std::nan(""))};
  const std::optional<SeparationChoice> choice = choose_separation(rows);
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->row, 1u);
  EXPECT_EQ(choice->best, 3);
  // With no measured row there is no choice at all, rather than a default one.
  EXPECT_FALSE(choose_separation({row(1, std::nullopt)}));
}

// Runs of the goal against one record in a real folder, each run's part scored by a function of
// the exposure.
class SeparationRuns : public testing::Test {
 protected:
  using Scorer = std::function<TrialRecord(double exposure)>;

  // The answer has three states: an error, success with no exposure because the other kind of part
  // is still to come, and success with the chosen exposure.
  struct Outcome {
    Result<std::optional<double>> answer;
    std::string out;
  };

  // Performs one run against the shared record file. restored_ and set_ add up over a test's runs,
  // while trials_ counts the latest run only.
  Outcome run(TunePart part, const Scorer& scorer, const std::string& score = "m.score",
              bool json = false) {
    TuneArgs args;
    args.camera = "cam";
    args.goal = TuneGoal::Separation;
    args.part = part;
    args.json = json;
    SeparationRun setup;
    setup.record = record_;
    setup.score = score;
    // The centre of the grid, so a new record covers 250 to 4000 us in nine steps.
    setup.exposure_before = 1'000;
    // Both callbacks only note that they were called, which lets a test tell a run that put the
    // exposure back from one that set a new one.
    setup.restore = [this] { ++restored_; };
    setup.set_exposure = [this](double exposure) {
      set_.push_back(exposure);
      return Status{};
    };
    trials_ = 0;
    const TrialFn trial = [&](double exposure, std::optional<double>) -> Result<TrialRecord> {
      ++trials_;
      TrialRecord record = scorer(exposure);
      // Filled in here so that scorers need to supply only the measurements.
      record.exposure_us = exposure;
      return record;
    };
    testing::internal::CaptureStdout();
    Result<std::optional<double>> answer = measure_separation(args, kRange, setup, trial);
    // A braced list is evaluated left to right and the run is already over, so the capture holds
    // all its output. It must end here, since GoogleTest allows one stdout capture at a time.
    return {std::move(answer), testing::internal::GetCapturedStdout()};
  }

  // Turns a function from exposure to score values into a scorer. An empty list stands for a score
  // that was absent.
  static Scorer scores(std::function<std::vector<double>(double)> values) {
    return [values](double exposure) {
      TrialRecord record;
      record.scores = values(exposure);
      return record;
    };
  }

  std::string record_text() { return folder_.read(record_); }

  // Wide enough that neither limit cuts the grid around 1000 us.
  const ExposureRange kRange{20, 1'000'000, std::nullopt};
  velmor::test::TempFolder folder_{"separation"};
  // Must come after folder_, whose path its initialiser uses.
  fs::path record_ = separation_record_path(folder_ / "line/pipeline.toml", "cam");
  int restored_ = 0;
  int trials_ = 0;
  std::vector<double> set_;
};

TEST_F(SeparationRuns, GoodThenBadChoosesAndSets) {
  // Good parts score 10 with a spread that grows away from 1,000 us; bad ones score 12.
  const auto good = scores([](double e) {
    // The spread is 0.1 at 1000 us and 2.1 at 250 us, two halvings away. The values lie s either
    // side of 10, so the mean stays 10.
    const double s = 0.1 + std::abs(std::log2(e / 1000));
    return std::vector<double>{10 - s, 10 + s};
  });
  const auto bad = scores([](double) { return std::vector<double>{12, 12}; });

  Outcome first = run(TunePart::Good, good);
  ASSERT_TRUE(first.answer.ok()) << first.answer.error().text();
  // One kind of part alone gives nothing to compare, so the run succeeds without an answer.
  EXPECT_EQ(*first.answer, std::nullopt);
  EXPECT_EQ(first.out,
            "Measured a good part (1 good, 0 bad so far). Put a bad part under the camera and run "
            "again with --part bad.\n");
  // Having chosen nothing, the run puts the exposure back.
  EXPECT_EQ(restored_, 1);
  EXPECT_EQ(trials_, 9);
  const std::string text = record_text();
  EXPECT_EQ(text.rfind("{\n  \"grid\": [\n    250.0,", 0), 0u) << text;
  EXPECT_EQ(text.back(), '}');
  const nlohmann::json saved = nlohmann::json::parse(text);
  EXPECT_EQ(saved["score"], "m.score");
  EXPECT_EQ(saved["parts"][0]["part"], "good");
  // Index 4 is the fifth grid step, 1000 us, where the spread is 0.1.
  EXPECT_EQ(saved["parts"][0]["values"][4], nlohmann::json::parse("[9.9, 10.1]"));

  Outcome second = run(TunePart::Bad, bad, "m.score", true);
  ASSERT_TRUE(second.answer.ok()) << second.answer.error().text();
  EXPECT_EQ(*second.answer, 1000);
  EXPECT_EQ(set_, std::vector<double>{1000});
  // Still 1 from the first run: a run that sets its chosen exposure must not then put the old one
  // back.
  EXPECT_EQ(restored_, 1);
  // Under --json: the part event and the separation event, no table.
  const std::string shown = record_.string();
  const std::size_t cut = second.out.find('\n');
  ASSERT_NE(cut, std::string::npos);
  EXPECT_EQ(
      second.out.substr(0, cut + 1),
      "{\"bad\":1,\"event\":\"part\",\"good\":1,\"part\":\"bad\",\"record\":\"" + shown + "\"}\n");
  nlohmann::json event = nlohmann::json::parse(second.out.substr(cut + 1));
  // The distance between the means, 12 - 10, over the summed spreads, 0.1 + 0, plus a small term
  // that keeps steady parts from dividing by zero. That term is 1e-9 times the larger mean, 12.
  EXPECT_NEAR(event["separation"].get<double>(), 2 / (0.1 + 1.2e-8), 1e-9);
  // Removed once checked with a tolerance, so the remaining fields can be compared exactly.
  event.erase("separation");
  EXPECT_EQ(event, nlohmann::json::parse("{\"bad\":12.0,\"event\":\"separation\",\"exposure_us\":"
                                         "1000.0,\"good\":10.0,\"parts\":{\"bad\":1,\"good\":1}}"));

  Outcome third = run(TunePart::Bad, bad);
  ASSERT_TRUE(third.answer.ok()) << third.answer.error().text();
  EXPECT_NE(third.out.find("      exposure    1000.0 us  good 10.0000  bad 12.0000  "
                           "separation 20.00\n"),
            std::string::npos)
      << third.out;
  // Here the good part's spread is 2.1, so the separation is 2 / 2.1, or 0.95.
  EXPECT_NE(third.out.find("      exposure     250.0 us  good 10.0000  bad 12.0000  "
                           "separation 0.95\n"),
            std::string::npos)
      << third.out;
  EXPECT_NE(third.out.find("Best told apart at 1000.0 us: good 10.0000, bad 12.0000, a "
                           "separation of 20.00 (1 good, 2 bad parts).\n"),
            std::string::npos)
      << third.out;
  // Each run adds a part and replaces none, so the second bad part is stored beside the first.
  EXPECT_EQ(nlohmann::json::parse(record_text())["parts"].size(), 3u);
}

TEST_F(SeparationRuns, SeparationOfExactlyOnePassesAndBelowRefuses) {
  // Perfectly steady parts: the separation is the distance over the 1e-9 term alone.
  const auto zero = scores([](double) { return std::vector<double>{0, 0}; });
  ASSERT_TRUE(run(TunePart::Good, zero).answer.ok());
  // The means are 1e-9 apart with no spread, and 1e-9 / 1e-9 is exactly 1, the lowest separation
  // that is accepted.
  Outcome one = run(TunePart::Bad, scores([](double) { return std::vector<double>{1e-9}; }));
  ASSERT_TRUE(one.answer.ok()) << one.answer.error().text();
  EXPECT_EQ(*one.answer, 1000);  // all nine tied: the middle of the grid

  // Without this the parts of the accepted pair would be counted in the next comparison.
  fs::remove(record_);
  ASSERT_TRUE(run(TunePart::Good, zero).answer.ok());
  restored_ = 0;
  // The same division now gives 0.99, just under the limit.
  Outcome below = run(TunePart::Bad, scores([](double) { return std::vector<double>{0.99e-9}; }));
  ASSERT_FALSE(below.answer.ok());
  EXPECT_EQ(below.answer.error().text(),
            "good and bad overlap at every exposure: the best, at 1000 us, puts their means "
            "0.0000 apart against spreads summing to 0.0000 (a separation of 0.99; 1 is where "
            "they stop touching). `m.score` does not tell these parts apart -- a different "
            "measurement, a different region, or the light is what to change.");
  EXPECT_EQ(restored_, 1);
  // The one entry is from the accepted run. A second would mean that the refused run had set an
  // exposure too.
  EXPECT_TRUE(set_.empty() || set_.size() == 1);
  EXPECT_EQ(nlohmann::json::parse(record_text())["parts"].size(), 2u);  // the part stays
}

TEST_F(SeparationRuns, BrokenRecordsAndAnotherScoreLeaveTheFile) {
  const std::string shown = record_.string();
  const std::string again = "reading " + shown + ": --reset starts again: ";
  const std::string parts = R"(, "score": "m.score", "grid": [1000])";
  struct Case {
    std::string text;
    std::string message;  // the start of it
  };
  // All but the last are damaged in one way each. The last is well formed but was scored by
  // another measurement. Several damaged ones also name m.score while the run asks for
  // other.score, so the damage has to be reported before the scores are compared.
  const std::vector<Case> cases = {
      {"{\"parts\": [", "reading " + shown + ": "},
      {"[1, 2]", again + "no parts"},
      {R"({"parts": [{"part": "ugly", "values": []}])" + parts + "}",
       again + "a part that is not a good or bad part's scores"},
      {R"({"parts": [{"part": "good"}])" + parts + "}",
       again + "a part that is not a good or bad part's scores"},
      {R"({"parts": [], "grid": [1000]})", again + "no score"},
      {R"({"parts": [], "score": "m.score", "grid": [1000, "x"]})", again + "no exposures"},
      {R"({"parts": [{"part": "good", "values": [[1]]}])" + parts + "}",
       "the parts measured so far were scored by `m.score`, and this one would be scored by "
       "`other.score`: two numbers cannot be compared. Score it by `m.score`, or start again "
       "with --reset."},
  };
  for (const Case& c : cases) {
    folder_.write(record_, c.text);
    Outcome outcome =
        run(TunePart::Good, scores([](double) { return std::vector<double>{1}; }), "other.score");
    ASSERT_FALSE(outcome.answer.ok()) << c.text;
    EXPECT_EQ(outcome.answer.error().text().rfind(c.message, 0), 0u)
        << outcome.answer.error().text();
    // The record is checked before anything is measured, so a refusal costs no trial.
    EXPECT_EQ(trials_, 0) << c.text;
    // Compared as text, because a refused run must not even reformat the file.
    EXPECT_EQ(record_text(), c.text);
  }
}

TEST_F(SeparationRuns, ShortAndTextValuesReadAsAbsent) {
  // A hand-edited record: the good part lost its last two values, a bad one has a text.
  folder_.write(record_, R"({"grid": [1000, 2000, 4000], "score": "m.score", "parts": [
    {"part": "good", "values": [[1, 1]]},
    {"part": "bad", "values": [[5, 5], [5, "x"], [5, 5]]}]})");
  // The new part is measured on the record's own three exposures, not on a grid around the current
  // one, so that its values line up with the earlier parts.
  Outcome outcome = run(TunePart::Good, scores([](double e) {
                          return e == 4000 ? std::vector<double>{} : std::vector<double>{1, 1};
                        }));
  ASSERT_TRUE(outcome.answer.ok()) << outcome.answer.error().text();
  // Only 1000 us has values for all three parts, so it is the only candidate.
  EXPECT_EQ(*outcome.answer, 1000);
  // Neither kind has any spread, so the small term alone divides: 4 / (5 x 1e-9) = 800000000.
  EXPECT_EQ(outcome.out.substr(0, outcome.out.find("Best")),
            "      exposure    1000.0 us  good 1.0000  bad 5.0000  separation 800000000.00\n"
            "      exposure    2000.0 us  absent or washed out for a part\n"
            "      exposure    4000.0 us  absent or washed out for a part\n");
  const nlohmann::json saved = nlohmann::json::parse(record_text());
  // One text makes the whole list for that exposure null. The remaining number is not used by
  // itself.
  EXPECT_EQ(saved["parts"][1]["values"], nlohmann::json::parse("[[5.0, 5.0], null, [5.0, 5.0]]"));
  EXPECT_EQ(saved["parts"][2]["values"], nlohmann::json::parse("[[1.0, 1.0], [1.0, 1.0], null]"));
  EXPECT_EQ(saved["grid"], nlohmann::json::parse("[1000, 2000, 4000]"));
}

TEST_F(SeparationRuns, WashedOutEverywhereRefusesWithThePartKept) {
  ASSERT_TRUE(
      run(TunePart::Good, scores([](double) { return std::vector<double>{1}; })).answer.ok());
  Outcome outcome = run(TunePart::Bad, [](double) {
    TrialRecord record;
    record.scores = {2};
    // Just over the 5% limit for white, so the score of 2 must be ignored although it is present.
    record.bright = 0.06;
    return record;
  });
  ASSERT_FALSE(outcome.answer.ok());
  EXPECT_EQ(outcome.answer.error().text(),
            "`m.score` was absent, or the region more than 5% white or black, for some part at "
            "every exposure, so no exposure could measure how far apart good and bad are. Check "
            "the inspection finds what it measures on both.");
  // The washed-out exposure is stored as null, so later runs also see it as unmeasured.
  EXPECT_EQ(nlohmann::json::parse(record_text())["parts"][1]["values"][0], nullptr);
}

TEST_F(SeparationRuns, Reset) {
  const fs::path pipeline = folder_ / "line/pipeline.toml";
  testing::internal::CaptureStdout();
  ASSERT_TRUE(reset_separation(pipeline, "cam", false).ok());  // nothing there: fine
  // Any content will do, since a reset deletes the record and does not need it to be complete.
  folder_.write(record_, "{}");
  ASSERT_TRUE(reset_separation(pipeline, "cam", true).ok());
  // The plain sentence comes from the first call and the JSON event from the second, so each mode
  // prints only its own form.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "No parts measured: the next --part starts again.\n{\"event\":\"reset\"}\n");
  EXPECT_FALSE(fs::exists(record_));
}

}  // namespace
}  // namespace velmor::cli
