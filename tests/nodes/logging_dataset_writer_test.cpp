/*
 * Runs the dataset writer node on a real temporary folder and checks the captures it leaves, each
 * a PNG frame and a TOML sidecar sharing one numbered name. The fixture feeds the same small
 * picture on every run, and a test adds further inputs such as a verdict or a score. A run answers
 * the frame's path, or why nothing was kept, and the capture's number. That number follows the
 * highest one already in the folder, so several tests place files there before the first run.
 * Sidecars are compared as whole text once their clock line is cut out.
 */
#include "nodes/logging/dataset_writer_node.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <iterator>
#include <string>

#include "node_test_support.hpp"
#include "nodes/logging/result_log_files.hpp"
#include "support/temp_folder.hpp"
#include "toml/parse.hpp"

namespace velmor::nodes {
namespace {

namespace fs = std::filesystem;

// Four grey pixels, one byte each, are enough for a valid frame that can be written as a PNG.
Value picture() {
  Image image;
  image.frame = Frame::create(2, 2, FrameFormat::Mono8, {0, 64, 128, 255}).value();
  return image;
}

// The text of a sidecar without its clock line, which changes from run to run.
std::string without_clock(std::string text) {
  // The newline is erased with the line, so no blank line stays behind. Text without the field
  // comes back unchanged, which is why a test that cares about the clock has to look for it
  // separately.
  const std::size_t at = text.find("captured_at = ");
  if (at != std::string::npos) text.erase(at, text.find('\n', at) - at + 1);
  return text;
}

// A dataset_writer bound to a fresh context and pointed at a `captures` folder that does not exist
// yet. The path is a single-quoted TOML string, so backslashes in it stay as they are.
struct DatasetFixture {
  velmor::test::TempFolder temp{"dataset"};
  const fs::path folder = temp / "inspection";  // not there until the node writes into it
  NodeContext context = NodeContext::create();
  DatasetWriterNode node;

