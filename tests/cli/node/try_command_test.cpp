// `velmor node try` run as the program: its options and their refusals, the settings they lay
// (seen in the case `--save` writes), its text and JSON answers, faults and saving.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "cli/node/probe_node.hpp"
#include "cli/run_program.hpp"
#include "imaging/picture_codec.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// A picture, a region on it without a default, a threshold, one answer.
constexpr std::string_view kTriedBody = R"([[input]]
name = "image"
types = ["image"]
[[param]]
path = "roi"
type = "region"
[[param]]
path = "threshold"
type = "int"
dimension = "count"
default = 100
[[port]]
name = "count"
type = "int"
)";

test::ProbeNode answering_three() {
  test::ProbeNode probe;
  probe.run_answer = R"({"ok":[["count",{"int":3}]]})";
  return probe;
}

class NodeTry : public ::testing::Test {
 protected:
  NodeTry() {
    folder_.write_pipeline("");
    picture("shots/part.png", 20, 10);
  }

  void picture(const fs::path& file, std::uint32_t width, std::uint32_t height) const {
    const std::vector<std::uint8_t> pixels(std::size_t{width} * height, 90);
    folder_.write_bytes(file, imaging::encode_png(pixels, width, height, 1).value());
  }

  void node(test::ProbeNode probe = answering_three()) const {
    probe.logs = false;
    test::write_probe(folder_, "nodes/tried", test::node_manifest("tried", kTriedBody), probe);
  }

  test::ProgramOutput run(Words words, const std::string& picture = "shots/part.png") const {
    words.insert(words.begin(), {"node", "try", "nodes/tried", picture});
    return test::run_program_in(folder_.path().string(), words);
  }

  // The `[settings]` lines of a case `--save` wrote.
  std::string saved_settings(const std::string& name) const {
    const std::string text = folder_.read("nodes/tried/truth/" + name + ".toml");
    const std::size_t from = text.find("[settings]\n");
    if (from == std::string::npos) return "";
    const std::size_t to = text.find("\n[expect]");
    return text.substr(from + 11, to - from - 11);
  }

  test::TempFolder folder_{"node-try"};
};

