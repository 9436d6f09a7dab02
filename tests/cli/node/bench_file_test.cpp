// The bench file's own pieces: where it lies, what an existing bench gives back, the rectangle a
// required region starts as and the picture node's settings for a picture text.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/node/node_bench.hpp"
#include "support/temp_folder.hpp"
#include "toml/inline_text.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;

TEST(BenchFile, LiesInTheBenchFolderBesideTheNodeFolders) {
  EXPECT_EQ(bench_file_path("seat/nodes/hole_gauge"),
            fs::path("seat/nodes/.bench/hole_gauge.bench.toml"));
  EXPECT_EQ(nodes_folder_of("hole_gauge"), fs::path("."));
  EXPECT_EQ(nodes_folder_of(""), fs::path("nodes"));
  EXPECT_EQ(nodes_folder_of("/"), fs::path("nodes"));
}

TEST(BenchFile, DefaultRegionIsHalfThePictureAtLeastFourByFour) {
  struct Case {
    std::optional<std::pair<double, double>> size;
    std::string region;
  };
  const std::vector<Case> cases = {
      {std::pair(640.0, 480.0),
       "{ kind = \"rect\", center = { x = 320.0, y = 240.0 }, size = { width = 320.0, height = "
       "240.0 } }"},
      {std::pair(6.0, 6.0),
       "{ kind = \"rect\", center = { x = 3.0, y = 3.0 }, size = { width = 4.0, height = 4.0 } }"},
      {std::nullopt,
       "{ kind = \"rect\", center = { x = 100.0, y = 75.0 }, size = { width = 100.0, height = "
       "75.0 } }"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toml_inline_text(bench_default_region(c.size), InlineTextStyle{.sorted_keys = false}),
              c.region);
  }
}

TEST(BenchFile, PictureTextSplitsAtItsLastSlash) {
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {"nodes/gauge/truth/part.png",
       "{ source = \"file\", directory = \"nodes/gauge/truth\", frame = \"part.png\" }"},
      {"part.png", "{ source = \"file\", directory = \".\", frame = \"part.png\" }"},
      {"shots/", "{ source = \"file\", directory = \"shots\" }"},
      {std::nullopt, "{ source = \"file\", directory = \".\" }"},
  };
  for (const auto& [picture, params] : cases) {
    EXPECT_EQ(
        toml_inline_text(bench_picture_params(picture), InlineTextStyle{.sorted_keys = false}),
        params)
        << picture.value_or("(none)");
  }
}

TEST(BenchFile, ReadingGivesThePictureAndTheSettingsOfTheNodeUnderTest) {
  const test::TempFolder folder("bench-read");
  struct Case {
    std::string text;
    std::optional<std::string> picture;  // what the bench names
    std::string settings;                // the settings inline
  };
  const std::string node = "[[node]]\nid = \"node\"\ntype = \"acme/gauge\"\n";
  const std::vector<Case> cases = {
      {"[[node]]\nid = \"picture\"\nparams = { directory = \"shots\", frame = \"a.png\" }\n" +
           node + "params = { limit = 3 }\n",
       "shots/a.png", "{ limit = 3 }"},
      {"[[node]]\nid = \"picture\"\nparams = { directory = \".\", frame = \"a.png\" }\n" + node,
       "a.png", "{}"},
      {"[[node]]\nid = \"picture\"\nparams = { frame = \"a.png\" }\n" + node, "a.png", "{}"},
      {"[[node]]\nid = \"picture\"\nparams = { directory = \"shots\" }\n" + node +
           "params = \"not a table\"\n",
       std::nullopt, "{}"},
      {node, std::nullopt, "{}"},
  };
  for (const Case& c : cases) {
    const fs::path file = folder.write("nodes/.bench/gauge.bench.toml", c.text);
    const std::optional<BenchState> state = read_bench(file);
    ASSERT_TRUE(state.has_value()) << c.text;
    EXPECT_EQ(state->picture, c.picture) << c.text;
    EXPECT_EQ(toml_inline_text(state->settings), c.settings) << c.text;
  }

  // No bench to read: missing, not TOML, or without the node under test.
  EXPECT_FALSE(read_bench(folder / "nodes/.bench/none.bench.toml").has_value());
  for (const std::string text : {"[[node]\n", "[[node]]\nid = \"picture\"\n"}) {
    EXPECT_FALSE(read_bench(folder.write("nodes/.bench/bad.bench.toml", text)).has_value()) << text;
  }
}

}  // namespace
}  // namespace velmor::cli