  explicit DatasetFixture(const std::string& settings) {
    EXPECT_TRUE(node.bind(context).ok());
    const Result<NodePorts> ports =
        node.configure(params("dataset = '" + (folder / "captures").string() + "'\n" + settings));
    EXPECT_TRUE(ports.ok()) << ports.error().text();
  }
  fs::path captures() const { return folder / "captures"; }
  // Hands back the Result unopened, so a test can examine a refusal as well as an answer. The
  // picture always comes first and `more` follows it.
  Result<NodeAnswer> run(std::vector<NamedValue> more = {}) {
    NodeInputs inputs{{{"image", picture()}}, {}};
    for (NamedValue& v : more) inputs.values.push_back(std::move(v));
    return node.run(inputs);
  }
};

// The capture number as the node answers it: a double that carries a count unit, so it is exact
// only up to 2^53.
Value count(double n) {
  return Scalar{n, {.count = 1}, false};
}

TEST(DatasetWriter, Refusals) {
  // An empty message marks settings that are accepted. Conditions are matched by exact case, so
  // "Fail" is refused. `keep = 0` is refused too, while csv_log takes 0 to mean that every file
  // stays.
  const std::pair<std::string, std::string> cases[] = {
      {"dataset = \"captures\"", ""},
      {"dataset = \"captures\"\nwhen = \"Fail\"",
       "when = \"Fail\" is not a condition. Write \"not_pass\" (the default: anything that is not "
       "a good part, which is what a retraining set wants most of), \"fail\", \"warn\", "
       "\"always\" or \"never\". To capture on something the verdict does not describe, such as "
       "a classification the network was unsure about, put this node on one arrow of a "
       "condition and use \"always\"."},
      {"dataset = \"captures\"\nkeep = 0",
       "keep = 0 deletes every capture the moment it is written, which is what `when = "
       "\"never\"` says without doing the work first."},
      {"dataset = \"  \"",
       "dataset is the directory captures go in, relative to the pipeline: give it a folder "
       "name, such as `dataset = \"captures\"`. It is a directory rather than a file template "
       "because a capture is two files, the frame and what was known about it, and it sits "
       "inside the pipeline so that it travels with it."},
      {"dataset = \"c\"\nkeep = -1",
       "parsing dataset_writer params: invalid value: integer `-1`, expected usize\nin `keep`"},
      {"when = \"always\"", "parsing dataset_writer params: missing field `dataset`"},
      {"dataset = \"c\"\nscores = \"x\"",
       "parsing dataset_writer params: unknown field `scores`, expected one of `dataset`, `when`, "
       "`keep`, `prediction`, `score`, `model_version`, `region_from`, `label`"},
  };
  for (const auto& [text, message] : cases) {
    DatasetWriterNode node;
    Result<NodePorts> ports = node.configure(params(text));
    EXPECT_EQ(ports.ok() ? std::string() : ports.error().text(), message) << text;
  }
  DatasetWriterNode node;
  // An optional input gets a port only when its setting is given. `score` and `region_from`
  // therefore sit side by side at places 2 and 3, although `model_version` comes between them in
  // the list of settings.
  const NodePorts ports =
      node.configure(params("dataset = \"c\"\nscore = \"cls.score\"\nregion_from = \"r.region\""))
          .value();
  ASSERT_EQ(ports.inputs.size(), 4u);
  EXPECT_EQ(ports.inputs[2].name, "score");
  EXPECT_EQ(ports.inputs[3].name, "region_from");
}

TEST(DatasetWriter, CaptureNames) {
  // A plus sign and leading zeros are accepted, so 7.png and 007.png have the same number.
  EXPECT_EQ(capture_number("7.png"), 7u);
  EXPECT_EQ(capture_number("+12.png"), 12u);
  EXPECT_EQ(capture_number("007.png"), 7u);
  // No number comes from a name without digits, with a minus sign, or with any ending but
  // lower-case `.png`. The long row of nines does not fit in 64 bits and is turned down rather
  // than wrapped round to a smaller number.
  for (const char* name :
       {"-3.png", ".png", "a.png", "7.PNG", "captures.toml", "+.png", "99999999999999999999.png"}) {
    EXPECT_EQ(capture_number(name), std::nullopt) << name;
  }
  // Six digits is a minimum width: a longer number is written whole, not cut.
  EXPECT_EQ(capture_stem(42), "000042");
  EXPECT_EQ(capture_stem(1234567), "1234567");
}

TEST(DatasetWriter, FirstCaptureAndItsSidecar) {
  DatasetFixture f("when = \"always\"");
  const NodeAnswer answer = f.run().value();
  EXPECT_EQ(answer[0].value, Value((f.captures() / "000001.png").string()));
  EXPECT_EQ(answer[1].value, count(1));
  EXPECT_TRUE(fs::exists(f.captures() / "000001.png"));
  const std::string sidecar = read_file(f.captures() / "000001.toml");
  // The clock line is checked here because the comparison below removes it. The leading newline
  // shows that the field starts a line of its own.
  EXPECT_NE(sidecar.find("\ncaptured_at = "), std::string::npos);
  // Without further inputs the sidecar has no verdict line and no prediction or region table, but
  // the label table is there with an empty class.
  EXPECT_EQ(without_clock(sidecar),
            "capture_version = 1\nframe = \"000001.png\"\n\n[label]\nclass = \"\"\n");
}

TEST(DatasetWriter, SidecarWithPredictionAndRegion) {
  DatasetFixture f(
      "when = \"always\"\nlabel = \"ok\"\nprediction = \"c.best\"\nscore = \"c.score\"\n"
      "model_version = \"c.model\"\nregion_from = \"r.region\"");
  Region region;
  // Centre 42.5 and width 64.2 put the box from 10.4 to 74.6 across, and centre 52 with height 64
  // puts it from 20 to 84 down. The sidecar holds whole numbers: x 10, y 20, 64 by 64.
  region.shapes.push_back({ShapeOp::Add, Rect{Point{42.5, 52}, 64.2, 64, 0}});
  // Inputs go by port name, not by the source given in the settings, so the value wired from
  // `c.best` arrives as `prediction`. Its inner quote checks that text is escaped.
  ASSERT_TRUE(f.run({{"verdict", Verdict::warn},
                     {"prediction", std::string("scr\"atch")},
                     {"score", Scalar{0.93, {}, false}},
                     {"model_version", std::string("v3")},
                     {"region_from", region}})
                  .ok());
  const std::string sidecar = read_file(f.captures() / "000001.toml");
  EXPECT_EQ(without_clock(sidecar),
            "capture_version = 1\nframe = \"000001.png\"\nverdict = \"warn\"\n\n[label]\nclass = "
            "\"ok\"\n\n[prediction]\nclass = \"scr\\\"atch\"\nscore = 0.93\nmodel_version = "
            "\"v3\"\n\n[region]\nx = 10\ny = 20\nwidth = 64\nheight = 64\n");
  EXPECT_TRUE(toml::parse_value(sidecar).ok()) << sidecar;

  // A whole score is written without a decimal point, a text score not at all, and a score that
  // is not a number so that the sidecar still reads.
  const std::pair<Value, std::string> scores[] = {
      {std::int64_t{1}, "score = 1\n"},
      {std::string("high"), ""},
      {Scalar{std::nan(""), {}, false}, "score = nan\n"}};
  // Capture 1 was written above, so the increment before use looks for captures 2, 3 and 4.
  std::uint64_t n = 1;
  for (const auto& [score, line] : scores) {
    ASSERT_TRUE(f.run({{"score", score}}).ok());
    const std::string text = read_file(f.captures() / (capture_stem(++n) + ".toml"));
    if (line.empty()) {
      EXPECT_EQ(text.find("score"), std::string::npos) << text;
    } else {
      EXPECT_NE(text.find("\n" + line), std::string::npos) << text;
    }
    EXPECT_TRUE(toml::parse_value(text).ok()) << text;
  }
}

TEST(DatasetWriter, NumbersCarryOnFromTheFolder) {
  DatasetFixture f("when = \"always\"");
  // Only the first two names carry a number, so the highest is 12 and the next capture is 13.
  // `5.PNG` has the wrong case. The files hold no picture, which does not matter because numbering
  // goes by name.
  for (const char* name : {"000007.png", "12.png", "notes.png", "5.PNG"}) {
    f.temp.write(f.captures() / name, "x");
  }
  EXPECT_EQ(f.run().value()[1].value, count(13));
  EXPECT_TRUE(fs::exists(f.captures() / "000013.png"));
}

// `captured` is a count, exact up to 2^53: a number past that is refused rather than answered as
// another capture's.
TEST(DatasetWriter, NumbersPastAnExactCountAreRefused) {
  {
    DatasetFixture f("when = \"always\"");
    // This is 2^53 - 1, so the next number is 2^53 itself, the last one allowed.
    f.temp.write(f.captures() / "9007199254740991.png", "x");
    const NodeAnswer answer = f.run().value();
    EXPECT_EQ(answer[1].value, count(9007199254740992.0));
    EXPECT_TRUE(fs::exists(f.captures() / "9007199254740992.png"));
  }
  // After 2^53 the next number would be 2^53 + 1, which a double rounds back to 2^53. The second
  // value is 2^63, one past the largest signed 64-bit integer, and the message must still print it
  // in full.
  for (const std::string highest : {"9007199254740992", "9223372036854775808"}) {
    DatasetFixture f("when = \"always\"");
    f.temp.write(f.captures() / (highest + ".png"), "x");
    Result<NodeAnswer> refused = f.run();
    ASSERT_FALSE(refused.ok()) << highest;
    EXPECT_EQ(refused.error().text(),
              "the numbering of the captures in " + f.captures().string() + " has reached " +
                  highest +
                  ", the highest number a count carries exactly, so the next capture could not "
                  "be told by its number. Move the captures out of the folder.");
    // The one file placed above is still alone, so the refusal came before any frame was written.
    EXPECT_EQ(std::distance(fs::directory_iterator(f.captures()), fs::directory_iterator()), 1)
        << highest;
  }
}

TEST(DatasetWriter, WhichFramesAreKept) {
  struct Case {
    std::string when;
    std::optional<Verdict> verdict;
    bool kept;
  };
  // No verdict at all counts as `not_pass` but not as `fail`. `warn` matches a warning only, not
  // the worse verdict.
  const Case cases[] = {
      {"not_pass", std::nullopt, true},   {"not_pass", Verdict::none, true},
      {"not_pass", Verdict::pass, false}, {"fail", std::nullopt, false},
      {"fail", Verdict::fail, true},      {"warn", Verdict::warn, true},
      {"warn", Verdict::fail, false},     {"never", Verdict::fail, false},
  };
  for (const Case& c : cases) {
    DatasetFixture f("when = \"" + c.when + "\"");
    std::vector<NamedValue> more;
    // An empty optional leaves the input out altogether, which is a different case from passing
    // Verdict::none.
    if (c.verdict) more.push_back({"verdict", *c.verdict});
    const NodeAnswer answer = f.run(more).value();
    if (c.kept) {
      EXPECT_EQ(answer[1].value, count(1)) << c.when;
    } else {
      EXPECT_EQ(answer[0].value,
                absent_not_applicable("`when = \"" + c.when +
                                      "\"` did not match this frame, so there was nothing worth "
                                      "keeping"))
          << c.when;
      EXPECT_EQ(answer[1].value, count(0));
      EXPECT_FALSE(fs::exists(f.captures()));
    }
  }
}

TEST(DatasetWriter, PreviewKeepsNothing) {
  DatasetFixture f("when = \"always\"");
  // The condition is `always`, so the preview flag alone decides that nothing is kept.
  f.context.state->accumulate = false;
  const NodeAnswer answer = f.run().value();
  EXPECT_EQ(answer[0].value,
            absent_not_applicable("this frame would have been kept, and was not because this is "
                                  "a preview: only a running inspection keeps frames"));
  EXPECT_FALSE(fs::exists(f.captures()));
}

TEST(DatasetWriter, KeepHoldsTheNewest) {
  DatasetFixture f("when = \"always\"\nkeep = 3");
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(f.run().ok());
  for (std::uint64_t n = 1; n <= 5; ++n) {
    // After five captures with `keep = 3`, numbers 3, 4 and 5 remain. Frame and sidecar are
    // removed together, and later captures do not take over the freed numbers.
    EXPECT_EQ(fs::exists(f.captures() / (capture_stem(n) + ".png")), n >= 3) << n;
    EXPECT_EQ(fs::exists(f.captures() / (capture_stem(n) + ".toml")), n >= 3) << n;
  }
}

TEST(DatasetWriter, SidecarThatCannotBeWrittenLeavesAGap) {
  DatasetFixture f("when = \"always\"");
  // The folder blocks only the sidecar, so the run fails although its frame is already on disk.
  fs::create_directories(f.captures() / "000001.toml");  // a folder where the sidecar goes
  Result<NodeAnswer> failed = f.run();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().root(), "writing " + (f.captures() / "000001.toml").string());
  EXPECT_TRUE(fs::exists(f.captures() / "000001.png"));
  // The frame left behind still holds number 1, so the next capture becomes 2 instead of replacing
  // it.
  EXPECT_EQ(f.run().value()[1].value, count(2));

  DatasetWriterNode node;
  ASSERT_TRUE(node.configure(params("dataset = \"c\"")).ok());
  // An integer under the name `image` reaches the node's own type check.
  Result<NodeAnswer> not_image = node.run(NodeInputs{{{"image", std::int64_t{1}}}, {}});
  ASSERT_FALSE(not_image.ok());
  EXPECT_EQ(not_image.error().text(), "dataset_writer's `image` input was not an image");
}

}  // namespace
}  // namespace velmor::nodes
