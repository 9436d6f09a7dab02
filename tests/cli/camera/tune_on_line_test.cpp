// A tune sent to a line PC: what the line PC is sent, what the desk keeps from its result event,
// and how the events are shown here. The line PC is a scripted sender with canned answers.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/run_program.hpp"
#include "cli/tune/tune_on_line.hpp"
#include "genapi/feature.hpp"
#include "gige/camera.hpp"
#include "gige/gige_support.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

// One source reads `overhead`, the camera most tests tune, so --keep finds `top` without --node.
// It starts without exposure, gain or features, so finding those later proves that the desk wrote
// them.
constexpr const char* kTuneOnLinePipeline = R"toml(format_version = 2

[flow]
start = "top"

[[node]]
id = "top"
type = "camera_source"
params = { camera = "overhead" }
)toml";

using Words = std::vector<std::string>;

// Tests go through tune(), which hands tune_on_line a sender that records the request in sent_ and
// returns a canned answer. The desk's side is then checked in three places: what was sent, what
// came back, and what pipeline.toml now holds.
class TuneOnLine : public testing::Test {
 protected:
  TuneOnLine() {
    env_.set("VELMOR_HOME", home_.path().string());
    pipeline_ = folder_.write("pipeline.toml", kTuneOnLinePipeline).string();
  }