TEST_F(NodeTry, OptionRefusalsAreUsageErrors) {
  node();
  struct Case {
    Words words;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"--set", "threshold"}, "--set takes key=value, like threshold=120; got `threshold`"},
      {{"--settings", "threshold ="},
       "--settings is TOML, like `threshold = 120`: TOML parse error at line 1, column 12"},
      {{"--mm-per-px", "wide"}, "--mm-per-px is a number"},
      {{"--width", "-5"}, "--width is a number"},
      {{"--width", "abc"}, "--width is a number"},
      {{"--width", "4294967296"}, "--width is a number"},
      {{"--note"}, "--note needs a value"},
      {{"--set", "a=1", "--save"}, "--save needs a value"},
      {{"extra"}, "unexpected argument 'extra'"},
  };
  for (const Case& c : cases) {
    const test::ProgramOutput r = run(c.words);
    EXPECT_EQ(r.exit_code, 64) << c.message;
    EXPECT_EQ(r.err.rfind("error: " + c.message, 0), 0u) << r.err;
    EXPECT_NE(r.err.find("velmor node try <node folder> <picture>"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(fs::exists(folder_ / "nodes/tried/truth"));
}

TEST_F(NodeTry, SettingsLaidInCommandLineOrder) {
  node();
  struct Case {
    Words words;
    std::string settings;
  };
  const std::string roi =
      "kind = \"rect\", center = { x = 5, y = 5 }, size = { width = 4, height = 4 }";
  const std::vector<Case> cases = {
      {{"--set", "a.b.c=1"}, "a = { b = { c = 1 } }\n"},
      {{"--set", " name = two words "}, "name = \"two words\"\n"},
      {{"--set", "mode=\"dark\"", "--set", "ratio=0.5", "--set", "on=true"},
       "mode = \"dark\"\non = true\nratio = 0.5\n"},
      {{"--settings", "threshold = 120", "--set", "threshold=80"}, "threshold = 80\n"},
      {{"--set", "threshold=80", "--settings", "threshold = 120"}, "threshold = 120\n"},
      // A region replaces the one before it whole; other tables merge.
      {{"--settings", "roi = { " + roi + ", angle = 30 }\nsel = { low = 1, high = 9 }",
        "--settings", "roi = { " + roi + " }\nsel = { low = 3 }"},
       "roi = { " + roi + " }\nsel = { low = 3, high = 9 }\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "c" + std::to_string(++n);
    Words words = c.words;
    words.insert(words.end(), {"--save", name});
    const test::ProgramOutput r = run(words);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(saved_settings(name), c.settings) << name;
  }
}

TEST_F(NodeTry, TextAnswersAndASavedCaseThatChecks) {
  node();
  const test::ProgramOutput r = run({"--save", "01_part", "--note", "first part"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "count = 3\n");
  EXPECT_EQ(r.err, "saved nodes/tried/truth/01_part.toml\n");
  EXPECT_TRUE(fs::exists(folder_ / "nodes/tried/truth/01_part.png"));

  const test::ProgramOutput checked =
      test::run_program_in(folder_.path().string(), {"node", "check", "nodes/tried"});
  EXPECT_NE(checked.out.find("pass\ttruth\t1 of 1 tests answer as recorded\n"), std::string::npos)
      << checked.out;

  // A name the case-name rule refuses is refused after the run, as an ordinary error.
  const test::ProgramOutput badly_named = run({"--save", "two words"});
  EXPECT_EQ(badly_named.exit_code, 3);
  EXPECT_EQ(badly_named.err,
            "error: a case is named with letters, digits, `_` and `-`, like `02_torn`; `two "
            "words` is not\n");
}

TEST_F(NodeTry, AFaultExitsTwoAndIsNeverSaved) {
  test::ProbeNode faulting;
  faulting.trap_on_run = true;
  node(faulting);
  const test::ProgramOutput shown = run({});
  EXPECT_EQ(shown.exit_code, 2) << shown.err;
  EXPECT_EQ(shown.out.rfind("count = ", 0), 0u) << shown.out;
  EXPECT_NE(shown.out.find("\nfault: "), std::string::npos) << shown.out;

  const test::ProgramOutput json = run({"--json"});
  EXPECT_EQ(json.exit_code, 2);
  const nlohmann::json answer = nlohmann::json::parse(json.out);
  EXPECT_TRUE(answer["fault"].is_string());
  EXPECT_TRUE(answer["absent_because"].is_null());

  const test::ProgramOutput saved = run({"--save", "broken"});
  EXPECT_EQ(saved.exit_code, 3);
  EXPECT_EQ(saved.out, "");
  EXPECT_EQ(saved.err.rfind("error: not saved: the node faulted, and a fault is a bug to fix "
                            "rather than an answer to keep. ",
                            0),
            0u)
      << saved.err;
  EXPECT_FALSE(fs::exists(folder_ / "nodes/tried/truth"));
}

TEST_F(NodeTry, JsonAnswer) {
  node();
  picture("shots/wide.png", 1000, 2);
  const test::ProgramOutput r =
      run({"--mm-per-px", "0.05", "--save", "wide", "--json"}, "shots/wide.png");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const nlohmann::json answer = nlohmann::json::parse(r.out);
  EXPECT_TRUE(answer["absent_because"].is_null());
  EXPECT_TRUE(answer["fault"].is_null());
  EXPECT_EQ(answer["node"], "acme/tried");
  EXPECT_EQ(answer["outputs"],
            nlohmann::json::parse(R"([{"absent":false,"port":"count","text":"3"}])"));
  EXPECT_EQ(answer["saved"], "nodes/tried/truth/wide.toml");
  EXPECT_EQ(answer["frame"]["width"], 960);
  EXPECT_EQ(answer["frame"]["source_width"], 1000);
  EXPECT_EQ(answer["frame"]["mm_per_px"], 0.05);
  EXPECT_TRUE(answer.contains("vectors"));
  // The case keeps the scale it was recorded at.
  EXPECT_NE(folder_.read("nodes/tried/truth/wide.toml").find("\nmm_per_px = 0.05\n"),
            std::string::npos);

  // The largest width the option takes never enlarges the picture.
  const nlohmann::json widest =
      nlohmann::json::parse(run({"--width", "+4294967295", "--json"}, "shots/wide.png").out);
  EXPECT_EQ(widest["frame"]["width"], 1000);
  EXPECT_EQ(widest["frame"]["height"], 2);
}

TEST_F(NodeTry, PictureRelativeToAPipeline) {
  node();
  folder_.write_pipeline("", "line");
  picture("line/shot.png", 4, 4);
  EXPECT_EQ(run({"--relative-to", "line"}, "shot.png").exit_code, 0);
  // An absolute picture is taken as it is, whatever `--relative-to` names.
  const std::string absolute = (folder_ / "shots/part.png").string();
  const test::ProgramOutput r = run({"--relative-to", "nowhere"}, absolute);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(run({}, "shot.png").exit_code, 0);
}

TEST_F(NodeTry, AbsentAnswersAreExplained) {
  test::ProbeNode finds_nothing;
  node(finds_nothing);
  const std::string off =
      "roi = { kind = \"rect\", center = { x = 500, y = 500 }, size = { width = 10, height = 10 } "
      "}";
  const nlohmann::json answer = nlohmann::json::parse(run({"--settings", off, "--json"}).out);
  EXPECT_EQ(answer["absent_because"],
            "`roi` lies off the picture: it spans x 495 to 506 and y 495 to 506, and the picture "
            "is 20 \u00d7 10. Nothing was looked at, so every answer is absent.");
  EXPECT_EQ(answer["outputs"][0]["absent"], true);
}

}  // namespace
}  // namespace velmor::cli
