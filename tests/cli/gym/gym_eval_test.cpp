// `velmor gym eval`: a run's model scored through the cnn node's code on the captures in scope,
// the result kept in the run folder and shown again with --last. The models are small networks
// whose answers can be worked out by hand (tests/fixtures/gym_eval/make_models.py): a picture of
// one colour gives one answer everywhere.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/digest.hpp"
#include "cli/run_program.hpp"
#include "imaging/picture_codec.hpp"
#include "support/temp_folder.hpp"
#include "support/test_data.hpp"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Words = std::vector<std::string>;

// One colour as three bytes. capture() repeats it for every pixel in r, g, b order, matching the 3
// bands it passes to the PNG encoder.
struct Rgb {
  std::uint8_t r, g, b;
};
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kGreen{0, 255, 0};
constexpr Rgb kBlue{0, 0, 255};

// The name ties the helpers together: project(), capture() and run() all write below gym/<name>,
// so a test passes the same name to each. A name can have one run only, since the run folder's
// name is fixed and copying a model onto an existing file throws.
class GymEval : public ::testing::Test {
 protected:
  // A project of the task at gym/<name> with an 8 x 8 region at (4, 4) (28 x 28 for anomaly).
  std::string project(const std::string& name, const std::string& task,
                      const std::vector<std::string>& classes, int side = 8) {
    // The centre is worked out so that the region's corner stays at (4, 4) whatever the size: side
    // 8 gives centre 8 and covers 4 to 12, side 28 gives centre 18 and covers 4 to 32. An odd side
    // would move the corner by half a pixel, because side / 2 drops the fraction.
    std::string text = "task = \"" + task + "\"\n[region]\nkind = \"rect\"\ncenter = { x = " +
                       std::to_string(4 + side / 2) + ", y = " + std::to_string(4 + side / 2) +
                       " }\nsize = { width = " + std::to_string(side) +
                       ", height = " + std::to_string(side) + " }\n";
    // The classes are written in the order given, which matters to tests that compare a project's
    // class order with the run's.
    for (const std::string& c : classes) text += "[[class]]\nname = \"" + c + "\"\n";
    temp_.write("gym/" + name + "/gym.toml", text);
    return (temp_ / "gym" / name).string();
  }
  // A capture of one colour, `side` pixels square, with its label table's text.
  void capture(const std::string& name, const std::string& id, Rgb colour, const std::string& label,
               int side = 16) {
    // Three bytes for each pixel with no padding: the default side of 16 gives 256 pixels and 768
    // bytes. Row order does not matter, as every pixel is the same.
    std::vector<std::uint8_t> pixels;
    for (int i = 0; i < side * side; ++i)
      pixels.insert(pixels.end(), {colour.r, colour.g, colour.b});
    const auto png = imaging::encode_png(pixels, side, side, 3);
    // Stops before `*png` is read if encoding failed. ASSERT needs a function that returns void,
    // and it leaves only this helper, not the test that called it.
    ASSERT_TRUE(png.ok());
    temp_.write_bytes("gym/" + name + "/captures/" + id + ".png", *png);
    // The label text lands inside the [label] table, so it may start with plain keys and go on
    // with tables such as [[label.object]], but keys of the capture itself cannot follow it.
    temp_.write("gym/" + name + "/captures/" + id + ".toml",
                "capture_version = 1\nframe = \"" + id + ".png\"\n[label]\n" + label);
  }
  // A finished run of the project with the model pinned, holding out these captures.
  std::string run(const std::string& name, const std::string& model, const std::string& split) {
    const fs::path folder = temp_ / "gym" / name / "runs" / "20261201-100000";
    fs::create_directories(folder);
    fs::copy_file(source_file("tests/fixtures/gym_eval/" + model + ".onnx"), folder / "model.onnx");
    // The hash is taken from the copy in the run folder, so run.toml pins exactly the bytes that
    // will be scored.
    const Result<std::string> hash = file_sha256(folder / "model.onnx");
    // `split` follows the keys of [model], so it has to open its own table or be empty; an empty
    // one makes a run that held nothing out.
    temp_.write(folder / "run.toml", "[model]\nhash = \"" + *hash + "\"\n" + split);
    return folder.string();
  }
  // Reads a kept result back. Parsing throws on a file that is not JSON, which fails the test.
  // Results of --on are kept under another name, eval-on-<project folder>.json.
  json kept(const std::string& run_folder, const std::string& name = "eval.json") {
    return json::parse(temp_.read(fs::path(run_folder) / name));
  }

