// Camera verbs with `--on`: a desk whose target line3 is a real agent on loopback, whose
// cameras.toml registers the aravis fake camera as cam1, both in this test's own network namespace;
// typed at the command line and through the editor's /api/verb. Exit codes of made-up answers come
// from a stand-in agent.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include "cli/deploy/desk_and_line_pc.hpp"
#include "cli/run_program.hpp"
#include "cli/std_regex.hpp"
#include "deploy/canned_agent.hpp"
#include "gige/gige_support.hpp"
#include "net/http_peers.hpp"
#include "server/serve_process.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;
using test::ProgramOutput;
using Words = std::vector<std::string>;

// The width of the PNG file at `path`; 0 when it is not a picture.
int png_width(const fs::path& path) {
  // imread gives an empty image for a missing or undecodable file instead of throwing, and an
  // empty image has 0 columns, so a picture that was never written shows up as a width mismatch
  // against 512.
  return cv::imread(path.string(), cv::IMREAD_UNCHANGED).cols;
}

// The fake camera is started first and the desk with its agent second. Members are destroyed in
// reverse order, so the agent is gone before the camera it talks to.
class CameraOnTarget : public testing::Test {
 protected:
  void SetUp() override {
    VELMOR_REQUIRE_ISOLATED();
    fake_.emplace("127.0.0.1");
    // Waiting here keeps the first verb from racing the camera's start; a grab sent too early
    // would fail for a reason the test is not about.
    ASSERT_TRUE(fake_->wait_ready(gige::Ipv4(127, 0, 0, 1)));
    line_.emplace();
    // The name goes into the line PC's own folder, not the desk's. A verb that finds cam1 must
    // therefore have been resolved on the line PC, which the bench case further down relies on.
    line_->line_pc().root().write("home/cameras.toml", "cam1 = { address = \"127.0.0.1\" }\n");
  }

  // The program runs with here_ as its working directory, so relative paths such as `shots/a.png`
  // are looked for under here_ afterwards.
  ProgramOutput typed(const Words& args) const { return test::run_program_in(here_.path(), args); }

  std::optional<gige::test::FakeCamera> fake_;
  std::optional<test::DeskAndLinePc> line_;
  const test::TempFolder here_{"camera-on"};
};

TEST_F(CameraOnTarget, GrabAndTriggerBringThePictureHome) {
  // Nothing in the test creates `shots`, so the command has to make the folder itself before
  // writing the picture.
  const ProgramOutput grab =
      typed({"camera", "grab", "cam1", "--on", "line3", "-o", "shots/a.png"});
  ASSERT_EQ(grab.exit_code, 0) << grab.err;
  EXPECT_EQ(grab.out, "shots/a.png\n");
  EXPECT_EQ(png_width(here_ / "shots/a.png"), 512);

  // Here `--on` stands before the verb, while the grab has it after the camera's name; both places
  // must work. Without `-o` the picture goes to `out/trigger.png`.
  const ProgramOutput trigger = typed({"camera", "--on", "line3", "trigger", "cam1"});
  ASSERT_EQ(trigger.exit_code, 0) << trigger.err;
  EXPECT_EQ(trigger.out, "out/trigger.png\n");
  EXPECT_EQ(png_width(here_ / "out/trigger.png"), 512);

  // With --json the agent's answer passes through, the picture inside, and nothing is written.
  fs::remove_all(here_ / "out");
  const ProgramOutput json = typed({"camera", "trigger", "cam1", "--json", "--on", "line3"});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  const nlohmann::json answer = nlohmann::json::parse(json.out);
  EXPECT_TRUE(answer["png"].get<std::string>().starts_with("data:image/png;base64,"));
  EXPECT_EQ(answer["registered_as"], "cam1");
  EXPECT_FALSE(fs::exists(here_ / "out"));
}

