// `velmor node keep` and `node bench --answer` run as the program: the node tried on its bench's
// picture with its bench's settings, kept as a case or only shown.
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

// A picture input and a required region, which the bench fills in.
constexpr std::string_view kKeptBody = R"([[input]]
name = "image"
types = ["image"]
required = true
[[param]]
path = "roi"
type = "region"
required = true
[[port]]
name = "count"
type = "int"
)";

class NodeKeep : public ::testing::Test {
 protected:
  NodeKeep() {
    folder_.write_pipeline("", "seat");
    const std::vector<std::uint8_t> pixels(std::size_t{8} * 6, 90);
    folder_.write_bytes("seat/shots/p.png", imaging::encode_png(pixels, 8, 6, 1).value());
    test::ProbeNode probe;
    probe.run_answer = R"({"ok":[["count",{"int":3}]]})";
    probe.logs = false;
    test::write_probe(folder_, "seat/nodes/kept", test::node_manifest("kept", kKeptBody), probe);
  }

  test::ProgramOutput node(const Words& words) const {
    Words all{"node"};
    all.insert(all.end(), words.begin(), words.end());
    return test::run_program_in(folder_.path().string(), all);
  }

  void bench(const Words& options = {}) const {
    Words words{"bench", "seat/nodes/kept"};
    words.insert(words.end(), options.begin(), options.end());
    const test::ProgramOutput r = node(words);
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }

  test::TempFolder folder_{"node-keep"};
};

TEST_F(NodeKeep, KeepsTheBenchAsACaseWithoutItsWiring) {
  // The picture is written relative to the inspection folder, which keep joins it to.
  bench({"--picture", "seat/shots/p.png"});
  const test::ProgramOutput r =
      node({"keep", "seat/nodes/kept", "01_bench", "--note", "on the bench"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "count = 3\n");
  EXPECT_EQ(r.err, "saved nodes/kept/truth/01_bench.toml\n");
  EXPECT_TRUE(fs::exists(folder_ / "seat/nodes/kept/truth/01_bench.png"));
  const std::string kept = folder_.read("seat/nodes/kept/truth/01_bench.toml");
  EXPECT_NE(kept.find("note = \"on the bench\"\n"), std::string::npos) << kept;
  // The bench's region comes along; its `image = "picture.image"` wiring does not.
  EXPECT_NE(kept.find("\nroi = { kind = \"rect\""), std::string::npos) << kept;
  EXPECT_EQ(kept.find("picture.image"), std::string::npos) << kept;

  // Everything else is node try's: a name it refuses is its error.
  const test::ProgramOutput refused = node({"keep", "seat/nodes/kept", "no good"});
  EXPECT_EQ(refused.exit_code, 3);
  EXPECT_NE(refused.err.find("a case is named with letters"), std::string::npos) << refused.err;
}

TEST_F(NodeKeep, AnAbsoluteBenchPictureIsTakenAsItIs) {
  // Outside the inspection folder the bench names the picture by its absolute path.
  const std::vector<std::uint8_t> pixels(std::size_t{5} * 5, 200);
  const fs::path outside =
      folder_.write_bytes("elsewhere/q.png", imaging::encode_png(pixels, 5, 5, 1).value());
  bench({"--picture", outside.string()});
  const test::ProgramOutput r = node({"bench", "seat/nodes/kept", "--answer", "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(nlohmann::json::parse(r.out)["frame"]["source_width"], 5);
}

TEST_F(NodeKeep, AnswerShowsTheBenchAndSavesNothing) {
  bench({"--picture", "seat/shots/p.png"});
  const test::ProgramOutput text = node({"bench", "seat/nodes/kept", "--answer"});
  EXPECT_EQ(text.exit_code, 0) << text.err;
  EXPECT_EQ(text.out, "count = 3\n");
  const test::ProgramOutput json = node({"bench", "seat/nodes/kept", "--answer", "--json"});
  EXPECT_EQ(json.exit_code, 0) << json.err;
  const nlohmann::json answer = nlohmann::json::parse(json.out);
  EXPECT_TRUE(answer["saved"].is_null());
  EXPECT_EQ(answer["frame"]["source_width"], 8);
  EXPECT_FALSE(fs::exists(folder_ / "seat/nodes/kept/truth"));
}

TEST_F(NodeKeep, NeedsABenchWithAPicture) {
  struct Case {
    Words words;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"keep", "seat/nodes/kept", "c1"},
       "this node has no bench yet. `velmor node bench nodes/kept` makes one."},
      {{"bench", "seat/nodes/kept", "--answer"},
       "this node has no bench yet. `velmor node bench nodes/kept` makes one."},
  };
  for (const Case& c : cases) {
    const test::ProgramOutput r = node(c.words);
    EXPECT_EQ(r.exit_code, 64);
    EXPECT_EQ(r.err.rfind("error: " + c.message + "\n\nusage: ", 0), 0u) << r.err;
  }
  bench();
  const test::ProgramOutput r = node({"keep", "seat/nodes/kept", "c1"});
  EXPECT_EQ(r.exit_code, 64);
  EXPECT_EQ(r.err.rfind("error: the bench has no picture. `velmor node bench <node> --picture "
                        "<file>` chooses one.\n",
                        0),
            0u)
      << r.err;
  EXPECT_FALSE(fs::exists(folder_ / "seat/nodes/kept/truth"));
}

}  // namespace
}  // namespace velmor::cli