  // GoogleTest builds a new fixture object for each test, so no test sees the projects or kept
  // results of another.
  TempFolder temp_{"gym-eval"};
};

TEST_F(GymEval, AClassifierOnItsHeldOutCapturesKeptAndShownAgain) {
  const std::string p = project("colours", "classify", {"red", "green", "blue"});
  capture("colours", "000001", kRed, "class = \"red\"\n");
  capture("colours", "000002", kGreen, "class = \"red\"\n");  // the model says green
  capture("colours", "000003", kBlue, "class = \"blue\"\n");  // not held out
  capture("colours", "000004", kBlue, "class = \"\"\n");      // unanswered: never scored
  // Four entries, of which two are scored: 000004 has no answer in its label and 7 is not a
  // capture's id in text. Neither makes the command fail.
  const std::string r = run("colours", "colour_classifier",
                            "[split]\nheld_out = [\"000001\", \"000002\", \"000004\", 7]\n");

  const ProgramOutput scored = run_program({"gym", "eval", r, "--json"});
  ASSERT_EQ(scored.exit_code, 0) << scored.err;
  EXPECT_EQ(scored.err, "");
  const json document = json::parse(scored.out);
  EXPECT_EQ(document["scored"], "held_out");
  EXPECT_EQ(document["captures"], 2);
  EXPECT_EQ(document["on"], nullptr);
  // No --threshold was given, so this is the value used without one.
  EXPECT_EQ(document["threshold"], 0.6);
  EXPECT_EQ(document["absent"], json::array());
  // The run is named from gym/ down, not by the full path the command was given, so the text does
  // not depend on where the temporary folder lies.
  EXPECT_EQ(document["run"], "gym/colours/runs/20261201-100000");
  // 000001 is red and labelled red; 000002 is green but labelled red, so the model's green counts
  // as wrong.
  EXPECT_EQ(document["result"]["right"], 1);
  EXPECT_EQ(document["result"]["wrong"], 1);
  EXPECT_EQ(document["result"]["unanswered"], 0);

  // The file: the same document, indented, members in byte order, no line break at the end.
  const std::string file = temp_.read(fs::path(r) / "eval.json");
  EXPECT_EQ(json::parse(file), document);
  // Seventeen characters are the brace, the line break, two spaces and the 13 of `"absent": [],`.
  // Comparing parsed documents ignores layout, so the indent and the first member are checked on
  // the text.
  EXPECT_EQ(file.substr(0, 17), "{\n  \"absent\": [],");
  EXPECT_NE(file.back(), '\n');
  EXPECT_LT(file.find("\"captures\""), file.find("\"on\""));
  EXPECT_LT(file.find("\"run\""), file.find("\"scored\""));
  // nlohmann::json keeps members sorted by key and dump() without an indent writes one line, so
  // this pins standard output as the compact form in the same member order.
  EXPECT_EQ(scored.out, document.dump() + "\n");

  // --last shows it without scoring: its words after it are not read.
  const ProgramOutput last =
      run_program({"gym", "eval", r, "--last", "--threshold", "abc", "--json"});
  // `abc` would be refused if it came before --last. --json still takes effect after it, because
  // it is taken out of the words before the form is chosen.
  EXPECT_EQ(last.exit_code, 0) << last.err;
  EXPECT_EQ(json::parse(last.out), document);
  const ProgramOutput report = run_program({"gym", "eval", r, "--last"});
  EXPECT_EQ(report.exit_code, 0) << report.err;
  EXPECT_NE(report.out, "");
  // This call scores again instead of reading the file, and must print the same report that --last
  // made from the kept result.
  EXPECT_EQ(run_program({"gym", "eval", r}).out, report.out);

  // --all scores every labelled capture; a threshold of 1 answers nothing.
  const json all =
      json::parse(run_program({"gym", "eval", r, "--all", "--threshold", "1", "--json"}).out);
  EXPECT_EQ(all["scored"], "all");
  // --all brings in 000003, which was not held out, but still leaves out 000004, whose label has
  // no answer.
  EXPECT_EQ(all["captures"], 3);
  EXPECT_EQ(all["threshold"], 1.0);
  // Here `unanswered` counts labelled captures the model gave no answer for, not captures without
  // a label.
  EXPECT_EQ(all["result"]["unanswered"], 3);
}

