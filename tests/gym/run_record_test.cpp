// The record of a training run: its opening written before the trainer starts, its completion
// after, the model checked through the cnn node's own reader, and the judgement of how the run
// ended.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/digest.hpp"
#include "gym/trainer/run_record.hpp"
#include "nodes/cnn_test_support.hpp"
#include "support/temp_folder.hpp"
#include "toml/parse.hpp"

namespace velmor::gym {
namespace {

namespace fs = std::filesystem;
using nodes::cnn_test::shaped_model;

GymProject project_of(GymTask task, std::vector<std::string> classes, std::uint32_t bands = 3) {
  GymProject project;
  project.folder = "/work/line/gym/parts";
  project.task = task;
  for (std::string& name : classes) project.classes.push_back({std::move(name), std::nullopt});
  project.bands = bands;
  return project;
}

const toml::Value* at(const toml::Value& document, std::string_view table, std::string_view key) {
  const toml::Value* section = document.as_table().find(table);
  return section == nullptr ? nullptr : section->as_table().find(key);
}

TEST(RunRecord, OpensWithTheSettingsAndTheSplit) {
  TrainOptions options;
  options.lr = 0.0005;
  options.flip = true;
  const GymProject project = project_of(GymTask::Classify, {"ok", "scratch"});
  EXPECT_EQ(
      run_record_opening(project, options, {"000002", "000005"}, 1798517700, 20261229041500, 12),
      "# A training run of `parts`, written by `velmor gym train`.\n"
      "run_version = 1\n"
      "task = \"classify\"\n"
      "model_version = 20261229041500\n"
      "started_at = 1798517700\n"
      "velmor = \"0.1.0\"\n"
      "\n"
      "[settings]\n"
      "epochs = 30\n"
      "batch = 16\n"
      "lr = 0.0005\n"
      "seed = 1\n"
      "pretrained = true\n"
      "light = true\n"
      "flip = true\n"
      "\n"
      "# Whole captures kept back to score on, decided before training started.\n"
      "[split]\n"
      "captures = 12\n"
      "hold_out = 0.2\n"
      "held_out = [\"000002\", \"000005\"]\n"
      "resubstitution = false\n");

  // Nothing held out: a share of 0 without a point, an empty list, scored on what it trained on.
  options.hold_out = 0;
  const std::string empty = run_record_opening(project, options, {}, 0, 0, 3);
  EXPECT_NE(empty.find("hold_out = 0\nheld_out = []\nresubstitution = true\n"), std::string::npos);

  // An id with a quote or a backslash keeps the record readable.
  const std::string odd = run_record_opening(project, options, {"a\"b", "c\\d"}, 0, 0, 3);
  Result<toml::Value> parsed = toml::parse_value(odd);
  ASSERT_TRUE(parsed.ok()) << odd;
  const toml::Value* held = at(*parsed, "split", "held_out");
  ASSERT_NE(held, nullptr);
  ASSERT_EQ(held->as_array().size(), 2U);
  EXPECT_EQ(held->as_array()[0].as_string(), "a\"b");
  EXPECT_EQ(held->as_array()[1].as_string(), "c\\d");
}

TEST(RunRecord, CompletesWithTheSectionsTheRunHas) {
  RunVerdict finished;
  finished.hash = "sha256:" + std::string(64, 'a');
  finished.facts = {{"task", toml::Value::string("classify")},
                    {"classes", toml::Value::integer(2)},
                    {"class_names", toml::Value::array({toml::Value::string("class_0"),
                                                        toml::Value::string("class_1")})}};
  StreamMemory stream;
  stream.environment = TrainerEnvironment{"cpu", "2.4.1+\"x\""};
  stream.last_epoch =
      nlohmann::json::parse(R"({"event":"epoch","epoch":2,"epochs":2,"loss":0.5,)"
                            R"("train":{"accuracy":1.0,"mean_iou":null,"caught":"x"},)"
                            R"("held_out":{"accuracy":1,"precision":0.25,"recall":0.1}})");
  const std::string text = run_record_completion(1798517800, finished, stream);
  EXPECT_EQ(text,
            "\n[result]\nfinished_at = 1798517800\nstatus = \"finished\"\n"
            "\n[environment]\ndevice = \"cpu\"\ntorch = \"2.4.1+\\\"x\\\"\"\n"
            "\n# What the model turned out to be, read through the cnn node's own code.\n"
            "[model]\nhash = \"sha256:" +
                std::string(64, 'a') +
                "\"\ntask = \"classify\"\nclasses = 2\nclass_names = [\"class_0\", \"class_1\"]\n"
                "\n# The trainer's own numbers at its last epoch. `velmor gym eval` scores the "
                "model itself.\n[last_epoch]\nepoch = 2\nloss = 0.5\ntrain_accuracy = 1\n"
                "held_out_accuracy = 1\nheld_out_precision = 0.25\nheld_out_recall = 0.1\n");
  EXPECT_TRUE(toml::parse_value(text).ok());

  // A failed run before the trainer started: the reason alone. An epoch or loss that is not a
  // number is left out rather than written as it came.
  RunVerdict failed;
  failed.why = "there are 1 captures to train on, and training needs at least 2\n\"x\"";
  StreamMemory odd;
  odd.last_epoch = nlohmann::json::parse(R"({"epoch":"two","loss":[1],"train":{"accuracy":0.5}})");
  const std::string failure = run_record_completion(5, failed, odd);
  EXPECT_EQ(failure,
            "\n[result]\nfinished_at = 5\nstatus = \"failed\"\nwhy = \"there are 1 captures to "
            "train on, and training needs at least 2\\n\\\"x\\\"\"\n"
            "\n# The trainer's own numbers at its last epoch. `velmor gym eval` scores the "
            "model itself.\n[last_epoch]\ntrain_accuracy = 0.5\n");
  EXPECT_EQ(run_record_completion(5, failed, {}),
            "\n[result]\nfinished_at = 5\nstatus = \"failed\"\nwhy = " +
                std::string("\"there are 1 captures to train on, and training needs at least "
                            "2\\n\\\"x\\\"\"\n"));
}

class TrainedModel : public ::testing::Test {
 protected:
  std::string model(const std::string& name, std::vector<test::onnx::Dim> input,
                    std::vector<std::vector<std::int64_t>> outputs,
                    const nodes::cnn_test::Metadata& metadata) {
    return temp_.write(name, shaped_model(std::move(input), outputs, metadata).bytes()).string();
  }
  test::TempFolder temp_{"trained-model"};
};

TEST_F(TrainedModel, MustBeWhatTheProjectNeeds) {
  const GymProject classify = project_of(GymTask::Classify, {"ok", "scratch"});
  const std::string fixed = model("fixed.onnx", {1, 3, 6, 8}, {{1, 2}},
                                  {{"velmor.task", "classify"}, {"velmor.bands", "3"}});
  Result<std::vector<NodeFact>> facts = verify_trained_model(classify, fixed, 8, 6);
  ASSERT_TRUE(facts.ok()) << facts.error().text();
  std::vector<std::string> names;
  for (const NodeFact& fact : *facts) names.push_back(fact.name);
  EXPECT_EQ(names, (std::vector<std::string>{"task", "classes", "bands", "shrink", "model_version",
                                             "class_names", "input_height", "input_width"}));

  const std::string open =
      model("open.onnx", {1, 3, "h", "w"}, {{1, 2}}, {{"velmor.task", "classify"}});
  GymProject grey = classify;
  grey.bands = 1;
  GymProject shrunk = classify;
  shrunk.shrink = 2;
  const GymProject segment = project_of(GymTask::Segment, {"dent", "scratch"});
  const std::vector<std::tuple<const GymProject*, std::string, std::string>> cases = {
      {&classify, open, "the model's input_width is missing and the project needs 8"},
      {&grey, fixed, "the model's bands is 3 and the project needs 1"},
      {&shrunk, fixed, "the model's shrink is 1 and the project needs 2"},
      {&segment, fixed, "the model's task is classify and the project needs segment"},
  };
  for (const auto& [project, file, message] : cases) {
    Result<std::vector<NodeFact>> checked = verify_trained_model(*project, file, 8, 6);
    ASSERT_FALSE(checked.ok()) << message;
    EXPECT_EQ(checked.error().text(), message);
  }
  EXPECT_EQ(verify_trained_model(classify, fixed, 6, 6).error().text(),
            "the model's input_width is 8 and the project needs 6");

  // A segmenter of two classes answers three: its background too.
  const std::string two =
      model("two.onnx", {1, 3, 6, 8}, {{1, 2, 6, 8}}, {{"velmor.task", "segment"}});
  EXPECT_EQ(verify_trained_model(segment, two, 8, 6).error().text(),
            "the model's classes is 2 and the project needs 3");
  const std::string three =
      model("three.onnx", {1, 3, 6, 8}, {{1, 3, 6, 8}}, {{"velmor.task", "segment"}});
  EXPECT_TRUE(verify_trained_model(segment, three, 8, 6).ok());

  const std::string junk = temp_.write("junk.onnx", "not a network").string();
  const Error unread = verify_trained_model(classify, junk, 8, 6).error();
  EXPECT_EQ(unread.message(), "the cnn node cannot read the model this run wrote");
  EXPECT_TRUE(unread.text().starts_with("the cnn node cannot read the model this run wrote: "))
      << unread.text();
}

TEST_F(TrainedModel, JudgesHowTheRunEnded) {
  const GymProject classify = project_of(GymTask::Classify, {"ok", "scratch"});
  const fs::path run = temp_ / "run";
  fs::create_directories(run);
  temp_.write("run/stderr.txt", "Traceback\nKeyError: 'x'\n");
  const platform::ChildEnd exited_0{platform::ChildEnd::Kind::exited, 0};
  const platform::ChildEnd exited_1{platform::ChildEnd::Kind::exited, 1};

  // No model: the trainer's error message, else the tail of its standard error.
  StreamMemory said;
  said.failure = "training a kite model is not built";
  EXPECT_EQ(judge_run(classify, run, 8, 6, exited_1, said)->why, said.failure);
  EXPECT_EQ(judge_run(classify, run, 8, 6, exited_0, {})->why,
            "the trainer stopped without a model: Traceback / KeyError: 'x'");

  model("run/model.onnx", {1, 3, 6, 8}, {{1, 2}}, {{"velmor.task", "classify"}});
  // A model left by a trainer that failed does not count.
  EXPECT_EQ(judge_run(classify, run, 8, 6, exited_1, said)->why, said.failure);
  EXPECT_EQ(judge_run(classify, run, 8, 8, exited_0, said)->why,
            "the model's input_height is 6 and the project needs 8");
  Result<RunVerdict> finished = judge_run(classify, run, 8, 6, exited_0, said);
  ASSERT_TRUE(finished.ok());
  EXPECT_TRUE(finished->finished());
  EXPECT_EQ(finished->hash, *file_sha256(run / "model.onnx"));
  EXPECT_EQ(finished->facts.size(), 8U);
}

}  // namespace
}  // namespace velmor::gym
