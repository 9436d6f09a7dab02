// `velmor gym label`: the forms each task takes, what each writes into the capture's sidecar and
// prints, and that a refused form or label leaves the sidecar's bytes as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/run_program.hpp"
#include "cli/shell/usage_text.hpp"
#include "support/temp_folder.hpp"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

constexpr const char* kSidecarHead =
    "capture_version = 1\n# kept from the line\nframe = \"000012.png\"\nsource = \"/p/a.png\"\n";

class GymLabel : public ::testing::Test {
 protected:
  // A project of this task and classes with capture 12, its label as given.
  std::string project(const std::string& name, const std::string& task,
                      const std::vector<std::string>& classes, const std::string& label) {
    std::string text = "task = \"" + task + "\"\n";
    for (const std::string& c : classes) text += "[[class]]\nname = \"" + c + "\"\n";
    temp_.write("gym/" + name + "/gym.toml", text);
    temp_.write("gym/" + name + "/captures/000012.toml", kSidecarHead + label);
    return (temp_ / "gym" / name).string();
  }
  std::string sidecar(const std::string& folder) const {
    return temp_.read(fs::path(folder) / "captures/000012.toml");
  }

  TempFolder temp_{"gym-label"};
  const std::string forms_ = "\n\n" + cli::usage_lines_of("gym") + "\n";
};

TEST_F(GymLabel, ClassifyAndAnomalyTakeOneClass) {
  const std::string classify =
      project("sort", "classify", {"ok", "scratch"}, "\n[label]\nclass = \"\"\n");
  const ProgramOutput set = run_program({"gym", "label", classify, "12", "scratch", "--json"});
  EXPECT_EQ(set.exit_code, 0) << set.err;
  EXPECT_EQ(set.out, "000012\tscratch\n");
  EXPECT_EQ(sidecar(classify), std::string(kSidecarHead) + "\n[label]\nclass = \"scratch\"\n");

  const std::string c1 =
      "a classify project's label is one class: gym label <gym> <capture> <class>";
  const std::vector<std::pair<Words, std::string>> refused = {
      {{"dent"}, "error: `dent` is not one of this project's classes: ok, scratch\n"},
      {{"--nothing"},
       "error: a classifier always answers one of its classes, so \"nothing here\" is a class of "
       "its own: label it with the class that means nothing is wrong (ok, scratch).\n"},
      {{"ok", "scratch"}, "error: " + c1 + forms_},
      {{"--stdin"}, "error: " + c1 + forms_},
      {{"--all"}, "error: " + c1 + forms_},
  };
  const std::string before = sidecar(classify);
  for (const auto& [rest, err] : refused) {
    Words args = {"gym", "label", classify, "000012.toml"};
    args.insert(args.end(), rest.begin(), rest.end());
    const ProgramOutput r = run_program(args);
    EXPECT_EQ(r.exit_code, err.ends_with(forms_) ? 64 : 3) << rest.front();
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(sidecar(classify), before);
  }
  // No word after the capture is the dispatcher's refusal, naming the form typed.
  EXPECT_EQ(run_program({"gym", "label", classify, "12"}).exit_code, 64);

  const ProgramOutput clear = run_program({"gym", "label", classify, "12", "--clear"});
  EXPECT_EQ(clear.out, "000012\tunanswered\n");
  EXPECT_EQ(sidecar(classify), std::string(kSidecarHead) + "\n[label]\nclass = \"\"\n");

  const std::string anomaly = project("looks", "anomaly", {"good", "defect"}, "");
  EXPECT_EQ(run_program({"gym", "label", anomaly, "12", "--clear"}).out, "000012\tunanswered\n");
  EXPECT_EQ(sidecar(anomaly), std::string(kSidecarHead) + "\n[label]\nclass = \"\"\n");
  EXPECT_EQ(run_program({"gym", "label", anomaly, "12", "--stdin"}).err,
            "error: an anomaly project's label is good or defect: gym label <gym> <capture> good" +
                forms_);
  EXPECT_EQ(run_program({"gym", "label", anomaly, "12", "--nothing"}).err,
            "error: an anomaly project labels a capture `good` or `defect`, so an empty one is "
            "`good`\n");
  EXPECT_EQ(run_program({"gym", "label", anomaly + "/gym.toml", "+12", "defect"}).out,
            "000012\tdefect\n");
}