TEST_F(GymEval, WordsAndTheirUsageMessages) {
  const std::string p = project("colours", "classify", {"red", "green", "blue"});
  capture("colours", "000001", kRed, "class = \"red\"\n");
  const std::string r = run("colours", "colour_classifier", "");
  const std::string threshold = "--threshold is the node's score_threshold, from 0 to 1, like 0.6";
  const std::string both =
      "--on scores every labelled capture of that project; --all is for the run's own project, "
      "so give one or the other";
  // Each row holds the words after `gym eval <run>`. Words are read in order: `--threshold 2` is
  // refused although --last follows it, while a bad threshold after --last is never looked at. The
  // last row gives a second run folder, which is refused like an unknown option.
  const std::vector<std::pair<Words, std::string>> refused = {
      {{"--threshold", "1.5"}, threshold},
      {{"--threshold", "-0.1"}, threshold},
      {{"--threshold", "abc"}, threshold},
      {{"--threshold", "nan"}, threshold},
      {{"--threshold"}, threshold},
      {{"--threshold", "2", "--last"}, threshold},
      {{"--on"}, "--on names the project to score on, like gym/real_signs"},
      {{"--on", p, "--all"}, both},
      {{"--all", "--on", p}, both},
      {{"--again"}, "gym eval does not take `--again`"},
      {{r}, "gym eval does not take `" + r + "`"},
  };
  for (const auto& [rest, message] : refused) {
    Words args = {"gym", "eval", r};
    args.insert(args.end(), rest.begin(), rest.end());
    const ProgramOutput out = run_program(args);
    EXPECT_EQ(out.exit_code, 64) << rest.front();
    // 7 is the length of "error: ". Only the start is compared, so text after the message is not
    // pinned here.
    EXPECT_EQ(out.err.substr(0, 7 + message.size()), "error: " + message) << rest.front();
    EXPECT_EQ(out.out, "");
  }
  // A refusal must come before any scoring, so no result may have been kept. This check has to
  // stay above the loop below, whose runs do score.
  EXPECT_FALSE(fs::exists(fs::path(r) / "eval.json"));

  // Thresholds at both ends are taken; a run that held nothing out is scored on what it learned.
  for (const char* edge : {"0", "1"}) {
    const ProgramOutput out = run_program({"gym", "eval", r, "--threshold", edge, "--json"});
    EXPECT_EQ(out.exit_code, 0) << out.err;
    EXPECT_EQ(json::parse(out.out)["scored"], "training");
  }
}

TEST_F(GymEval, LastBeforeAnyScoring) {
  project("colours", "classify", {"red"});
  // No capture is written, so --last has to answer from the run folder alone.
  const std::string r = run("colours", "colour_classifier", "");
  const ProgramOutput json_out = run_program({"gym", "eval", r, "--last", "--json"});
  EXPECT_EQ(json_out.exit_code, 0);
  // With nothing kept, JSON output is still a valid document and the exit code is 0, so a caller
  // can parse it without a special case.
  EXPECT_EQ(json_out.out, "null\n");
  const ProgramOutput text = run_program({"gym", "eval", r, "--last"});
  EXPECT_EQ(text.out, "not scored yet: `velmor gym eval " + r + "` scores it\n");

  const std::string not_run = (temp_ / "gym/colours").string();
  const ProgramOutput refused = run_program({"gym", "eval", not_run, "--last"});
  // The folder exists and holds gym.toml but no run.toml, so --last checks for a run before it
  // looks for a result. The code is 3, not the 64 given for wrong words.
  EXPECT_EQ(refused.exit_code, 3);
  EXPECT_EQ(refused.err, "error: " + not_run +
                             " is not a run folder: it has no run.toml. Runs are in a project's "
                             "runs/\n");
}