  // A line PC that answers every request with `answer` and remembers what it was sent.
  VerbSender line_pc(VerbAnswer answer) {
    // Captures `this` to record into sent_ and a copy of the answer, so a repeated request would
    // get the same reply. The sender must not outlive the fixture.
    return [this, answer](const TargetRecord&, const Words& words) -> Result<VerbAnswer> {
      sent_.push_back(words);
      return answer;
    };
  }
  Result<VerbAnswer> tune(const Words& words, VerbAnswer answer) {
    // The record's values are there to fill its fields; the scripted sender ignores them and opens
    // no connection.
    return tune_on_line(TargetRecord{"line1", "127.0.0.1:1", "t", "sha256:"}, words,
                        line_pc(std::move(answer)));
  }
  // Reads the file again on each call, so it shows what is on disk after a tune.
  std::string pipeline_text() const {
    std::ifstream in(pipeline_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  velmor::test::TempFolder folder_{"tune-on"};
  velmor::test::TempFolder home_{"tune-on-home"};
  velmor::test::ScopedEnv env_;
  std::string pipeline_;
  // One entry per request. It stays empty when a tune is refused before anything is sent.
  std::vector<Words> sent_;
};

// Five lines of output: before, trial, stray text, trial, result. The trials are numbered 7 and 9
// to tell the line PC's numbers from the desk's own, and one line ends in \r\n, which must still
// be read as an event.
constexpr const char* kExposureRun =
    R"({"event":"before","exposure_us":500,"gain":1,"gain_feature":"Gain"})"
    "\n"
    R"({"bright":0,"dark":0.01,"event":"trial","exposure_us":500,"gain":1,"mean":0.2,"n":7,"noise":1.5})"
    "\r\n"
    "a stray line from the line PC\n"
    R"({"bright":0.0004,"dark":0,"event":"trial","exposure_us":1250,"gain":2.5,"mean":0.5,"n":9,"noise":1.25})"
    "\n"
    R"({"bright":0.0004,"dark":0,"event":"result","exposure_us":1250,"focus":null,"gain":2.5,"ip":"10.0.0.9","kept":null,"mean":0.5,"noise":1.25})"
    "\n";

TEST_F(TuneOnLine, KeepsTheExposureAnswerOnTheDesk) {
  const Result<VerbAnswer> answer = tune({"tune", "overhead", "--goal", "exposure", "--keep",
                                          pipeline_, "--node", "top", "--json", "--json"},
                                         {0, kExposureRun, "line PC note\n"});
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  ASSERT_EQ(sent_.size(), 1u);
  // `camera` is put in front, --keep with its path and --node with its id are taken out because
  // they concern the desk's file, and the doubled --json is sent once.
  EXPECT_EQ(sent_[0], (Words{"camera", "tune", "overhead", "--goal", "exposure", "--json"}));
  EXPECT_EQ(answer->err, "line PC note\n");
  EXPECT_EQ(answer->exit_code, 0);

  const std::string text = pipeline_text();
  EXPECT_NE(text.find("exposure_us = 1250"), std::string::npos) << text;
  EXPECT_NE(text.find("gain = 2.5"), std::string::npos) << text;

  // Every event passes through (the stray line does not), the result carrying the desk's keep.
  std::vector<std::string> lines;
  std::stringstream out(answer->out);
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  // Five lines came in and the stray one is dropped, which leaves before, two trials and the
  // result.
  ASSERT_EQ(lines.size(), 4u) << answer->out;
  EXPECT_EQ(lines[1].find(R"("event":"trial")"), lines[1].find("\"event\""));
  const nlohmann::json result = nlohmann::json::parse(lines[3]);
  // The line PC answered `kept` as null; the desk fills in the node and file it wrote itself.
  EXPECT_EQ(result["kept"], (nlohmann::json{{"node", "top"}, {"pipeline", pipeline_}}));
  EXPECT_EQ(result["exposure_us"], 1250);
}

TEST_F(TuneOnLine, TextNumbersTrialsHereAndSaysWhereItKept) {
  const Result<VerbAnswer> answer =
      tune({"tune", "overhead", "--goal", "exposure", "--keep", pipeline_}, {0, kExposureRun, ""});
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  std::vector<std::string> lines;
  std::stringstream out(answer->out);
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  // Two trials, the answer and the keep line. The before event prints nothing in text form.
  ASSERT_EQ(lines.size(), 4u) << answer->out;
  // The trials came as 7 and 9, but the text counts them from 1 as they are shown.
  EXPECT_EQ(lines[0].substr(0, 3), "  1") << lines[0];
  EXPECT_EQ(lines[1].substr(0, 3), "  2") << lines[1];
  // The mean is a fraction of full scale: 0.5 is shown as 50.0%.
  EXPECT_NE(lines[2].find("Reached 50.0% at 1250.0 us"), std::string::npos) << lines[2];
  EXPECT_EQ(lines[3], "Kept in " + pipeline_ + " as top's settings.");
}

TEST_F(TuneOnLine, LinkKeepStaysOnTheLinePc) {
  // For the link goal --keep takes no path, because these settings go into the cameras.toml of the
  // machine that has the camera. The request therefore passes on with --keep in it.
  const Result<VerbAnswer> answer = tune(
      {"tune", "overhead", "--goal", "link", "--keep", "--json"},
      {0,
       R"({"event":"result","ip":"10.0.0.9","kept":{"camera":"overhead"},"packet_delay":0,"packet_size":9000})"
       "\n",
       ""});
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  EXPECT_EQ(sent_.at(0),
            (Words{"camera", "tune", "overhead", "--goal", "link", "--keep", "--json"}));
  // The line PC reports its own keep as `overhead`, but the desk kept nothing, so its output must
  // not claim a keep.
  EXPECT_EQ(nlohmann::json::parse(answer->out)["kept"], nullptr);
  EXPECT_EQ(pipeline_text(), kTuneOnLinePipeline);
}

TEST_F(TuneOnLine, RefusalsSendNothing) {
  struct Case {
    Words words;
    ErrorKind kind;
    std::string message;  // a part of it
  };
  // Two goals that need the inspection beside the camera, an option value that is not a number,
  // and a node the pipeline lacks. The last shows that the --keep target is looked up before the
  // line PC is asked to do work.
  const std::vector<Case> cases = {
      {{"tune", "overhead", "--goal", "match", "--in", pipeline_},
       ErrorKind::Other,
       "--score runs the inspection on every trial's picture, and with --on the camera is on the "
       "line PC and the inspection here."},
      {{"tune", "overhead", "--goal", "separation", "--score", "top.x", "--part", "good", "--in",
        pipeline_},
       ErrorKind::Other,
       "Run it on the line PC, or tune for brightness with --goal exposure."},
      {{"tune", "overhead", "--goal", "exposure", "--frames", "x"}, ErrorKind::Usage, ""},
      {{"tune", "overhead", "--goal", "exposure", "--keep", pipeline_, "--node", "nope"},
       ErrorKind::Other,
       "`nope` is not a camera_source"},
  };
  for (const Case& c : cases) {
    const Result<VerbAnswer> answer = tune(c.words, {0, "", ""});
    // Word 3 is the goal, which tells the cases apart in a failure message.
    ASSERT_FALSE(answer.ok()) << c.words[3];
    EXPECT_EQ(answer.error().kind(), c.kind) << answer.error().text();
    EXPECT_NE(answer.error().text().find(c.message), std::string::npos) << answer.error().text();
  }
  // Checked after the loop, so it covers all the cases together.
  EXPECT_TRUE(sent_.empty());
}

TEST_F(TuneOnLine, FailedLinePcTunePassesThrough) {
  for (const bool json : {true, false}) {
    Words words{"tune", "overhead", "--goal", "exposure"};
    if (json) words.emplace_back("--json");
    const Result<VerbAnswer> answer = tune(words, {7, "", "cannot open the camera\n"});
    // The sender did its job, so the Result is ok although the tune failed. The failure travels in
    // exit_code and err, and callers have to look at both layers.
    ASSERT_TRUE(answer.ok());
    // Empty output gives an empty line with --json and nothing at all in text form.
    EXPECT_EQ(answer->out, json ? "\n" : "");
    EXPECT_EQ(answer->err, "cannot open the camera\n");
    EXPECT_EQ(answer->exit_code, 7);
  }
}

TEST_F(TuneOnLine, KeepsOnlyCameraSettingsFromTheLinePc) {
  // The first two literals join into one line of JSON. Its `keep` list mixes three camera settings
  // with `source`, a pair of numbers and a bare string; the desk must take the three and pass over
  // the rest without failing.
  const std::string out =
      R"({"event":"result","fps":50,"keep":[["features.Width","200"],["source","\"/etc/x.png\""],)"
      R"(["exposure_us","900"],[1,2],"x",["features.Height","100"]],"window":{"Height":100,"Width":200}})"
      "\n"
      R"({"event":"result","fps":60,"keep":[["features.Width","300"]],"window":{"Width":300}})"
      "\n";
  const Result<VerbAnswer> answer = tune(
      {"tune", "overhead", "--goal", "frame-rate", "--crop", "0,0,200,100", "--keep", pipeline_},
      {0, out, ""});
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  const std::string text = pipeline_text();
  // `source` is a well-formed pair of strings, so its shape alone does not get it in: the key has
  // to be a camera setting.
  EXPECT_EQ(text.find("/etc/x.png"), std::string::npos) << text;
  EXPECT_NE(text.find("exposure_us = 900.0"), std::string::npos) << text;
  // The features are written in the order of the `keep` list, Width before Height.
  EXPECT_NE(text.find("features = { Width = 200, Height = 100 }"), std::string::npos) << text;
  EXPECT_EQ(text.find("300"), std::string::npos) << text;  // a later result is not kept
  // The text lists Height first because it follows the `window` object, whose keys are sorted, and
  // not the `keep` list. The rate 50 is shown with one decimal, and the second result adds no
  // line.
  EXPECT_EQ(answer->out, "50.0 frames a second with Height = 100, Width = 200.\nKept in " +
                             pipeline_ + " as top's settings.\n");
}

