// `velmor gym runs`: a project's runs newest first, each run's record and evaluation read into
// its summary, and whatever is broken in a run folder shown as unfinished or not scored.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/run_program.hpp"
#include "support/temp_folder.hpp"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;

// Writes run folders by hand, lists them with `gym runs`, and checks the JSON and the
// tab-separated text. The task that project() puts in gym.toml decides how the evaluation written
// by run() is read and worded, so it must be set before listing. A damaged record or evaluation
// becomes null, `unfinished` or `not scored` for its own run, and the runs beside it are still
// listed. A gym.toml with an unknown task fails the whole command instead.
class GymRuns : public ::testing::Test {
 protected:
  // Rewrites gym.toml alone: runs already in the folder stay, so a test that changes the task
  // clears them itself.
  std::string project(const std::string& task) {
    temp_.write("gym/p/gym.toml", "task = \"" + task + "\"\n[[class]]\nname = \"a\"\n");
    return (temp_ / "gym/p").string();
  }
  // An empty `eval` writes no eval.json, as for a run not evaluated yet; a damaged evaluation has
  // to be passed as text.
  void run(const std::string& name, const std::string& record, const std::string& eval = {}) {
    temp_.write("gym/p/runs/" + name + "/run.toml", record);
    if (!eval.empty()) temp_.write("gym/p/runs/" + name + "/eval.json", eval);
  }
  nlohmann::json listed(const std::string& folder) {
    const ProgramOutput out = run_program({"gym", "runs", folder, "--json"});
    EXPECT_EQ(out.exit_code, 0) << out.err;
    return nlohmann::json::parse(out.out);
  }

  TempFolder temp_{"gym-runs"};
};

TEST_F(GymRuns, NoRunsFolderSaysHowToMakeOne) {
  const std::string folder = project("classify");
  const ProgramOutput text = run_program({"gym", "runs", folder});
  EXPECT_EQ(text.exit_code, 0);
  EXPECT_EQ(text.out, "no runs yet: `velmor gym train gym/p` makes one\n");
  const ProgramOutput json = run_program({"gym", "runs", folder, "--json"});
  EXPECT_EQ(json.out, "[]\n");

  // A folder without run.toml is not a run, even with an evaluation and a model in it.
  temp_.write("gym/p/runs/20260101-000000/eval.json", "{}");
  temp_.write("gym/p/runs/20260101-000000/model.onnx", "x");
  temp_.write("gym/p/runs/20260102-000000/run.toml/x", "");  // a folder named run.toml
  temp_.write("gym/p/runs/stray.txt", "");
  // None of these makes a run: run.toml is missing in the first folder, is itself a folder in the
  // second, and stray.txt is no folder.
  EXPECT_EQ(run_program({"gym", "runs", folder, "--json"}).out, "[]\n");
}

TEST_F(GymRuns, AFinishedClassifierWholeAndTheOrderNewestFirst) {
  const std::string folder = project("classify");
  // In the JSON the two held_out names become the count 2, the integer 1 is printed as 1.0, the
  // text `x` becomes null, and 36 right of 40 captures gives 0.9.
  run("20261201-101500",
      "[settings]\nepochs = 20\n[split]\nheld_out = [\"000001\", \"000002\"]\nresubstitution = "
      "false\n[environment]\ndevice = \"cpu\"\n[last_epoch]\nheld_out_accuracy = 1\n"
      "held_out_mean_iou = \"x\"\n[result]\nstatus = \"finished\"\n",
      R"({"captures": 40, "scored": "2026-12-01T10:30:00Z", "result": {"right": 36}})");
  run("20261130-090000", "[result]\nstatus = \"failed\"\nwhy = \"the trainer stopped\"\n");
  // Newest first means folder names in descending byte order: `z` sorts above `2`, so this run
  // leads although its name holds no time.
  run("zz-last-in-byte-order", "[settings]\nepochs = 3\n");
  run("20261201-120000", "not = [toml");

  const nlohmann::json runs = listed(folder);
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0]["run"], "zz-last-in-byte-order");
  EXPECT_EQ(runs[1]["run"], "20261201-120000");
  EXPECT_EQ(runs[2]["run"], "20261201-101500");
  EXPECT_EQ(runs[3]["run"], "20261130-090000");

  const std::string path = fs::absolute(temp_ / "gym/p/runs/20261201-101500").generic_string();
  const ProgramOutput json = run_program({"gym", "runs", folder, "--json"});
  // Matched as printed text, since a comparison of parsed JSON would take 1 and 1.0 as equal.
  // nlohmann::json writes the keys in alphabetical order by default.
  const std::string whole =
      R"({"device":"cpu","epochs":20,"held_out":2,"last_epoch":{"held_out_accuracy":1.0,)"
      R"("held_out_mean_iou":null},"path":")" +
      path +
      R"(","resubstitution":false,"run":"20261201-101500","score":{"accuracy":0.9,)"
      R"("scored":"2026-12-01T10:30:00Z"},"status":"finished","why":null})";
  EXPECT_NE(json.out.find(whole), std::string::npos) << json.out;

  // A broken record is unfinished with nulls; no [result] is unfinished too.
  EXPECT_EQ(runs[1]["status"], "unfinished");
  EXPECT_TRUE(runs[1]["epochs"].is_null());
  // The last_epoch object is there even for a record that does not parse, with null inside.
  EXPECT_TRUE(runs[1]["last_epoch"]["held_out_accuracy"].is_null());
  EXPECT_EQ(runs[0]["status"], "unfinished");
  EXPECT_EQ(runs[0]["epochs"], 3);
  EXPECT_TRUE(runs[0]["held_out"].is_null());
  EXPECT_EQ(runs[3]["why"], "the trainer stopped");

  const ProgramOutput text = run_program({"gym", "runs", folder});
  EXPECT_EQ(text.out,
            "zz-last-in-byte-order\tunfinished\tnot scored\n"
            "20261201-120000\tunfinished\tnot scored\n"
            "20261201-101500\tfinished\t90.0% right\n"
            "20261130-090000\tfailed\tnot scored\n");
}