TEST_F(GymEval, OnAnotherProjectAndItsRefusals) {
  project("colours", "classify", {"red", "green", "blue"});
  capture("colours", "000001", kRed, "class = \"red\"\n");
  const std::string r = run("colours", "colour_classifier", "[split]\nheld_out = [\"000001\"]\n");
  ASSERT_EQ(run_program({"gym", "eval", r}).exit_code, 0);
  // The run's own result is kept first, so that its bytes can be compared after scoring on another
  // project.
  const std::string before = temp_.read(fs::path(r) / "eval.json");

  // A second camera's project: its classes in another order map by name.
  const std::string other = project("line2", "classify", {"blue", "red"});
  capture("line2", "000001", kBlue, "class = \"blue\"\n");
  capture("line2", "000002", kRed, "class = \"red\"\n");
  const ProgramOutput on = run_program({"gym", "eval", r, "--on", other, "--json"});
  ASSERT_EQ(on.exit_code, 0) << on.err;
  const json document = json::parse(on.out);
  EXPECT_EQ(document["scored"], "on");
  EXPECT_EQ(document["on"], "gym/line2");
  EXPECT_EQ(document["captures"], 2);
  // The run knows red, green, blue and line2 lists blue, red. Matched by position, the model's
  // first class, red, would be read as blue; matched by name, both captures are right. line2 may
  // also leave out green.
  EXPECT_EQ(document["result"]["right"], 2);
  EXPECT_EQ(kept(r, "eval-on-line2.json"), document);
  EXPECT_EQ(temp_.read(fs::path(r) / "eval.json"), before);

  // The run's own project through --on is scored as "on".
  const ProgramOutput own =
      run_program({"gym", "eval", r, "--on", (temp_ / "gym/colours").string()});
  EXPECT_EQ(own.exit_code, 0) << own.err;
  EXPECT_EQ(kept(r, "eval-on-colours.json")["scored"], "on");

  // The projects passed here have no captures, so each refusal has to come from comparing gym.toml
  // with the run, before captures are looked for.
  const auto refusal = [&](const std::string& folder) {
    return run_program({"gym", "eval", r, "--on", folder}).err;
  };
  const std::string segment = project("masks", "segment", {"x"});
  EXPECT_EQ(refusal(segment), "error: " + segment +
                                  " is a segment project and the run is a classify model: score "
                                  "it on a classify project\n");
  // Written by hand because project() cannot set bands. The region and the class fit the run, so
  // the bands are the only difference left to refuse.
  temp_.write("gym/grey/gym.toml",
              "task = \"classify\"\nbands = 1\n[region]\nkind = \"rect\"\ncenter = { x = 8, y = 8 "
              "}\nsize = { width = 8, height = 8 }\n[[class]]\nname = \"red\"\n");
  const std::string grey = (temp_ / "gym/grey").string();
  EXPECT_EQ(refusal(grey), "error: " + grey +
                               " shows the network its pictures in grey and the run learned them "
                               "in colour: give it `bands = 3`\n");
  temp_.write("gym/noregion/gym.toml", "task = \"classify\"\n[[class]]\nname = \"red\"\n");
  const std::string no_region = (temp_ / "gym/noregion").string();
  EXPECT_EQ(refusal(no_region), "error: " + no_region +
                                    " has no region to cut its pictures with: give it the run's "
                                    "project's region\n");
  const std::string bigger = project("bigger", "classify", {"red"}, 12);
  EXPECT_EQ(refusal(bigger), "error: " + bigger +
                                 " shows the network 12x12 at shrink 1 and the run learned at "
                                 "8x8, shrink 1: give it a region of the same size and the same "
                                 "shrink\n");
  // red is known to the run, so only purple is named in the refusal.
  const std::string stranger = project("stranger", "classify", {"red", "purple"});
  EXPECT_EQ(refusal(stranger), "error: " + stranger +
                                   " has the class `purple`, which the run was never taught; it "
                                   "knows red, green, blue\n");
}

