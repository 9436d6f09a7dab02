// What the trainer script refuses and the edges of its inputs, each a real run on a tiny export.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string_view>

#include "nn/onnx_model.hpp"
#include "trainer_run.hpp"

namespace velmor::gym {
namespace {

using test::TrainerCase;
using test::TrainerRun;

struct Refused {
  const char* what;
  nlohmann::json job;
  std::vector<std::string> options;
  std::vector<std::string> messages;  // the message is one of these
  std::vector<std::string> events;
};

TEST(TrainerRefusals, EachEndsWithItsErrorEventStatusOneAndNoModel) {
  const Refused cases[] = {
      {"one item to train on",
       {{"held_out", {"000001", "000002", "000003", "000004", "000005", "000006"}}},
       {"--task", "classify", "--count", "7"},
       {"there are 1 captures to train on, and training needs at least 2"},
       {"error"}},
      {"a colour crop in a grey project",
       nlohmann::json::object(),
       {"--task", "classify", "--bands", "1", "--colour-crop"},
       {"000001.png has 3 band(s) and the project says 1: export again"},
       {"start", "error"}},
      {"a learning rate that overflows",
       {{"lr", 1e12}, {"held_out", nlohmann::json::array()}},
       {"--task", "classify", "--count", "6"},
       {"the loss became nan at epoch 1: lower the learning rate",
        "the loss became inf at epoch 1: lower the learning rate",
        "the loss became nan at epoch 2: lower the learning rate",
        "the loss became inf at epoch 2: lower the learning rate"},
       {"start", "epoch", "error"}},
      {"a task not built",
       nlohmann::json::object(),
       {"--task", "classify", "--task-word", "paint"},
       {"training a paint model is not built"},
       {"error"}},
  };
  for (const Refused& c : cases) {
    TrainerCase trainer;
    trainer.make_export(test::job_json(c.job), c.options);
    TrainerRun run = trainer.train();
    EXPECT_EQ(run.code, 1) << c.what << "\n" << run.output << run.errors;
    std::vector<std::string> names = run.names();
    // An overflow may come in the first epoch or the second.
    if (names.size() == 2 && c.events.size() == 3) names.insert(names.begin() + 1, "epoch");
    EXPECT_EQ(names, c.events) << c.what << "\n" << run.output;
    ASSERT_FALSE(run.events.empty()) << c.what;
    const auto& last = run.events.back();
    EXPECT_EQ(test::keys(last), (std::vector<std::string>{"event", "message"})) << c.what;
    EXPECT_NE(std::find(c.messages.begin(), c.messages.end(), last.value("message", "")),
              c.messages.end())
        << c.what << ": " << last.dump();
    EXPECT_FALSE(std::filesystem::exists(trainer.run_folder() / "model.onnx")) << c.what;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(trainer.run_folder()),
                            std::filesystem::directory_iterator()),
              1)
        << c.what << ": only job.json stays";
  }
}

TEST(TrainerRefusals, ArgumentsAreTheParsersToRefuse) {
  TrainerCase trainer;
  trainer.make_export(test::job_json(), {"--task", "classify"});
  for (const std::vector<std::string>& argv :
       {std::vector<std::string>{"--export", trainer.export_folder().string()},
        std::vector<std::string>{"--export", "e", "--run", "r", "--epochs", "3"}}) {
    TrainerRun run = trainer.train(argv);
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.output, "");
    EXPECT_NE(run.errors.find("usage:"), std::string::npos) << run.errors;
  }
}

struct Edge {
  const char* what;
  nlohmann::json job;
  std::vector<std::string> options;
};

// Jobs at the edges of what the trainer takes: each trains all the same.
std::vector<Edge> edge_cases() {
  return {
      {"nothing held out", {{"held_out", nlohmann::json::array()}}, {"--task", "classify"}},
      {"a batch above the items", {{"batch", 50}}, {"--task", "classify"}},
      {"one item more than the batch",
       {{"batch", 3}, {"held_out", nlohmann::json::array()}},
       {"--task", "classify", "--count", "4"}},
      {"every mask unlabelled", nlohmann::json::object(), {"--task", "segment", "--blank-masks"}},
      {"no augmentation",
       {{"augment", {{"light", false}, {"flip", false}}}},
       {"--task", "classify"}},
  };
}

// A case shows as what it tries in the tests' messages.
void PrintTo(const Edge& c, std::ostream* out) {
  *out << c.what;
}

// Each edge trains in its own case, so that their trainer runs go side by side.
class TrainerEdge : public ::testing::TestWithParam<Edge> {};