TEST_F(GymRuns, EachTasksScoreAndItsText) {
  struct Case {
    std::string task;
    std::string eval;
    std::string text;
  };
  // Classify divides right by captures, so 3 with none given is 3 / 1, or 300.0%, and a missing
  // right counts as 0. Segment rounds to three decimals, 0.73456 to 0.735, and says just `scored`
  // without its number. Detect prints `-` for a precision that is not a number. Anomaly puts no
  // figure in the text.
  const std::vector<Case> cases = {
      {"classify", R"({"result": {"right": 3}})", "300.0% right"},  // no captures: over 1
      {"classify", R"({"captures": 0, "result": {}})", "0.0% right"},
      {"segment", R"({"result": {"mean_iou": 0.73456}})", "IoU 0.735"},
      {"segment", R"({"result": {"mean_iou": 0.5}})", "IoU 0.500"},
      {"segment", R"({"result": {}})", "scored"},
      {"detect", R"({"result": {"precision": "n/a", "recall": 0.8}})", "precision -, recall 80.0%"},
      {"detect", R"({"result": {"precision": 0.25, "recall": 1}})",
       "precision 25.0%, recall 100.0%"},
      {"anomaly", R"({"result": {"caught": 4, "false_rejects": 1}})", "scored"},
      {"anomaly", "{not json", "not scored"},
  };
  for (const Case& c : cases) {
    const std::string folder = project(c.task);
    fs::remove_all(temp_ / "gym/p/runs");
    run("r1", "[result]\nstatus = \"finished\"\n", c.eval);
    const ProgramOutput text = run_program({"gym", "runs", folder});
    EXPECT_EQ(text.out, "r1\tfinished\t" + c.text + "\n") << c.task << " " << c.eval;
  }
  const std::string folder = project("anomaly");
  fs::remove_all(temp_ / "gym/p/runs");
  // An empty run.toml is enough for a run to be listed and its evaluation read. `scored` is passed
  // on as it stands, here a bool instead of a time, and the missing false_rejects becomes null.
  run("r1", "", R"({"scored": true, "result": {"caught": 4}})");
  EXPECT_EQ(listed(folder)[0]["score"],
            nlohmann::json::parse(R"({"caught": 4, "false_rejects": null, "scored": true})"));
}

TEST_F(GymRuns, HeldOutCountsAndLastEpochNumbers) {
  const std::string folder = project("classify");
  run("a", "[split]\nheld_out = []\n[last_epoch]\nheld_out_accuracy = 1.0\n");
  run("b", "[last_epoch]\nheld_out_accuracy = \"1.0\"\nheld_out_mean_iou = 0.25\n");
  const nlohmann::json runs = listed(folder);
  // Newest first puts `b` at 0 and `a` at 1. An empty held_out list is a count of 0, while a
  // record without the list gives null.
  EXPECT_EQ(runs[1]["held_out"], 0);
  EXPECT_EQ(runs[1]["last_epoch"]["held_out_accuracy"], 1.0);
  EXPECT_TRUE(runs[0]["held_out"].is_null());
  // The quoted 1.0 is text and is not converted; the number beside it is still read.
  EXPECT_TRUE(runs[0]["last_epoch"]["held_out_accuracy"].is_null());
  EXPECT_EQ(runs[0]["last_epoch"]["held_out_mean_iou"], 0.25);
}

// The failure must leave stdout empty, so that a reader of the list gets no partial answer; the
// reason goes to stderr.
TEST_F(GymRuns, AProjectThatDoesNotLoadPrintsNothing) {
  temp_.write("gym/p/gym.toml", "task = \"juggle\"\n");
  const ProgramOutput out = run_program({"gym", "runs", (temp_ / "gym/p").string()});
  EXPECT_NE(out.exit_code, 0);
  EXPECT_EQ(out.out, "");
  EXPECT_NE(out.err, "");
}

}  // namespace
}  // namespace velmor::test