TEST_F(GymEval, TheModelMustAnswerAsTheProjectsTask) {
  project("colours", "detect", {"p", "q"});
  capture("colours", "000001", kRed, "done = true\n");
  // run() copies whichever model it is told to and does not compare it with the task, which is how
  // a classifier ends up under a detect project.
  const std::string r = run("colours", "colour_classifier", "");
  const ProgramOutput out = run_program({"gym", "eval", r});
  EXPECT_EQ(out.exit_code, 3);
  EXPECT_EQ(out.err,
            "error: the model does not answer as a detect model; train again for this project\n");

  // A project whose captures are all unanswered has nothing to score.
  project("empty", "classify", {"red"});
  capture("empty", "000001", kRed, "class = \"\"\n");
  const std::string e = run("empty", "colour_classifier", "");
  EXPECT_EQ(run_program({"gym", "eval", e}).err,
            "error: none of the captures this run would be scored on can be read now: `velmor gym "
            "health` says why\n");
}

TEST_F(GymEval, ASegmenterCellByCell) {
  project("masks", "segment", {"x", "y"});
  // A green picture: the model answers x (class 1) in every cell. Painted x on the left half.
  capture("masks", "000001", kGreen,
          "done = true\n[[label.paint]]\nclass = \"x\"\nkind = \"rect\"\ncenter = { x = 6, y = 8 "
          "}\nsize = { width = 4, height = 8 }\n");
  // The paint covers x from 4 to 8 and y from 4 to 12 in the capture, the left half of the region
  // at 4 to 12. Paint is placed in the capture's coordinates, not the region's.
  const std::string r = run("masks", "colour_segmenter", "");
  const ProgramOutput out = run_program({"gym", "eval", r, "--json"});
  ASSERT_EQ(out.exit_code, 0) << out.err;
  const json result = json::parse(out.out)["result"];
  // 32 cells painted x and answered x; 32 background cells answered x.
  EXPECT_DOUBLE_EQ(result["pixel_accuracy"].get<double>(), 0.5);
}

TEST_F(GymEval, ADetectorsBoxesThroughTheClassMap) {
  project("parts", "detect", {"p", "q"});
  capture("parts", "000001", kRed,
          "done = true\n[[label.object]]\nclass = \"p\"\nkind = \"rect\"\ncenter = { x = 6.5, y = "
          "6.5 }\nsize = { width = 3, height = 3 }\n");
  // `done = true` without objects is a finished answer, so this capture is scored and counted, but
  // it has no drawn box that a found one could match.
  capture("parts", "000002", kRed, "done = true\n");  // nothing here
  const std::string r = run("parts", "constant_detector", "");
  const ProgramOutput out = run_program({"gym", "eval", r, "--json"});
  ASSERT_EQ(out.exit_code, 0) << out.err;
  const json document = json::parse(out.out);
  EXPECT_EQ(document["captures"], 2);
  EXPECT_EQ(document["absent"], json::array());
  // The drawn p at (1, 1)-(4, 4) in input pixels matches the found p at 0.9.
  EXPECT_EQ(document["result"]["right_count"], 1) << document["result"].dump();
}

TEST_F(GymEval, AnAnomalyModelsLargestCellNeverBelowZero) {
  project("looks", "anomaly", {"good", "defect"}, 28);
  // The region reaches from 4 to 32, beyond the default 16 pixel capture, so these are 40 pixels
  // wide.
  capture("looks", "000001", kRed, "class = \"defect\"\n", 40);
  capture("looks", "000002", kBlue, "class = \"good\"\n", 40);
  capture("looks", "000003", kBlue, "class = \"defect\"\n", 40);  // scores 0: missed
  const std::string r = run("looks", "red_anomaly", "");
  const ProgramOutput out = run_program({"gym", "eval", r, "--threshold", "0.5", "--json"});
  ASSERT_EQ(out.exit_code, 0) << out.err;
  const json result = json::parse(out.out)["result"];
  // Of the two captures labelled defect only the red one reaches 0.5; the blue one scores 0 and
  // still counts among the defects.
  EXPECT_EQ(result["caught_count"], 1) << result.dump();
  EXPECT_EQ(result["defects"], 2);
  EXPECT_EQ(result["good"], 1);
}

}  // namespace
}  // namespace velmor::test
