// `velmor node source`, run as the program: which names are a node's own files, printing the
// saved text or the draft, writing what arrives on standard input byte for byte, the manifest
// held to what a build takes, and names that a symbolic link leads out of the node.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/run_program.hpp"
#include "cli/shell/usage_text.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// The least pipeline there is: its draft is what `draft --save` saves.
constexpr const char* kPipeline = "format_version = 2\n";

// A node manifest with the type id given and the declarations after its head.
std::string manifest_of(const std::string& id, const std::string& body = "") {
  return "manifest_version = 1\n[type]\nid = \"" + id +
         "\"\nname = \"Gauge\"\nplugin = \"acme\"\nversion = \"0.1.0\"\n"
         "category = \"Measurements\"\nsummary = \"Measures.\"\n" +
         body;
}

// Loads, but two of its ports become the same Rust field, so no build can write its bindings.
const std::string kUnbindable =
    manifest_of("acme/gauge",
                "[[port]]\nname = \"a-b\"\ntype = \"int\"\n[[port]]\nname = \"a_b\"\n"
                "type = \"int\"\n");
constexpr const char* kUnbindableProblem =
    "two ports become the Rust field `a_b`; rename one of them in node.toml.";

constexpr const char* kSavedCode = "// saved\n";

class NodeSource : public ::testing::Test {
 protected:
  NodeSource() {
    folder_.write_pipeline(kPipeline, "seat");
    folder_.write("seat/nodes/gauge/node.toml", manifest_of("acme/gauge"));
    folder_.write("seat/nodes/gauge/src/lib.rs", kSavedCode);
    folder_.write("seat/nodes/gauge/src/manifest.rs", "// bindings\n");
  }

  // `velmor node source nodes/gauge <words>` in the inspection, `input` on standard input.
  test::ProgramOutput source(Words words, const std::string& input = "") const {
    words.insert(words.begin(), {"node", "source", "nodes/gauge"});
    const fs::path stdin_file = folder_.write("stdin.txt", input);
    return test::run_program_reading(words, stdin_file.string(), VELMOR_BIN_DIR "/velmor",
                                     (folder_ / "seat").string());
  }

  std::string node_file(const std::string& name) const {
    return folder_.read(fs::path("seat/nodes/gauge") / name);
  }
  bool exists(const std::string& relative) const {
    std::error_code error;
    return fs::exists(fs::symlink_status(folder_ / relative, error));
  }

  test::TempFolder folder_{"node-source"};
};

TEST_F(NodeSource, OnlyTheNodesOwnFilesAreReadOrWritten) {
  folder_.write("seat/nodes/gauge/src/shapes/circle.rs", "// circle\n");
  folder_.write("seat/nodes/gauge/Cargo.toml", "[package]\n");
  // Names that are the node's own, in every mode, and what printing them gives.
  const std::vector<std::pair<std::string, std::string>> own = {
      {"src\\lib.rs", kSavedCode},
      {"src/shapes/circle.rs", "// circle\n"},
      {"node.toml", manifest_of("acme/gauge")},
  };
  for (const auto& [name, text] : own) {
    const test::ProgramOutput printed = source({name});
    EXPECT_EQ(printed.exit_code, 0) << name << printed.err;
    EXPECT_EQ(printed.out, text) << name;
    EXPECT_EQ(source({name, "--check"}, "fn x() {}\n").exit_code, name == "node.toml" ? 3 : 0)
        << name;
  }
  // The build's own file may be read, never written.
  EXPECT_EQ(source({"src/manifest.rs"}).out, "// bindings\n");

  const std::string lines = usage_lines_of("node");
  const auto refusal = [&](const std::string& typed, bool written) {
    return "error: `" + typed + "` is not a file of a node that can be " +
           (written ? "written" : "read") +
           ". A node's own files are `node.toml` and the `.rs` files under `src/`" +
           (written ? ", except `src/manifest.rs`, which every build writes from node.toml" : "") +
           ".\n\n" + lines + "\n";
  };
  struct Case {
    Words words;
    bool written;
  };
  const std::vector<Case> refused = {
      {{"src/../node.toml"}, false},
      {{"src/../../other/src/lib.rs"}, false},
      {{"lib.rs"}, false},
      {{"Cargo.toml"}, false},
      {{"SRC/lib.rs"}, false},
      {{"src/lib.rs.bak"}, false},
      {{"src\\..\\x.rs", "--draft"}, false},
      {{"src/manifest.rs", "--write"}, true},
      {{"src/manifest.rs", "--check"}, true},
      {{"src/manifest.rs", "--write", "--draft"}, true},
      {{"Cargo.toml", "--write"}, true},
  };
  for (const Case& c : refused) {
    const test::ProgramOutput r = source(c.words, "fn x() {}\n");
    EXPECT_EQ(r.exit_code, 64) << c.words[0];
    EXPECT_EQ(r.out, "") << c.words[0];
    EXPECT_EQ(r.err, refusal(c.words[0], c.written)) << c.words[0];
  }
  EXPECT_EQ(node_file("src/manifest.rs"), "// bindings\n");
  EXPECT_EQ(node_file("Cargo.toml"), "[package]\n");
}

