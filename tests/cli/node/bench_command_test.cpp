// `velmor node bench`, run as the program on an inspection with a node of its own: the bench it
// makes from the node's cases, from a picture the user names or from the bench before it, the
// file left alone when nothing changed, and the usage errors of its options.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/files.hpp"
#include "cli/node/picture_text.hpp"
#include "cli/run_program.hpp"
#include "imaging/picture_codec.hpp"
#include "node_host/source_fingerprint.hpp"
#include "node_host/wasm_sections.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

constexpr std::string_view kHeader =
    "# Velmor's bench for trying acme/gauge: scratch the Node Builder rewrites. Not part of the "
    "inspection.\n";

// A node reading a picture, with a region it needs drawn and one it can do without.
std::string gauge_manifest(bool image_input = true) {
  std::string text =
      "manifest_version = 1\n[type]\nid = \"acme/gauge\"\nname = \"Gauge\"\nplugin = \"acme\"\n"
      "version = \"0.1.0\"\ncategory = \"Measurements\"\nsummary = \"Counts bright pixels.\"\n";
  if (image_input) text += "[[input]]\nname = \"image\"\ntypes = [\"image\"]\nrequired = true\n";
  text +=
      "[[param]]\npath = \"area\"\ntype = \"region\"\nrequired = true\n"
      "[[param]]\npath = \"mask\"\ntype = \"region\"\n"
      "[[param]]\npath = \"limit\"\ntype = \"i64\"\ndimension = \"count\"\n"
      "[[port]]\nname = \"count\"\ntype = \"int\"\n";
  return text;
}

class NodeBench : public ::testing::Test {
 protected:
  NodeBench() {
    folder_.write_pipeline("format_version = 2\n", "seat");
    folder_.write("seat/nodes/gauge/node.toml", gauge_manifest());
  }

  test::ProgramOutput bench(Words words, const fs::path& in = "seat") const {
    words.insert(words.begin(), {"node", "bench"});
    return test::run_program_in((folder_ / in).string(), words);
  }
  nlohmann::json bench_json(Words words, const fs::path& in = "seat") const {
    words.push_back("--json");
    const test::ProgramOutput r = bench(std::move(words), in);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return nlohmann::json::parse(r.out);
  }
  void write_picture(const fs::path& file, std::uint32_t width, std::uint32_t height) const {
    const std::vector<std::uint8_t> pixels(std::size_t{width} * height, 200);
    folder_.write_bytes(file, imaging::encode_png(pixels, width, height, 1).value());
  }
  void write_case(const std::string& name, const std::string& body) const {
    folder_.write("seat/nodes/gauge/truth/" + name + ".toml", body + "[expect]\ncount = 1\n");
  }
  std::string bench_text() const { return folder_.read("seat/nodes/.bench/gauge.bench.toml"); }

  test::TempFolder folder_{"node-bench"};
};