TEST_F(GymLabel, SegmentAndDetectAreDrawn) {
  const std::string detect = project("find", "detect", {"dent"}, "\n[label]\ndone = false\n");
  EXPECT_EQ(run_program({"gym", "label", detect, "12", "dent"}).err,
            "error: a detect project's label is drawn: gym label <gym> <capture> --stdin, with "
            "[[object]] tables on standard input; --nothing for a capture with nothing in it; "
            "--clear to start again" +
                forms_);
  const ProgramOutput nothing = run_program({"gym", "label", detect, "12", "--nothing"});
  EXPECT_EQ(nothing.exit_code, 0);
  EXPECT_EQ(nothing.out, "000012\tnothing here\n");
  EXPECT_EQ(sidecar(detect), std::string(kSidecarHead) + "\n[label]\ndone = true\n");

  const std::string segment = project("paint", "segment", {"dent", "scratch"}, "");
  const std::string box =
      "kind = \"rect\"\ncenter = { x = 5, y = 5 }\nsize = { width = 2, height = 2 }\n";
  const ProgramOutput drawn =
      run_program_with_input({"gym", "label", segment, "12", "--stdin"},
                             "done = false\n[[paint]]\nclass = \"dent\"\n" + box +
                                 "[[paint]]\nclass = \"scratch\"\n" + box);
  EXPECT_EQ(drawn.exit_code, 0) << drawn.err;
  EXPECT_EQ(drawn.out, "000012\t2 paints, not done\n");
  const std::string stored = std::string(kSidecarHead) +
                             "\n[label]\ndone = false\n\n[[label.paint]]\ncenter = { x = 5, y = 5 "
                             "}\nclass = \"dent\"\nkind = \"rect\"\nsize = { height = 2, width = 2 "
                             "}\n\n[[label.paint]]\ncenter = { x = 5, y = 5 }\nclass = "
                             "\"scratch\"\nkind = \"rect\"\nsize = { height = 2, width = 2 }\n";
  EXPECT_EQ(sidecar(segment), stored);

  // A refused drawing, and input past the bound, leave the sidecar's bytes alone.
  const ProgramOutput wrong = run_program_with_input({"gym", "label", segment, "12", "--stdin"},
                                                     "[[paint]]\nclass = \"crack\"\n" + box);
  EXPECT_EQ(wrong.exit_code, 3);
  EXPECT_EQ(wrong.err,
            "error: in [[paint]] 1: `crack` is not one of this project's classes: dent, scratch\n");
  const ProgramOutput large = run_program_with_input({"gym", "label", segment, "12", "--stdin"},
                                                     std::string(16 * 1024 * 1024 + 1, '#'));
  EXPECT_EQ(large.exit_code, 3);
  EXPECT_EQ(large.err.rfind("error: reading the label from standard input: ", 0), 0u) << large.err;
  EXPECT_EQ(sidecar(segment), stored);

  EXPECT_EQ(run_program({"gym", "label", segment, "12", "--clear"}).out, "000012\tunanswered\n");
  EXPECT_EQ(sidecar(segment), std::string(kSidecarHead) + "\n[label]\ndone = false\n");
}

TEST_F(GymLabel, ReadsTheProjectCaptureAndSidecarBeforeTheForm) {
  const std::string classify = project("sort", "classify", {"ok"}, "\n[label]\nclass = \"\"\n");
  const ProgramOutput missing = run_program({"gym", "label", classify, "13", "--bad", "form"});
  EXPECT_EQ(missing.exit_code, 3);
  EXPECT_EQ(missing.err,
            "error: no capture `13` in gym/sort. `velmor gym health gym/sort` lists them.\n");

  // A name that climbs out of the captures folder names no capture, so the pipeline beside the
  // project is never written.
  temp_.write("pipeline.toml", "format_version = 2\n");
  const ProgramOutput climbing = run_program({"gym", "label", classify, "../../../pipeline", "ok"});
  EXPECT_EQ(climbing.exit_code, 3);
  EXPECT_EQ(temp_.read("pipeline.toml"), "format_version = 2\n");

  const std::string nowhere = (temp_ / "gym/none").string();
  const ProgramOutput none = run_program({"gym", "label", nowhere, "12", "ok"});
  EXPECT_EQ(none.exit_code, 64);
  EXPECT_EQ(none.err, "error: " + nowhere +
                          " is not a Gym project: it has no gym.toml. A project is a folder under "
                          "`gym/` beside the pipeline; `velmor gym new <pipeline> <name> --task "
                          "classify` makes one." +
                          forms_);

  temp_.write("gym/sort/captures/000012.toml", "label = \"ok\"\n");
  const ProgramOutput odd = run_program({"gym", "label", classify, "12", "ok"});
  EXPECT_EQ(odd.exit_code, 3);
  EXPECT_EQ(odd.err, "error: " + (temp_ / "gym/sort/captures/000012.toml").string() +
                         " is not a capture sidecar\n");
  temp_.write("gym/sort/captures/000012.toml", "label = = 1\n");
  const ProgramOutput broken = run_program({"gym", "label", classify, "12", "ok"});
  EXPECT_EQ(broken.exit_code, 3);
  EXPECT_EQ(broken.err.rfind("error: " + (temp_ / "gym/sort/captures/000012.toml").string() +
                                 " is not a capture sidecar: ",
                             0),
            0u)
      << broken.err;
  EXPECT_EQ(temp_.read("gym/sort/captures/000012.toml"), "label = = 1\n");
}

}  // namespace
}  // namespace velmor::test