TEST_F(NodeSource, WritesWhatArrivedByteForByteAndNothingOnEmptyInput) {
  const std::string text = "fn a() {}\r\n\t  \n// no line end at the end  ";
  const test::ProgramOutput written = source({"src/lib.rs", "--write", "--json"}, text);
  EXPECT_EQ(written.exit_code, 0) << written.err;
  EXPECT_EQ(written.out, "");
  EXPECT_EQ(node_file("src/lib.rs"), text);

  // A new file in a new sub-folder of src is made.
  EXPECT_EQ(source({"src\\shapes\\ring.rs", "--write"}, "// ring\n").exit_code, 0);
  EXPECT_EQ(node_file("src/shapes/ring.rs"), "// ring\n");

  for (const std::string empty : {"", " \n\t\r\n"}) {
    for (const Words& words : {Words{"src/lib.rs", "--write"}, Words{"src/lib.rs", "--check"},
                               Words{"src/lib.rs", "--write", "--draft"}}) {
      const test::ProgramOutput r = source(words, empty);
      EXPECT_EQ(r.exit_code, 3);
      EXPECT_EQ(r.err,
                "error: nothing arrived on standard input, so nodes/gauge/src/lib.rs was left "
                "alone\n");
    }
  }
  EXPECT_EQ(node_file("src/lib.rs"), text);
  EXPECT_FALSE(exists("seat/nodes/gauge/src/.lib.draft.rs"));

  // Checking a source file looks at nothing and writes nothing.
  const test::ProgramOutput checked = source({"src/lib.rs", "--check"}, "not even Rust");
  EXPECT_EQ(checked.exit_code, 0);
  EXPECT_EQ(checked.out + checked.err, "");
  EXPECT_EQ(node_file("src/lib.rs"), text);
}

TEST_F(NodeSource, TheDraftIsWrittenAndReadBesideTheSavedFile) {
  const test::ProgramOutput written = source({"src/lib.rs", "--write", "--draft"}, "// draft\n");
  EXPECT_EQ(written.exit_code, 0) << written.err;
  EXPECT_EQ(node_file("src/.lib.draft.rs"), "// draft\n");
  EXPECT_EQ(node_file("src/lib.rs"), kSavedCode);
  EXPECT_EQ(source({"src/lib.rs", "--draft"}).out, "// draft\n");
  EXPECT_EQ(source({"src/lib.rs"}).out, kSavedCode);
  // Without a draft, the draft form reads the saved file.
  EXPECT_EQ(source({"node.toml", "--draft"}).out, manifest_of("acme/gauge"));

  const test::ProgramOutput missing = source({"src/gone.rs", "--draft"});
  EXPECT_EQ(missing.exit_code, 3);
  EXPECT_EQ(missing.err.rfind("error: reading nodes/gauge/src/gone.rs: ", 0), 0u) << missing.err;
}