TEST_F(NodeBench, FirstBenchTakesTheFirstCaseWithAPictureAndAgainLeavesTheFileAlone) {
  write_case("a_plain", "");
  write_picture("seat/nodes/gauge/truth/b_part.png", 640, 480);
  write_case("b_part", "picture = \"b_part.png\"\n[settings]\nlimit = 3\nimage = \"cam.image\"\n");
  write_picture("seat/nodes/gauge/truth/c_other.png", 6, 6);
  write_case("c_other", "picture = \"c_other.png\"\n");

  const test::ProgramOutput first = bench({"nodes/gauge"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.out, "nodes/.bench/gauge.bench.toml\n");
  EXPECT_EQ(bench_text(), std::string(kHeader) +
                              "format_version = 2\n\n[flow]\nstart = \"picture\"\n\n[[node]]\n"
                              "id = \"picture\"\ntype = \"camera_source\"\nnext = \"node\"\n"
                              "params = { source = \"file\", directory = \"nodes/gauge/truth\", "
                              "frame = \"b_part.png\" }\n\n[[node]]\nid = \"node\"\n"
                              "type = \"acme/gauge\"\n\n[node.params]\nimage = \"picture.image\"\n"
                              "area = { kind = \"rect\", center = { x = 320.0, y = 240.0 }, "
                              "size = { width = 320.0, height = 240.0 } }\nlimit = 3\n");
  EXPECT_NE(folder_.read("seat/nodes/.gitignore").find("\n.bench/\n"), std::string::npos);

  // Unchanged: the file keeps its time, and the bench was not made by this call.
  const fs::path file = folder_ / "seat/nodes/.bench/gauge.bench.toml";
  const fs::file_time_type earlier = fs::last_write_time(file) - std::chrono::hours(1);
  fs::last_write_time(file, earlier);
  const nlohmann::json again = bench_json({"nodes/gauge"});
  EXPECT_EQ(fs::last_write_time(file), earlier);
  EXPECT_EQ(again, nlohmann::json::parse(
                       R"({"bench":"nodes/.bench/gauge.bench.toml","created":false,"node":"node",)"
                       R"("path":")" +
                       path_text(file) + R"(","picture":"nodes/gauge/truth/b_part.png"})"));

  // A case chosen by name brings its own picture and settings: no limit, a 6 by 6 rectangle.
  const nlohmann::json chosen = bench_json({"nodes/gauge", "--case", "c_other"});
  EXPECT_EQ(chosen["picture"], "nodes/gauge/truth/c_other.png");
  EXPECT_NE(bench_text().find("area = { kind = \"rect\", center = { x = 3.0, y = 3.0 }, size = { "
                              "width = 4.0, height = 4.0 } }\n"),
            std::string::npos)
      << bench_text();
  EXPECT_EQ(bench_text().find("limit"), std::string::npos) << bench_text();
}

TEST_F(NodeBench, APictureKeepsTheSettingsTheBenchHeld) {
  ASSERT_EQ(bench({"nodes/gauge"}).exit_code, 0);
  // The user changed the bench in the editor: a setting, a drawn region and the image wiring.
  std::string text = bench_text();
  text.replace(text.find("image = \"picture.image\""), 23,
               "image = \"elsewhere.image\"\nlimit = 7");
  folder_.write("seat/nodes/.bench/gauge.bench.toml", text);

  write_picture("seat/shots/p.png", 640, 480);
  // Run from outside the inspection: the picture is found from the pipeline's folder.
  const nlohmann::json out =
      bench_json({"seat/nodes/gauge", "--picture", "shots/p.png", "--relative-to", "seat"}, ".");
  EXPECT_EQ(out["picture"], "shots/p.png");
  EXPECT_EQ(out["created"], false);
  const std::string after = bench_text();
  EXPECT_NE(after.find("directory = \"shots\", frame = \"p.png\""), std::string::npos) << after;
  EXPECT_NE(after.find("image = \"picture.image\"\n"), std::string::npos) << after;
  EXPECT_NE(after.find("limit = 7\n"), std::string::npos) << after;
  // The region the bench held stays as it was, not the 640 by 480 picture's.
  EXPECT_NE(after.find("center = { x = 100.0, y = 75.0 }"), std::string::npos) << after;

  // `--relative-to` without `--picture` changes nothing.
  EXPECT_EQ(bench({"nodes/gauge", "--relative-to", "elsewhere"}).exit_code, 0);
  EXPECT_EQ(bench_text(), after);
}

TEST_F(NodeBench, APictureOutsideTheInspectionIsWrittenAbsolute) {
  const fs::path outside = folder_.path() / "pictures/far.png";
  write_picture("pictures/far.png", 8, 8);
  const nlohmann::json out = bench_json({"nodes/gauge", "--picture", outside.string()});
  const std::string shown = path_text(outside);
  ASSERT_EQ(shown.front(), '/');
  EXPECT_EQ(out["picture"], shown);
  EXPECT_EQ(out["created"], true);
  const std::string folder = shown.substr(0, shown.rfind('/'));
  EXPECT_NE(bench_text().find("directory = \"" + folder + "\", frame = \"far.png\""),
            std::string::npos)
      << bench_text();
}

TEST_F(NodeBench, ANodeWithoutAnImageInputGetsNoPictureNode) {
  folder_.write("seat/nodes/gauge/node.toml", gauge_manifest(false));
  const nlohmann::json out = bench_json({"nodes/gauge", "--picture", "shots/none.png"});
  EXPECT_EQ(out["picture"], "shots/none.png");  // reported though nothing reads it
  EXPECT_EQ(bench_text(), std::string(kHeader) +
                              "format_version = 2\n\n[flow]\nstart = \"node\"\n\n[[node]]\n"
                              "id = \"node\"\ntype = \"acme/gauge\"\n\n[node.params]\n"
                              "area = { kind = \"rect\", center = { x = 100.0, y = 75.0 }, "
                              "size = { width = 100.0, height = 75.0 } }\n");
}