TEST_F(TuneOnLine, SettingGoalsInTheirOwnWords) {
  struct Case {
    Words goal;
    std::string out;
    std::string shown;
  };
  // Each case feeds one trial and one result and compares the whole text. Neither result ends in a
  // newline, so a last line without one must still count. Trials 4 and 3 are both shown as 1,
  // ratios get three decimals (1.25 as 1.250), and a null ratio reads "unknown".
  const std::vector<Case> cases = {
      {{"--goal", "link"},
       R"({"complete":10,"event":"trial","fps":99.5,"lost":0,"n":4,"packet_delay":625,"packet_size":8192})"
       "\n"
       R"({"event":"result","kept":null,"packet_delay":625,"packet_size":8192})",
       "  1  packet  8192 bytes  delay    625  10 whole, 0 lost  99.5 frames a second\n"
       "No frame lost at 8192-byte packets with 625 ticks between them.\n"},
      {{"--goal", "white-balance"},
       R"({"blue":120,"bright":0,"event":"trial","green":121,"n":3,"ratio_blue":1.5,"ratio_red":1.25,"red":119.5})"
       "\n"
       R"({"balance":{"BalanceRatio[BalanceRatioSelector=Blue]":1.5,"BalanceRatio[BalanceRatioSelector=Red]":null},"event":"result"})",
       "  1  ratio red 1.250 blue 1.500  reads red 119.5 green 121.0 blue 120.0\n"
       "Grey with BalanceRatio[BalanceRatioSelector=Blue] = 1.500, "
       "BalanceRatio[BalanceRatioSelector=Red] = unknown.\n"},
  };
  for (const Case& c : cases) {
    // No --keep is given, so no "Kept in" line may follow the answer.
    Words words{"tune", "overhead"};
    words.insert(words.end(), c.goal.begin(), c.goal.end());
    const Result<VerbAnswer> answer = tune(words, {0, c.out, ""});
    ASSERT_TRUE(answer.ok()) << answer.error().text();
    EXPECT_EQ(answer->out, c.shown);
  }
}