TEST_F(CameraOnTarget, SaveKeepsDatedPicturesHere) {
  // The pattern ends in a newline because it is matched against raw standard output. The path in
  // the JSON report has no newline, so one is added before it is matched.
  static const std::regex kSaved(R"(pics/cam1-\d{8}-\d{6}-\d+\.png\n)");
  const ProgramOutput first = typed({"camera", "save", "cam1", "pics", "--on", "line3"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_TRUE(std::regex_match(first.out, kSaved)) << first.out;
  // The last character of the output is the newline after the path; it is cut off to get a usable
  // file name.
  EXPECT_EQ(png_width(here_ / first.out.substr(0, first.out.size() - 1)), 512);

  const ProgramOutput second = typed({"camera", "save", "cam1", "pics", "--json", "--on", "line3"});
  ASSERT_EQ(second.exit_code, 0) << second.err;
  const nlohmann::json report = nlohmann::json::parse(second.out);
  const std::string path = report["path"];
  EXPECT_TRUE(std::regex_match(path + "\n", kSaved)) << path;
  EXPECT_NE(path + "\n", first.out);  // never over an earlier picture
  EXPECT_EQ(report["absolute"], (here_ / path).string());
  EXPECT_EQ(report["registered_as"], "cam1");
  // `full` must not reach the report. The picture itself is in the file, and the report carries
  // its path.
  EXPECT_FALSE(report.contains("full"));
  // Two saves must leave exactly two entries, so a leftover temporary file or an overwritten
  // picture would both change the count.
  EXPECT_EQ(std::distance(fs::directory_iterator(here_ / "pics"), fs::directory_iterator()), 2);

  // Refused here before anything is sent.
  const ProgramOutput one = typed({"camera", "save", "cam1", "--on", "line3"});
  // 64 is the exit code for a mistake in the typed words. The checks on the start of the message
  // make sure it names that mistake, not a failure from the line PC.
  EXPECT_EQ(one.exit_code, 64);
  EXPECT_TRUE(
      one.err.starts_with("error: camera save needs <name|ip> <dir>. For example: velmor "
                          "camera save overhead pictures/parts\n\nusage: velmor "))
      << one.err;
  const ProgramOutput three = typed({"camera", "save", "cam1", "pics", "more", "--on", "line3"});
  EXPECT_EQ(three.exit_code, 64);
  EXPECT_TRUE(three.err.starts_with("error: unexpected argument 'more'\n\n")) << three.err;
  const ProgramOutput bare_o = typed({"camera", "grab", "cam1", "--on", "line3", "-o"});
  EXPECT_EQ(bare_o.exit_code, 64);
  EXPECT_TRUE(bare_o.err.starts_with("error: -o needs a path\n\n")) << bare_o.err;
}

TEST_F(CameraOnTarget, TuneKeepsTheLinePcsAnswerOnTheDesk) {
  // The pipeline exists on the desk while the camera is known to the line PC. Its node `top` uses
  // the same name, cam1, that is typed below, and that match is how the kept settings find their
  // node.
  here_.write("pipeline.toml",
              "format_version = 2\n[flow]\nstart = \"top\"\n\n[[node]]\nid = \"top\"\ntype = "
              "\"camera_source\"\nparams = { camera = \"cam1\" }\n");
  const ProgramOutput tune = typed({"camera", "tune", "cam1", "--goal", "exposure", "--keep",
                                    here_.path().string(), "--on", "line3"});
  ASSERT_EQ(tune.exit_code, 0) << tune.err;
  EXPECT_NE(tune.out.find("Kept in " + (here_ / "pipeline.toml").string() + " as top's settings."),
            std::string::npos)
      << tune.out;
  // Reading the file back proves that the setting was stored; the message above could be printed
  // without it.
  EXPECT_NE(here_.read("pipeline.toml").find("exposure_us = 10000"), std::string::npos)
      << here_.read("pipeline.toml");
}

// The status and body of a POST of `body` to the editor's /api/verb.
std::pair<int, std::string> post_verb_route(const test::ServedAt& at, const std::string& body) {
  // The request is written by hand over a plain socket. Content-Length has to equal the body's
  // size in bytes, or the server would cut the JSON short or wait for more.
  net::Socket socket = test::connect_served(at.address);
  EXPECT_TRUE(socket
                  .write_all("POST /api/verb HTTP/1.1\r\nHost: " + at.address +
                             "\r\nAuthorization: Bearer " + at.token + "\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n" + body)
                  .ok());
  const std::string answer = net::test::read_until_closed(socket);
  // `HTTP/1.1 200` is 12 characters long, with the status at positions 9 to 11. Anything shorter
  // has no status to read, so it comes back as status 0 with the raw text for the failure message.
  if (answer.size() < 12) return {0, answer};
  return {std::stoi(answer.substr(9, 3)), answer.substr(answer.find("\r\n\r\n") + 4)};
}

// The route answers 200 even when the verb itself fails; the verb's own result is in the body's
// `exit`, `stdout` and `stderr`. Parsing with exceptions off turns a body that is not JSON into a
// discarded value.
nlohmann::json verb_answer(const test::ServedAt& at, const Words& argv) {
  const auto [status, body] = post_verb_route(at, nlohmann::json{{"argv", argv}}.dump());
  EXPECT_EQ(status, 200) << body;
  return nlohmann::json::parse(body, nullptr, false);
}

TEST_F(CameraOnTarget, TheEditorAsksTheAgentAndStartsNoChild) {
  // A deploy folder of this computer, whose camera verbs run here.
  const fs::path deploy = line_->desk() / "targets" / "bench";
  fs::create_directories(deploy);
  // Both names are written, so line3 still resolves next to the new bench. TOML's single-quoted
  // strings take the paths as they are, with no escapes.
  line_->desk().write("targets.toml", "line3 = '" + (line_->desk() / "targets/line3").string() +
                                          "'\nbench = '" + deploy.string() + "'\n");
  // Port 0 lets the system pick a free port, so the address has to be read from the line the
  // server prints. `--dir` plays the part that the working directory plays for typed commands.
  test::ServeProcess serve({"--port", "0", "--token", "abc", "--dir", here_.path().string()});
  const test::ServedAt at = test::served_at(serve.line());
  ASSERT_FALSE(at.address.empty());

  const nlohmann::json grab =
      verb_answer(at, {"camera", "grab", "cam1", "--on", "line3", "-o", "shots/b.png"});
  EXPECT_EQ(grab["exit"], 0) << grab.dump();
  EXPECT_EQ(grab["stdout"], "shots/b.png\n");
  EXPECT_EQ(grab["command"], "velmor camera grab cam1 --on line3 -o shots/b.png");
  EXPECT_EQ(png_width(here_ / "shots/b.png"), 512);

  const nlohmann::json saved = verb_answer(at, {"camera", "save", "cam1", "pics", "--on", "line3"});
  EXPECT_EQ(saved["exit"], 0) << saved.dump();
  EXPECT_TRUE(fs::exists(here_ / saved["stdout"].get<std::string>().substr(
                                     0, saved["stdout"].get<std::string>().size() - 1)));

  // A failure here is answered as the command line would have ended.
  const nlohmann::json bare_o = verb_answer(at, {"camera", "grab", "cam1", "--on", "line3", "-o"});
  EXPECT_EQ(bare_o["exit"], 64);
  EXPECT_EQ(bare_o["stdout"], "");
  EXPECT_TRUE(
      bare_o["stderr"].get<std::string>().starts_with("error: -o needs a path\n\nusage: velmor "))
      << bare_o["stderr"];
  EXPECT_NE(bare_o["stderr"].get<std::string>().find("velmor camera save <name|ip>"),
            std::string::npos);

  // The deploy folder's verb is the local child's: this desk has no camera called cam1.
  const nlohmann::json local = verb_answer(at, {"camera", "grab", "cam1", "--on", "bench"});
  // cam1 is registered in the line PC's folder alone, so this refusal shows that the verb ran
  // locally and was not sent to line3.
  EXPECT_EQ(local["exit"], 3);
  EXPECT_NE(local["stderr"].get<std::string>().find("no camera is registered as `cam1`"),
            std::string::npos)
      << local["stderr"];
}

// A desk whose target line7 is a stand-in agent answering every verb with `answer`.
class CameraOnStandIn : public testing::Test {
 protected:
  // Replacing the agent ends the earlier one, so the desk is paired again each time; otherwise it
  // would still point at an agent that is gone.
  void answer_with(const std::string& body) {
    agent_.emplace(std::vector<test::CannedAnswer>{{test::http_answer(200, body)}});
    test::pair_desk_with(root_, root_ / "home", *agent_);
  }
  ProgramOutput typed(const Words& args) const {
    return test::run_program_in(root_.path().string(), args);
  }

  test::TempFolder root_{"camera-stand-in"};
  test::ScopedEnv env_;
  std::optional<test::CannedAgent> agent_;

  // VELMOR_HOME names the same `home` folder that answer_with pairs, which is how the command
  // finds line7.
  void SetUp() override { env_.set("VELMOR_HOME", (root_ / "home").string()); }
};

TEST_F(CameraOnStandIn, TheAgentsExitCodeIsTheCommands) {
  struct Case {
    std::string body;
    Words args;
    int exit_code;
    std::string out;
    std::string err;
  };
  // The table holds three kinds of answer: a failure passed through unchanged, a reported success
  // whose picture is unusable and so becomes 3, and an exit code no process can return. For the
  // last kind, 300 cut to eight bits would be 44 and -2 would be 254; both must become 3, with the
  // agent's output still printed.
  const std::vector<Case> cases{
      {R"({"exit":7,"stdout":"","stderr":"error: no camera answered at 10.0.0.9\n"})",
       {"camera", "grab", "10.0.0.9", "--on", "line7"},
       7,
       "",
       "error: no camera answered at 10.0.0.9\n"},
      {R"({"exit":0,"stdout":"{\"ip\":\"10.0.0.9\"}\n","stderr":""})",
       {"camera", "grab", "10.0.0.9", "--on", "line7"},
       3,
       "",
       "error: the agent answered without a PNG\n"},
      {R"({"exit":0,"stdout":"not json","stderr":""})",
       {"camera", "save", "cam1", "pics", "--on", "line7"},
       3,
       "",
       "error: the agent's picture did not come back as JSON\n"},
      {R"({"exit":0,"stdout":"{\"png\":\"data:image/png;base64,AAAA\"}","stderr":""})",
       {"camera", "save", "cam1", "pics", "--on", "line7"},
       3,
       "",
       "error: the agent answered without the full picture\n"},
      {R"({"exit":300,"stdout":"out\n","stderr":"err\n"})",
       {"camera", "ls", "--on", "line7"},
       3,
       "out\n",
       "err\n"},
      {R"({"exit":-2,"stdout":"","stderr":""})", {"camera", "scan", "--on", "line7"}, 3, "", ""},
  };
  for (const Case& c : cases) {
    answer_with(c.body);
    const ProgramOutput run = typed(c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.body;
    EXPECT_EQ(run.out, c.out) << c.body;
    EXPECT_EQ(run.err, c.err) << c.body;
  }
  // A picture verb whose answer failed wrote nothing here.
  EXPECT_FALSE(fs::exists(root_ / "out"));
  // `out` and `pics` would appear under root_, the working directory of typed. The save cases must
  // fail before they create the folder.
  EXPECT_FALSE(fs::exists(root_ / "pics"));
}

}  // namespace
}  // namespace velmor::cli