TEST_F(NodeSource, ANewManifestIsHeldToWhatABuildTakes) {
  const std::string good =
      manifest_of("acme/gauge", "[[port]]\nname = \"count\"\ntype = \"int\"\n");
  const test::ProgramOutput checked = source({"node.toml", "--check", "--json"}, good);
  EXPECT_EQ(checked.exit_code, 0) << checked.err;
  ASSERT_EQ(checked.out.find('\n'), checked.out.size() - 1) << checked.out;
  const nlohmann::json object = nlohmann::json::parse(checked.out);
  EXPECT_EQ(object["ok"], true);
  EXPECT_EQ(object["manifest"]["type"]["id"], "acme/gauge");
  EXPECT_EQ(object["manifest"]["port"][0]["name"], "count");
  EXPECT_EQ(object["manifest"]["engine_port"]["name"], "status");
  EXPECT_EQ(object.size(), 2u);
  EXPECT_EQ(node_file("node.toml"), manifest_of("acme/gauge"));

  const test::ProgramOutput written = source({"node.toml", "--write"}, good);
  EXPECT_EQ(written.exit_code, 0) << written.err;
  EXPECT_EQ(written.out + written.err, "");
  EXPECT_EQ(node_file("node.toml"), good);

  // Each step a build takes refuses its own manifest: the text, the id, the bindings.
  struct Case {
    std::string text;
    std::string problem_start;
  };
  const std::vector<Case> bad = {
      {"manifest_version = 1\n[type\n", "parsing node manifest: TOML parse error at line 2"},
      {manifest_of("gauge"),
       "a node of your own is named `<publisher>/<name>`, such as `acme/hole_gauge`, in lower "
       "case with underscores; `gauge` is not."},
      {kUnbindable, kUnbindableProblem},
  };
  for (const Case& c : bad) {
    for (const Words& words : {Words{"node.toml", "--write"}, Words{"node.toml", "--check"}}) {
      const test::ProgramOutput plain = source(words, c.text);
      EXPECT_EQ(plain.exit_code, 3) << c.text;
      EXPECT_EQ(plain.out, "");
      EXPECT_EQ(plain.err.rfind(c.problem_start, 0), 0u) << plain.err;
      EXPECT_EQ(plain.err.find('\n'), plain.err.size() - 1) << "on one line: " << plain.err;

      Words with_json = words;
      with_json.push_back("--json");
      const test::ProgramOutput json = source(with_json, c.text);
      EXPECT_EQ(json.exit_code, 3);
      EXPECT_EQ(json.err, "");
      const nlohmann::json object = nlohmann::json::parse(json.out);
      EXPECT_EQ(object, (nlohmann::json{{"ok", false},
                                        {"problem", plain.err.substr(0, plain.err.size() - 1)}}));
    }
    EXPECT_EQ(node_file("node.toml"), good);
    EXPECT_FALSE(exists("seat/nodes/gauge/.node.draft.toml"));
  }

  // The draft takes the text all the same, to be mended there; the saved file stays.
  const test::ProgramOutput drafted = source({"node.toml", "--write", "--draft"}, kUnbindable);
  EXPECT_EQ(drafted.exit_code, 3);
  EXPECT_NE(drafted.err.find(kUnbindableProblem), std::string::npos) << drafted.err;
  EXPECT_EQ(node_file(".node.draft.toml"), kUnbindable);
  EXPECT_EQ(node_file("node.toml"), good);
}

TEST_F(NodeSource, SavingADraftManifestWhoseBindingsFailIsRefused) {
  folder_.write("seat/.pipeline.draft.toml", kPipeline);
  ASSERT_EQ(source({"node.toml", "--write", "--draft"}, kUnbindable).exit_code, 3);
  const test::ProgramOutput saved =
      test::run_program({"draft", (folder_ / "seat/pipeline.toml").string(), "--save"});
  EXPECT_EQ(saved.exit_code, 3);
  EXPECT_EQ(saved.err,
            std::string("error: saving would leave a file nothing can read, so nothing was "
                        "written:\n  nodes/gauge/node.toml: ") +
                kUnbindableProblem + "\n");
  EXPECT_EQ(node_file("node.toml"), manifest_of("acme/gauge"));
  EXPECT_EQ(node_file(".node.draft.toml"), kUnbindable);
}

TEST_F(NodeSource, ANameALinkLeadsOutOfTheNodeIsRefused) {
  folder_.write("outside.rs", "// not the node's\n");
  const fs::path src = folder_ / "seat/nodes/gauge/src";
  fs::create_symlink(folder_ / "outside.rs", src / "linked.rs");
  fs::create_symlink("../../../../nowhere.rs", src / "dangling.rs");
  fs::create_directories(folder_ / "elsewhere");
  fs::create_symlink(folder_ / "elsewhere", src / "away");
  // A link that stays inside the node is the node's file.
  fs::create_symlink("lib.rs", src / "alias.rs");

  const std::vector<std::pair<std::string, std::string>> out = {
      {"src/linked.rs", fs::weakly_canonical(folder_ / "outside.rs").string()},
      {"src/dangling.rs", fs::weakly_canonical(folder_ / "nowhere.rs").string()},
      {"src/away/x.rs", fs::weakly_canonical(folder_ / "elsewhere/x.rs").string()},
  };
  for (const auto& [name, target] : out) {
    for (const Words& words : {Words{name}, Words{name, "--write"}, Words{name, "--check"},
                               Words{name, "--write", "--draft"}}) {
      const test::ProgramOutput r = source(words, "// replaced\n");
      EXPECT_EQ(r.exit_code, 3) << name;
      EXPECT_EQ(r.out, "") << name;
      EXPECT_EQ(r.err, "error: " + name +
                           " leads out of nodes/gauge: a symbolic link takes it to " + target +
                           ". A node's source is read and written only inside its own folder.\n")
          << name;
    }
  }
  EXPECT_EQ(folder_.read("outside.rs"), "// not the node's\n");
  EXPECT_FALSE(exists("nowhere.rs"));
  EXPECT_FALSE(exists("elsewhere/x.rs"));

  EXPECT_EQ(source({"src/alias.rs"}).out, kSavedCode);
  EXPECT_EQ(source({"src/alias.rs", "--write"}, "// through the alias\n").exit_code, 0);
  EXPECT_EQ(node_file("src/lib.rs"), "// through the alias\n");
}

}  // namespace
}  // namespace velmor::cli