// The line PC played by this program's own `velmor camera ...` on the fake camera, as the agent
// runs it: the desk keeps what the real result events carry.
TEST_F(TuneOnLine, KeepsWhatARealLinePcTuneAnswers) {
  VELMOR_REQUIRE_ISOLATED();
  gige::test::FakeCamera fake("127.0.0.1");
  ASSERT_TRUE(fake.wait_ready(gige::Ipv4(127, 0, 0, 1)));
  // Runs the words it is sent as a command here and hands back the exit code and both outputs. The
  // target is ignored, so the desk's code sees real output without a network sender.
  const VerbSender child = [](const TargetRecord&, const Words& words) -> Result<VerbAnswer> {
    const velmor::test::ProgramOutput output = velmor::test::run_program(words);
    return VerbAnswer{output.exit_code, output.out, output.err};
  };
  const TargetRecord line{"line1", "127.0.0.1:1", "t", "sha256:"};

  Result<VerbAnswer> exposure = tune_on_line(
      line, {"tune", "127.0.0.1", "--goal", "exposure", "--keep", pipeline_, "--node", "top"},
      child);
  ASSERT_TRUE(exposure.ok()) << exposure.error().text();
  ASSERT_EQ(exposure->exit_code, 0) << exposure->err;
  // The first trial runs at the exposure the fake already has, 10,000 us, and the kept value
  // checked below is the same.
  EXPECT_EQ(exposure->out.rfind("  1  exposure   10000.0 us", 0), 0u) << exposure->out;
  EXPECT_NE(exposure->out.find("Kept in " + pipeline_ + " as top's settings.\n"), std::string::npos)
      << exposure->out;
  EXPECT_NE(pipeline_text().find("exposure_us = 10000"), std::string::npos) << pipeline_text();

  Result<VerbAnswer> window =
      tune_on_line(line,
                   {"tune", "127.0.0.1", "--goal", "frame-rate", "--crop", "100,50,200,100",
                    "--frames", "3", "--keep", pipeline_, "--node", "top", "--json"},
                   child);
  ASSERT_TRUE(window.ok()) << window.error().text();
  ASSERT_EQ(window->exit_code, 0) << window->err;
  const std::string text = pipeline_text();
  EXPECT_NE(text.find("Width"), std::string::npos) << text;
  EXPECT_NE(text.find("OffsetX"), std::string::npos) << text;
  // The line PC was not asked to keep, so its camera is back at its whole picture.
  Result<gige::Camera> camera = gige::Camera::open_read_only(gige::Ipv4(127, 0, 0, 1));
  ASSERT_TRUE(camera.ok()) << camera.error().text();
  // An unreadable width becomes 0, which fails the comparison. A camera left at the crop would
  // read 200.
  EXPECT_EQ(genapi::read_int_feature(camera->features(), camera->control(), "Width").value_or(0),
            512);
}

}  // namespace
}  // namespace velmor::cli
