// The trainer script trains each task on a tiny export, and the model.onnx it writes is read by
// the cnn node's own loader and answers in our engine as PyTorch did.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <ostream>

#include "base/files.hpp"
#include "gym/trainer_script.hpp"
#include "nn/onnx_model.hpp"
#include "nn/plan.hpp"
#include "nodes/cnn/cnn_model.hpp"
#include "trainer_run.hpp"

namespace velmor::gym {
namespace {

using test::keys;
using test::TrainerCase;
using test::TrainerRun;
using Metadata = std::vector<std::pair<std::string, std::string>>;

TEST(TrainerScript, IsWrittenOutAsBuiltIn) {
  test::TempFolder folder("trainer-script");
  auto source = read_file(std::filesystem::path(VELMOR_SOURCE_DIR) / "src/gym/trainer/train.py");
  ASSERT_TRUE(source.ok());
  EXPECT_EQ(trainer_script(), *source);
  EXPECT_TRUE(trainer_script().starts_with(
      "\"\"\"The Gym's trainer: `velmor gym train` writes this file out and runs it. Do not edit "
      "it here.\"\"\"\n"));
  folder.write("env/train.py", "an edited copy");
  auto written = write_trainer_script(folder / "env");
  ASSERT_TRUE(written.ok()) << written.error().text();
  EXPECT_EQ(*written, folder / "env" / "train.py");
  EXPECT_EQ(folder.read(*written), trainer_script());
  auto missing = write_trainer_script(folder / "no such folder");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().text().find("no such folder/train.py"), std::string::npos);
}

struct TaskCase {
  const char* task;
  int bands;
  int width;
  int height;
  int shrink;
  std::vector<std::string> events;  // the names in order
  std::vector<std::string> scores;  // the keys of `train` and `held_out`
  Metadata metadata;
  std::uint64_t class_count;
};

// A case shows as its task and bands in the tests' names and messages.
void PrintTo(const TaskCase& c, std::ostream* out) {
  *out << c.task << ", " << c.bands << " band(s)";
}

// The member names of each event the trainer prints, in order.
std::vector<std::string> event_keys(const std::string& name) {
  if (name == "start") return {"event", "device", "train", "held_out", "torch"};
  if (name == "epoch") return {"event", "epoch", "epochs", "loss", "train", "held_out"};
  if (name == "anchors") return {"event", "smallest_px", "largest_px", "count"};
  if (name == "weights") return {"event", "weights"};
  if (name == "exported") return {"event", "file"};
  return {};
}

// Each element of ours within `tolerance` of PyTorch's, measured against the output's own scale
// (its largest magnitude, at least 1): a detector's corners are tens of pixels, decoded through
// an exponential, and only their scale makes a gap mean anything.
void expect_same_answers(const std::vector<double>& ours, const nlohmann::json& theirs,
                         double tolerance, const std::string& what) {
  ASSERT_EQ(ours.size(), theirs.size()) << what;
  double scale = 1;
  for (const auto& t : theirs) scale = std::max(scale, std::abs(t.get<double>()));
  double worst = 0;
  for (std::size_t i = 0; i < ours.size(); ++i)
    worst = std::max(worst, std::abs(ours[i] - theirs[i].get<double>()) / scale);
  EXPECT_LE(worst, tolerance) << what << " (scale " << scale << ")";
}

void expect_engine_agrees(const std::filesystem::path& model, const std::filesystem::path& answers,
                          std::vector<std::int64_t> shape, double tolerance = 1e-4) {
  auto plan = nn::load_plan(model);
  ASSERT_TRUE(plan.ok()) << plan.error().text();
  std::ifstream in(answers);
  nlohmann::json expected = nlohmann::json::parse(in);
  ASSERT_FALSE(expected.at("runs").empty());
  for (const auto& run : expected.at("runs")) {
    auto input = run.at("input").get<std::vector<float>>();
    auto ours = (*plan)->run(nn::Tensor::f32(shape, input));
    ASSERT_TRUE(ours.ok()) << ours.error().text();
    ASSERT_EQ(ours->size(), run.at("outputs").size());
    for (std::size_t k = 0; k < ours->size(); ++k) {
      std::vector<double> values;
      for (float v : (*ours)[k].floats()) values.push_back(v);
      expect_same_answers(values, run.at("outputs")[k], tolerance,
                          model.string() + " output " + std::to_string(k));
    }
  }
}

// Each task, in three bands and in one (at another size, and shrunk by 2 for a classifier).
std::vector<TaskCase> task_cases() {
  const Metadata classify3 = {
      {"velmor.task", "classify"}, {"velmor.classes", "[\"ok\", \"bad\"]"}, {"velmor.bands", "3"}};
  return {
      {"classify",
       3,
       32,
       32,
       1,
       {"start", "epoch", "epoch", "exported"},
       {"accuracy"},
       classify3,
       2},
      {"classify",
       1,
       42,
       28,
       2,
       {"start", "epoch", "epoch", "exported"},
       {"accuracy"},
       {{"velmor.task", "classify"},
        {"velmor.classes", "[\"ok\", \"bad\"]"},
        {"velmor.bands", "1"},
        {"velmor.shrink", "2"}},
       2},
      {"segment",
       3,
       32,
       32,
       1,
       {"start", "weights", "epoch", "epoch", "exported"},
       {"accuracy", "mean_iou"},
       {{"velmor.task", "segment"},
        {"velmor.classes", "[\"background\", \"scratch\"]"},
        {"velmor.bands", "3"}},
       2},
      {"detect",
       3,
       32,
       32,
       1,
       {"start", "anchors", "epoch", "epoch", "exported"},
       {"accuracy", "precision", "recall"},
       {{"velmor.task", "detect"},
        {"velmor.classes", "[\"pin\", \"dent\"]"},
        {"velmor.bands", "3"},
        {"velmor.boxes", "1"}},
       2},
      {"detect",
       1,
       42,
       28,
       1,
       {"start", "anchors", "epoch", "epoch", "exported"},
       {"accuracy", "precision", "recall"},
       {{"velmor.task", "detect"},
        {"velmor.classes", "[\"pin\", \"dent\"]"},
        {"velmor.bands", "1"},
        {"velmor.boxes", "1"}},
       2},
  };
}

// Each task trains in its own case, so that the trainer runs of the tasks go side by side.
class TrainerTask : public ::testing::TestWithParam<TaskCase> {};

TEST_P(TrainerTask, TrainsIntoAModelTheNodeRunsAsPyTorchDoes) {
  const TaskCase& c = GetParam();
  std::string what = std::string(c.task) + " " + std::to_string(c.bands) + " band(s)";
  TrainerCase trainer;
  trainer.make_export(test::job_json(),
                      {"--task", c.task, "--count", "10", "--width", std::to_string(c.width),
                       "--height", std::to_string(c.height), "--bands", std::to_string(c.bands),
                       "--shrink", std::to_string(c.shrink)});
  TrainerRun run = trainer.train_keeping_answers();
  ASSERT_EQ(run.code, 0) << what << "\n" << run.output << run.errors;
  EXPECT_EQ(run.names(), c.events) << what;
  for (const auto& e : run.events) {
    std::string name = e.at("event");
    EXPECT_EQ(keys(e), event_keys(name)) << what << ": " << e.dump();
    if (name == "epoch") {
      EXPECT_EQ(keys(e.at("train")), c.scores) << what;
      EXPECT_EQ(keys(e.at("held_out")), c.scores) << what;
      EXPECT_EQ(e.at("epochs"), 2);
    }
  }
  nlohmann::ordered_json start = run.event("start");
  EXPECT_EQ(start.at("device"), "cpu");
  EXPECT_EQ(start.at("train"), 8);
  EXPECT_EQ(start.at("held_out"), 2);
  EXPECT_EQ(run.event("exported").at("file"), "model.onnx");
  // The line is exactly as printed: ", " between members and ": " after keys.
  EXPECT_TRUE(run.output.starts_with("{\"event\": \"start\", \"device\": \"cpu\", \"train\": 8, "))
      << run.output;

  std::filesystem::path model_file = trainer.run_folder() / "model.onnx";
  auto raw = nn::read_model(model_file);
  ASSERT_TRUE(raw.ok()) << what << ": " << raw.error().text();
  EXPECT_EQ(raw->model_version, 20261229051300LL) << what;
  EXPECT_EQ(raw->metadata, c.metadata) << what;
  auto model = nodes::cnn_load_model(model_file.string());
  ASSERT_TRUE(model.ok()) << what << ": " << model.error().text();
  EXPECT_EQ(nodes::cnn_task_word(model->task), c.task);
  EXPECT_EQ(model->class_count, c.class_count) << what;
  EXPECT_EQ(model->bands, static_cast<std::uint64_t>(c.bands)) << what;
  EXPECT_EQ(model->shrink, static_cast<std::uint64_t>(c.shrink)) << what;
  EXPECT_EQ(model->model_version, "20261229051300");
  ASSERT_TRUE(model->input_size.has_value()) << what;
  EXPECT_EQ(*model->input_size, (std::pair<std::uint64_t, std::uint64_t>(c.height, c.width)))
      << what;
  if (std::string(c.task) == "detect") {
    EXPECT_EQ(model->anchors, run.event("anchors").at("count").get<std::uint64_t>());
    EXPECT_EQ(run.event("anchors").at("largest_px"), std::min(c.width, c.height));
  }
  SCOPED_TRACE(what);
  expect_engine_agrees(model_file, trainer.answers(), {1, c.bands, c.height, c.width});
  // The run folder gains the model and nothing else.
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(trainer.run_folder()))
    files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"job.json", "model.onnx"})) << what;
}