TEST_P(TrainerEdge, BatchesAndHeldOutListsOfEverySizeTrain) {
  const Edge& c = GetParam();
  TrainerCase trainer;
  trainer.make_export(test::job_json(c.job), c.options);
  TrainerRun run = trainer.train();
  ASSERT_EQ(run.code, 0) << c.what << "\n" << run.output << run.errors;
  EXPECT_TRUE(std::filesystem::exists(trainer.run_folder() / "model.onnx")) << c.what;
  for (const auto& e : run.events) {
    if (e.at("event") != "epoch") continue;
    bool held = c.job.contains("held_out") ? !c.job.at("held_out").empty() : true;
    EXPECT_EQ(e.contains("held_out"), held) << c.what << ": " << e.dump();
    if (std::string(c.what) == "every mask unlabelled") {
      EXPECT_TRUE(e.at("train").at("accuracy").is_null()) << e.dump();
      EXPECT_TRUE(e.at("train").at("mean_iou").is_null()) << e.dump();
      EXPECT_EQ(e.at("loss"), 0.0) << e.dump();
    }
  }
  if (std::string(c.what) == "every mask unlabelled") {
    EXPECT_EQ(run.event("weights").at("weights"), nlohmann::json({1.0, 1.0}));
  }
}

INSTANTIATE_TEST_SUITE_P(EveryEdge, TrainerEdge, ::testing::ValuesIn(edge_cases()),
                         [](const ::testing::TestParamInfo<Edge>& info) {
                           std::string name = info.param.what;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

// `text` is `head`, something, then `tail`.
bool wraps(std::string_view text, std::string_view head, std::string_view tail) {
  return text.size() > head.size() + tail.size() && text.starts_with(head) && text.ends_with(tail);
}

// A pickle whose loading writes the file `marker`: proof that nothing loaded it.
std::string marker_pickle(const std::filesystem::path& marker) {
  return "cbuiltins\nopen\n(V" + marker.string() + "\nVw\ntR.";
}

TEST(TrainerPretrained, WeightsAreFetchedOnlyWhenReachableAndLoadedOnlyWhenPinned) {
  TrainerCase offline;
  offline.make_export(test::job_json({{"pretrained", true}}), {"--task", "classify"});
  TrainerRun fetched = offline.train();
  EXPECT_EQ(fetched.code, 1) << fetched.output << fetched.errors;
  EXPECT_EQ(fetched.names(), (std::vector<std::string>{"start", "log", "error"}));
  EXPECT_EQ(fetched.event("log").at("line"),
            "Downloading the model training starts from, from download.pytorch.org. This "
            "happens once on this computer.");
  EXPECT_TRUE(wraps(fetched.event("error").value("message", ""),
                    "the pretrained weights could not be fetched (",
                    "). Connect this machine once so they are cached, or train with "
                    "--from-scratch, which needs many more pictures"))
      << fetched.output;

  TrainerCase cached;
  cached.make_export(test::job_json({{"pretrained", true}}), {"--task", "segment"});
  std::filesystem::path marker = cached.folder() / "loaded";
  std::filesystem::path file = cached.checkpoints() / "mobilenet_v3_large-8738ca79.pth";
  cached.folder().write(file, marker_pickle(marker));
  TrainerRun refused = cached.train();
  EXPECT_EQ(refused.code, 1) << refused.output << refused.errors;
  EXPECT_EQ(refused.names(), (std::vector<std::string>{"start", "error"}));  // no download
  EXPECT_EQ(refused.event("error").at("message"),
            file.string() + " is not the pretrained file this Gym pins: delete it and train again");
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(TrainerPretrained, DinoIsRefusedUnreachableAndUnpinned) {
  TrainerCase offline;
  offline.make_export(test::job_json(),
                      {"--task", "anomaly", "--width", "28", "--height", "28", "--count", "12"});
  TrainerRun fetched = offline.train();
  EXPECT_EQ(fetched.code, 1) << fetched.output << fetched.errors;
  EXPECT_EQ(fetched.names(), (std::vector<std::string>{"start", "log", "error"}));
  EXPECT_EQ(fetched.event("log").at("line"),
            "Downloading the model training starts from, from github.com and "
            "dl.fbaipublicfiles.com. This happens once on this computer.");
  EXPECT_TRUE(wraps(fetched.event("error").value("message", ""), "DINOv2 could not be fetched (",
                    "). Connect this machine once so it is cached"))
      << fetched.output;

  TrainerCase cached;
  cached.make_export(test::job_json(),
                     {"--task", "anomaly", "--width", "28", "--height", "28", "--count", "12"});
  std::filesystem::path marker = cached.folder() / "loaded";
  std::filesystem::path file = cached.checkpoints() / "dinov2_vits14_pretrain.pth";
  cached.folder().write(file, marker_pickle(marker));
  TrainerRun refused = cached.train();
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.names(), (std::vector<std::string>{"start", "error"}));
  EXPECT_EQ(refused.event("error").at("message"),
            file.string() +
                " is not the DINOv2 this Gym pins: delete it and fit again to fetch it afresh");
  EXPECT_FALSE(std::filesystem::exists(marker));
}

}  // namespace
}  // namespace velmor::gym
