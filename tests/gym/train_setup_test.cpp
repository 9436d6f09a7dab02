// What `gym train` settles before the trainer starts: the options read from its words, the
// captures held out from the seed, the run folder's name and the job the trainer reads.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "gym/trainer/held_out.hpp"
#include "gym/trainer/run_folder.hpp"
#include "gym/trainer/train_job.hpp"
#include "gym/trainer/train_options.hpp"
#include "support/temp_folder.hpp"

namespace velmor::gym {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

TEST(TrainOptions, ReadsEveryOptionAndKeepsTheLastOfARepeat) {
  Result<TrainOptions> defaults = parse_train_options({});
  ASSERT_TRUE(defaults.ok());
  EXPECT_EQ(defaults->epochs, 30U);
  EXPECT_EQ(defaults->batch, 16U);
  EXPECT_EQ(defaults->lr, 0.001);
  EXPECT_EQ(defaults->hold_out, 0.2);
  EXPECT_EQ(defaults->seed, 1U);
  EXPECT_FALSE(defaults->flip);
  EXPECT_TRUE(defaults->light);
  EXPECT_TRUE(defaults->pretrained);

  Result<TrainOptions> given = parse_train_options(
      {"--epochs", "+5", "--seed", "7", "--batch", "4294967295", "--lr", "+1e-2", "--hold-out",
       "0.89", "--flip", "--no-light", "--from-scratch", "--seed", "0"});
  ASSERT_TRUE(given.ok()) << given.error().text();
  EXPECT_EQ(given->epochs, 5U);
  EXPECT_EQ(given->batch, 4294967295U);
  EXPECT_EQ(given->lr, 0.01);
  EXPECT_EQ(given->hold_out, 0.89);
  EXPECT_EQ(given->seed, 0U);
  EXPECT_TRUE(given->flip);
  EXPECT_FALSE(given->light);
  EXPECT_FALSE(given->pretrained);

  EXPECT_EQ(parse_train_options({"--hold-out", "0"})->hold_out, 0.0);
  EXPECT_FALSE(std::signbit(parse_train_options({"--hold-out", "-0"})->hold_out));
  EXPECT_EQ(parse_train_options({"--seed", "18446744073709551615"})->seed, UINT64_MAX);
}

TEST(TrainOptions, RefusesWithTheOptionsOwnWords) {
  const std::string passes = " is a count of passes, like 30";
  const std::string share =
      " is the share of captures kept back to score on, from 0 to 0.9, like 0.2";
  const std::vector<std::pair<Words, std::string>> cases = {
      {{"--epochs", "0"}, "--epochs" + passes},
      {{"--epochs", "4294967296"}, "--epochs" + passes},
      {{"--epochs", "-3"}, "--epochs" + passes},
      {{"--epochs", "+"}, "--epochs" + passes},
      {{"--epochs", "++5"}, "--epochs" + passes},
      {{"--epochs", ""}, "--epochs" + passes},
      {{"--epochs", "2.0"}, "--epochs" + passes},
      {{"--batch", "0"}, "--batch is a count of crops per step, like 16"},
      {{"--seed", "18446744073709551616"}, "--seed is a whole number"},
      {{"--seed", "-1"}, "--seed is a whole number"},
      {{"--lr", "0"}, "--lr is a learning rate, like 0.001"},
      {{"--lr", "-0.1"}, "--lr is a learning rate, like 0.001"},
      {{"--lr", "inf"}, "--lr is a learning rate, like 0.001"},
      {{"--lr", "NaN"}, "--lr is a learning rate, like 0.001"},
      {{"--lr", "1e999"}, "--lr is a learning rate, like 0.001"},
      {{"--lr", "fast"}, "--lr is a learning rate, like 0.001"},
      {{"--hold-out", "0.9"}, "--hold-out" + share},
      {{"--hold-out", "-0.1"}, "--hold-out" + share},
      {{"--hold-out", "nan"}, "--hold-out" + share},
      {{"--epochs"}, "--epochs needs a value"},
      {{"--flip", "--hold-out"}, "--hold-out needs a value"},
      // A value option takes the next word, whatever it is.
      {{"--seed", "--flip"}, "--seed is a whole number"},
      {{"gym/other"}, "gym train does not take `gym/other`"},
      {{"--json"}, "gym train does not take `--json`"},
      {{"--epochs", "3", "-x"}, "gym train does not take `-x`"},
  };
  for (const auto& [words, message] : cases) {
    Result<TrainOptions> read = parse_train_options(words);
    ASSERT_FALSE(read.ok()) << words.front();
    EXPECT_EQ(read.error().kind(), ErrorKind::Usage);
    EXPECT_EQ(read.error().text(), message);
  }
}

// Items as the export hands them over: capture ids with a class index.
std::vector<nlohmann::json> items(const std::vector<std::pair<std::string, int>>& list) {
  std::vector<nlohmann::json> out;
  for (const auto& [id, index] : list) out.push_back({{"capture", id}, {"class", index}});
  return out;
}

std::string id(int n) {
  std::string text = std::to_string(n);
  return std::string(6 - text.size(), '0') + text;
}

TEST(HeldOut, SplitMixDrawsAsPublished) {
  SplitMix64 draws(0);
  EXPECT_EQ(draws.next(), 0xE220A8397B1DCDAFULL);
  EXPECT_EQ(draws.next(), 0x6E789E6AA1B965F4ULL);
  EXPECT_EQ(draws.next(), 0x06C45D188009454FULL);
}

TEST(HeldOut, ChoosesFromTheSeedGroupByGroup) {
  using Ids = std::vector<std::string>;
  // Ten captures of class 0 and two of class 1: 2.5 rounds to 3 and 0.5 to 1, and the generator
  // goes on from the first class into the second. Items come out of order; the choice does not
  // depend on it.
  std::vector<std::pair<std::string, int>> twelve;
  for (int n = 12; n >= 1; --n) twelve.emplace_back(id(n), n <= 10 ? 0 : 1);
  EXPECT_EQ(choose_held_out(items(twelve), GymTask::Classify, 2, 0.25, 1),
            (Ids{"000003", "000005", "000009", "000012"}));
  // The same seed on the same export, the same list.
  EXPECT_EQ(choose_held_out(items(twelve), GymTask::Classify, 2, 0.25, 1),
            choose_held_out(items(twelve), GymTask::Classify, 2, 0.25, 1));

  // Three at 0.2 keep one back (0.6 rounds to 1); two keep none (0.4 rounds to 0).
  EXPECT_EQ(choose_held_out(items({{"c", 0}, {"a", 0}, {"b", 0}, {"e", 1}, {"d", 1}}),
                            GymTask::Classify, 2, 0.2, 7),
            Ids{"b"});
  // A class of one capture always trains, and so does the last of any class.
  EXPECT_EQ(choose_held_out(items({{"a", 0}, {"b", 1}, {"c", 1}}), GymTask::Classify, 2, 0.89, 3),
            Ids{"b"});
  EXPECT_TRUE(choose_held_out(items(twelve), GymTask::Classify, 2, 0, 1).empty());

  // Anomaly: every defect is held out whatever the share, the good captures by the rule.
  const auto anomaly =
      items({{"g1", 0}, {"d2", 1}, {"g2", 0}, {"g3", 0}, {"d1", 1}, {"g4", 0}, {"g5", 0}});
  EXPECT_EQ(choose_held_out(anomaly, GymTask::Anomaly, 2, 0.2, 3), (Ids{"d1", "d2", "g3"}));
  EXPECT_EQ(choose_held_out(anomaly, GymTask::Anomaly, 2, 0, 3), (Ids{"d1", "d2"}));

  // Segment and detect draw among all items, whatever their class says.
  const std::vector<nlohmann::json> drawn = {
      {{"capture", "z"}}, {{"capture", "y"}}, {{"capture", "x"}}, {{"capture", "w"}}};
  EXPECT_EQ(choose_held_out(drawn, GymTask::Segment, 1, 0.5, 0), (Ids{"x", "y"}));
  EXPECT_EQ(choose_held_out(drawn, GymTask::Detect, 1, 0.5, 0), (Ids{"x", "y"}));

  // An item without a text capture id, or without a whole class index, is in no group.
  std::vector<nlohmann::json> odd = items({{"c", 0}, {"a", 0}, {"b", 0}, {"e", 1}, {"d", 1}});
  odd.push_back({{"capture", 5}, {"class", 0}});
  odd.push_back({{"capture", "f"}, {"class", "0"}});
  odd.push_back({{"capture", "g"}, {"class", 1.5}});
  EXPECT_EQ(choose_held_out(odd, GymTask::Classify, 2, 0.2, 7), Ids{"b"});
}

TEST(RunFolder, IsNamedAfterTheStartSecondAndNeverShared) {
  EXPECT_EQ(run_folder_name(0), "19700101-000000");
  EXPECT_EQ(run_folder_name(1798502400 + 3 * 3600 + 4 * 60 + 5), "20261229-030405");
  EXPECT_EQ(run_model_version("20261229-030405"), 20261229030405);
  EXPECT_EQ(run_model_version("19700101-000000"), 19700101000000);
  EXPECT_EQ(run_model_version("x"), 0);

  test::TempFolder temp("run-folder");
  const fs::path runs = temp / "gym/parts/runs";
  std::vector<std::uint64_t> readings = {100, 100, 100, 101};
  std::size_t read = 0;
  auto clock = [&] { return readings[std::min(read++, readings.size() - 1)]; };

  Result<RunFolder> first = create_run_folder(runs, clock);
  ASSERT_TRUE(first.ok()) << first.error().text();
  EXPECT_EQ(first->name, "19700101-000140");
  EXPECT_EQ(first->path, runs / "19700101-000140");
  EXPECT_EQ(first->started_at, 100U);
  EXPECT_TRUE(fs::is_directory(first->path));
  // A second run in the same second waits for the next one.
  Result<RunFolder> second = create_run_folder(runs, clock);
  ASSERT_TRUE(second.ok()) << second.error().text();
  EXPECT_EQ(second->name, "19700101-000141");
  EXPECT_EQ(second->started_at, 101U);

  temp.write("gym/file/runs", "not a folder");
  EXPECT_FALSE(create_run_folder(temp / "gym/file/runs", clock).ok());
}

TEST(TrainJob, IsIndentedInByteOrderWithoutAFinalLineFeed) {
  TrainOptions options;
  options.flip = true;
  options.seed = 18446744073709551615ULL;
  EXPECT_EQ(train_job_json(options, {"000002", "a\"b"}, 20261229030405),
            "{\n"
            "  \"augment\": {\n"
            "    \"flip\": true,\n"
            "    \"light\": true\n"
            "  },\n"
            "  \"batch\": 16,\n"
            "  \"epochs\": 30,\n"
            "  \"held_out\": [\n"
            "    \"000002\",\n"
            "    \"a\\\"b\"\n"
            "  ],\n"
            "  \"lr\": 0.001,\n"
            "  \"model_version\": 20261229030405,\n"
            "  \"pretrained\": true,\n"
            "  \"seed\": 18446744073709551615\n"
            "}");
  EXPECT_NE(train_job_json(options, {}, 1).find("\"held_out\": [],"), std::string::npos);
}

}  // namespace
}  // namespace velmor::gym