INSTANTIATE_TEST_SUITE_P(EveryTask, TrainerTask, ::testing::ValuesIn(task_cases()),
                         [](const ::testing::TestParamInfo<TaskCase>& info) {
                           return std::string(info.param.task) + "_" +
                                  std::to_string(info.param.bands) + "_bands";
                         });

TEST(TrainerTasks, AnAnomalyFitIsScoredByTheNodeAsPyTorchScoresIt) {
  TrainerCase trainer;
  trainer.make_export(test::job_json(),
                      {"--task", "anomaly", "--count", "12", "--width", "42", "--height", "28"});
  TrainerRun run = trainer.train_keeping_answers(true);
  ASSERT_EQ(run.code, 0) << run.output << run.errors;
  EXPECT_EQ(run.names(), (std::vector<std::string>{"start", "fitted", "epoch", "exported"}));
  nlohmann::ordered_json fitted = run.event("fitted");
  EXPECT_EQ(keys(fitted), (std::vector<std::string>{"event", "good", "patches", "kept", "scale"}));
  EXPECT_EQ(fitted.at("good"), 5);  // the even-numbered training items are good
  EXPECT_EQ(fitted.at("patches"), 5 * 6);
  EXPECT_EQ(fitted.at("kept"), 30);  // fewer than 1,000 patches: all are kept
  nlohmann::ordered_json epoch = run.event("epoch");
  EXPECT_EQ(keys(epoch), (std::vector<std::string>{"event", "fit", "epoch", "epochs", "loss",
                                                   "train", "held_out"}));
  EXPECT_EQ(epoch.at("fit"), true);
  EXPECT_EQ(keys(epoch.at("held_out")), (std::vector<std::string>{"accuracy", "caught"}));
  std::filesystem::path model_file = trainer.run_folder() / "model.onnx";
  auto raw = nn::read_model(model_file);
  ASSERT_TRUE(raw.ok()) << raw.error().text();
  EXPECT_EQ(raw->metadata, (Metadata{{"velmor.task", "anomaly"},
                                     {"velmor.classes", "[\"good\", \"defect\"]"},
                                     {"velmor.bands", "3"},
                                     {"velmor.cell", "14"}}));
  auto model = nodes::cnn_load_model(model_file.string());
  ASSERT_TRUE(model.ok()) << model.error().text();
  EXPECT_EQ(model->task, nodes::CnnTask::anomaly);
  // A cell's distance is a square root of |t|^2 - 2 t.b + |b|^2 over 384 features: near a kept
  // patch the three terms cancel, so float sums in another order move a score by a few 1e-4.
  expect_engine_agrees(model_file, trainer.answers(), {1, 3, 28, 42}, 1e-3);
}

}  // namespace
}  // namespace velmor::gym