TEST_F(NodeBench, ANodeNamedFromInsideItsFolderKeepsItsBenchBesideTheNodes) {
  const test::ProgramOutput r = bench({"node.toml"}, "seat/nodes/gauge");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "nodes/.bench/gauge.bench.toml\n");
  EXPECT_TRUE(fs::is_regular_file(folder_ / "seat/nodes/.bench/gauge.bench.toml"));
  EXPECT_FALSE(fs::exists(folder_ / "seat/nodes/gauge/nodes"));
}

TEST_F(NodeBench, TheBenchOfABuiltNodeValidates) {
  // The node (tests/fixtures/plugin_nodes/bright.wat) counts the bright bytes of its picture.
  folder_.write("seat/nodes/gauge/src/lib.rs", "// counts bright pixels\n");
  const std::string module =
      read_file(fs::path(VELMOR_SOURCE_DIR) / "tests/fixtures/plugin_nodes/bright.wasm").value();
  const std::string fingerprint =
      node_host::source_fingerprint(folder_ / "seat/nodes/gauge").value().value();
  folder_.write(
      "seat/nodes/gauge/node.wasm",
      node_host::with_wasm_custom_section(module, node_host::kSourceSectionName, fingerprint)
          .value());
  write_picture("seat/nodes/gauge/truth/part.png", 61, 37);
  write_case("part", "picture = \"part.png\"\n");

  ASSERT_EQ(bench({"nodes/gauge"}).exit_code, 0);
  const test::ProgramOutput validated = test::run_program_in(
      (folder_ / "seat").string(), {"validate", "nodes/.bench/gauge.bench.toml"});
  EXPECT_EQ(validated.exit_code, 0) << validated.out << validated.err;
}

TEST_F(NodeBench, WrongOptionsAndUnknownCasesAreUsageErrors) {
  struct Case {
    Words words;
    std::string message;
  };
  const std::vector<Case> without_cases = {
      {{"nodes/gauge", "--picture"}, "--picture needs a value"},
      {{"nodes/gauge", "--case", "x", "--relative-to"}, "--relative-to needs a value"},
      {{"nodes/gauge", "--bogus"}, "unexpected argument '--bogus'"},
      {{"nodes/gauge", "nodes/other"}, "unexpected argument 'nodes/other'"},
      {{"nodes/gauge", "--picture", "a.png", "--case", "x"},
       "--picture and --case are two ways to choose the picture: give one"},
      {{"nodes/gauge", "--case", "x"}, "this node has no case called `x`: it has no cases"},
  };
  for (const Case& c : without_cases) {
    const test::ProgramOutput r = bench(c.words);
    EXPECT_EQ(r.exit_code, 64) << r.err;
    EXPECT_EQ(r.err.rfind("error: " + c.message + "\n\nusage: velmor node new", 0), 0u) << r.err;
  }
  write_case("b_two", "");
  write_case("a_one", "");
  const test::ProgramOutput unknown = bench({"nodes/gauge", "--case", "x"});
  EXPECT_EQ(unknown.exit_code, 64);
  EXPECT_EQ(unknown.err.rfind(
                "error: this node has no case called `x`. Its cases are: a_one, b_two\n", 0),
            0u)
      << unknown.err;
  EXPECT_FALSE(fs::exists(folder_ / "seat/nodes/.bench"));

  // `--answer` runs the bench that is there, and there is none yet; its options are read first.
  const test::ProgramOutput answer = bench({"nodes/gauge", "--answer", "--picture", "a.png"});
  EXPECT_EQ(answer.exit_code, 64);
  EXPECT_EQ(answer.err.rfind(
                "error: this node has no bench yet. `velmor node bench nodes/gauge` makes one.", 0),
            0u)
      << answer.err;
  EXPECT_EQ(bench({"nodes/gauge", "--answer", "--picture"}).exit_code, 64);
}

}  // namespace
}  // namespace velmor::cli
