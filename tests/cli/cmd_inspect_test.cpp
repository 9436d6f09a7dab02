// The quick inspection commands run as a user runs them: `types`, `resolve`, `validate` and
// `locate` on small inspections in a temporary folder.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/run/locate_command.hpp"
#include "imaging/picture_codec.hpp"
#include "program_folder.hpp"
#include "run_program.hpp"
#include "value/geometry_region.hpp"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kClean = R"(format_version = 2

[flow]
start = "fix"

[[node]]
id = "fix"
type = "fixture_source"
next = "fix2"
params = { x = 1.0 }

[[node]]
id = "fix2"
type = "fixture_source"
)";

// A setting of the wrong type: the node cannot be configured.
constexpr const char* kBroken = R"(format_version = 2

[flow]
start = "fix"

[[node]]
id = "fix"
type = "fixture_source"
params = { x = "abc" }
)";

// A node whose settings do not read, a node reading its outputs, and a node with a problem of its
// own.
constexpr const char* kUnconfigured = R"(format_version = 2

[flow]
start = "n"

[[node]]
id = "n"
type = "hdr_merge"
next = "t"
params = { exposure = 4.0 }

[[node]]
id = "t"
type = "tolerance"
next = "u"
params = { value = "n.coverage", min = 0.5 }

[[node]]
id = "u"
type = "tolerance"
params = { value = "gone.area", min = 1.0 }
)";

// A node whose id holds a quote and a control character, with an input nothing feeds.
constexpr const char* kOddId = R"(format_version = 2

[flow]
start = "c\u0007\""

[[node]]
id = "c\u0007\""
type = "counter"
)";

class InspectCommands : public ProgramFolderTest {
 protected:
  void SetUp() override {
    folder_.write_pipeline(kClean, "clean");
    folder_.write_pipeline(kBroken, "broken");
    folder_.write_pipeline(kUnconfigured, "unconfigured");
    folder_.write_pipeline("this is = = not toml", "nottoml");
    folder_.write_pipeline(kOddId, "odd");
  }
};

bool starts_with(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

TEST_F(InspectCommands, TypesListsEveryTypeInIdOrder) {
  const ProgramOutput text = run_program({"types"});
  ASSERT_EQ(text.exit_code, 0) << text.err;
  std::vector<std::string> ids;
  for (std::size_t at = 0; at < text.out.size();) {
    const std::size_t end = text.out.find('\n', at);
    const std::string line = text.out.substr(at, end - at);
    ASSERT_NE(line.find('\t'), std::string::npos) << line;
    ids.push_back(line.substr(0, line.find('\t')));
    at = end + 1;
  }
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  EXPECT_NE(std::find(ids.begin(), ids.end(), "fixture_source"), ids.end());

  const ProgramOutput json = run_program({"types", "--json"});
  ASSERT_EQ(json.exit_code, 0);
  const nlohmann::json array = nlohmann::json::parse(json.out);
  ASSERT_EQ(array.size(), ids.size());
  for (const nlohmann::json& type : array) {
    EXPECT_FALSE(type.contains("custom")) << type["id"];
    for (const char* key : {"id", "name", "plugin", "version", "category", "summary"}) {
      EXPECT_TRUE(type[key].is_string()) << key;
    }
  }
  // Palette order: the locators first.
  EXPECT_EQ(array.front()["category"], "Locators");
}

TEST_F(InspectCommands, WordErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string err_starts;
  };
  const Case cases[] = {
      {{"types", "extra"}, "error: unexpected argument 'extra'\n\nusage: velmor types"},
      {{"types", "--pipeline"}, "error: --pipeline needs a path\n"},
      {{"resolve", path("clean"), "--json"}, "error: unexpected argument '--json'\n\nusage:"},
      {{"validate", path("clean"), "--state"}, "error: --state requires a file path\n"},
      {{"locate"}, "error: locate needs <pipeline> <node>[.<port>]\n\nusage: velmor locate"},
      {{"locate", path("clean")},
       "error: locate needs a node to look at: `locate <pipeline> <node>[.<port>]`\n"},
      {{"locate", path("clean"), "fix", "more"}, "error: unexpected argument 'more'\n"},
      {{"locate", path("clean"), "fix", "--min-area"}, "error: --min-area needs a number\n"},
      {{"locate", path("clean"), "fix", "--min-area", "big"}, "error: `big` is not an area\n"},
  };
  for (const Case& c : cases) {
    const ProgramOutput r = run_program(c.args);
    EXPECT_EQ(r.exit_code, 64) << c.args[0] << " " << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(starts_with(r.err, c.err_starts)) << r.err;
  }
}

TEST_F(InspectCommands, CleanInspectionIsQuiet) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"resolve", path("clean")},
        std::vector<std::string>{"validate", path("clean")},
        std::vector<std::string>{"validate", "--verbose", path("clean"), "--verbose"}}) {
    const ProgramOutput r = run_program(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }
  const ProgramOutput json = run_program({"validate", "--json", path("clean")});
  EXPECT_EQ(json.exit_code, 0);
  EXPECT_EQ(json.out, "{\"pipeline\":" + json_quoted(path("clean/pipeline.toml")) +
                          ",\"problems\":[],\"skipped\":[]}\n");
}

// Editors that start a file with a byte-order mark: the format check passes over it as the TOML
// reader does.
TEST_F(InspectCommands, APipelineStartingWithAByteOrderMarkValidates) {
  folder_.write_pipeline("\xEF\xBB\xBF# saved by an editor\n" + std::string(kClean), "marked");
  const ProgramOutput r = run_program({"validate", path("marked")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

TEST_F(InspectCommands, NodeThatCannotBeConfigured) {
  // validate reports it among its findings and exits 3; resolve fails with the load's error.
  const ProgramOutput text = run_program({"validate", path("broken")});
  EXPECT_EQ(text.exit_code, 3);
  EXPECT_EQ(text.out, "");
  EXPECT_TRUE(starts_with(text.err, path("broken/pipeline.toml") + ":7:1: error: fix: "))
      << text.err;
  EXPECT_NE(text.err.find("[unconfigured]\n"), std::string::npos);

  const ProgramOutput json = run_program({"validate", path("broken"), "--json", "--verbose"});
  EXPECT_EQ(json.exit_code, 3);
  EXPECT_EQ(json.err, "");
  const nlohmann::json document = nlohmann::json::parse(json.out);  // valid whatever it quotes
  ASSERT_EQ(document["problems"].size(), 1u);
  const nlohmann::json& problem = document["problems"][0];
  EXPECT_EQ(problem["check"], "unconfigured");
  EXPECT_EQ(problem["node"], "fix");
  EXPECT_EQ(problem["severity"], "error");
  EXPECT_EQ(problem["line"], 7);

  // The load's error comes back unchanged: a setting that does not fit its record is exit 4.
  const ProgramOutput resolve = run_program({"resolve", path("broken")});
  EXPECT_EQ(resolve.exit_code, 4);
  EXPECT_TRUE(starts_with(resolve.err, "error: in pipeline file ")) << resolve.err;
}

TEST_F(InspectCommands, ValidateGoesOnPastANodeItCannotConfigure) {
  // The node's checks cannot be judged on settings that do not read, nor can reads of its outputs:
  // its configure problem is the finding, and the other nodes are still checked.
  const std::string file = path("unconfigured/pipeline.toml");
  const std::string configure =
      "configuring node 'n': parsing hdr_merge params: invalid type: floating point `4.0`, "
      "expected a sequence\nin `exposure`";
  const std::string missing = "node 'u' references 'gone', which is not a node in this pipeline";
  const ProgramOutput text = run_program({"validate", path("unconfigured")});
  EXPECT_EQ(text.exit_code, 3);
  EXPECT_EQ(text.out, "");
  EXPECT_EQ(text.err, file + ":7:1: error: n: " + configure + " [unconfigured]\n" + file +
                          ":19:1: error: u: " + missing + " [bad_reference]\n");

  const ProgramOutput json = run_program({"validate", path("unconfigured"), "--json"});
  EXPECT_EQ(json.exit_code, 3);
  EXPECT_EQ(json.err, "");
  const nlohmann::json document = nlohmann::json::parse(json.out);
  ASSERT_EQ(document["problems"].size(), 2u) << json.out;
  const nlohmann::json& first = document["problems"][0];
  EXPECT_EQ(first["check"], "unconfigured");
  EXPECT_EQ(first["node"], "n");
  EXPECT_EQ(first["line"], 7);
  EXPECT_EQ(first["message"], configure);
  EXPECT_EQ(document["problems"][1]["message"], missing);
}

// An id no expression could name is refused as the pipeline is read, before any JSON is written.
TEST_F(InspectCommands, ValidateRefusesIdsNoExpressionCanName) {
  const ProgramOutput r = run_program({"validate", "--json", path("odd")});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("cannot be a node id"), std::string::npos) << r.err;
}

TEST_F(InspectCommands, UnreadablePipelineIsExit4) {
  for (const char* command : {"validate", "resolve"}) {
    const ProgramOutput r = run_program({command, path("nottoml")});
    EXPECT_EQ(r.exit_code, 4) << command << " " << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(InspectCommands, LocateRefusesWhatIsNoPicture) {
  struct Case {
    std::string target;
    std::string err;
  };
  const Case cases[] = {
      {"fix.fixture", "which is not an image. `locate` needs a port of type image.\n"},
      {"fix", "error: `fix` produces no image. These do: none\n"},
      {"nope", "error: no node called `nope` in this pipeline. It has: fix, fix2\n"},
  };
  const std::string state = path("state.toml");
  for (const Case& c : cases) {
    const ProgramOutput r = run_program({"locate", path("clean"), c.target, "--json"});
    EXPECT_EQ(r.exit_code, 3) << c.target;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  // Looking writes nothing beside the inspection.
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(root_ / "clean")) {
    files.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(files, std::vector<std::string>{"pipeline.toml"});
}

// A camera reading parts.png.
constexpr const char* kParts = R"(format_version = 2

[flow]
start = "cam"

[[node]]
id = "cam"
type = "camera_source"
params = { source = "file", directory = ".", frame = "parts.png" }
)";

// Three bright parts on black in `folder/parts.png`: 6 x 6, 8 x 5 and 4 x 4 (which the default
// filter drops).
void write_parts_picture(const TempFolder& folder, const std::string& inspection) {
  std::vector<std::uint8_t> pixels(40 * 30, 0);
  const auto fill = [&](int x0, int y0, int w, int h) {
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) pixels[static_cast<std::size_t>(y * 40 + x)] = 255;
  };
  fill(5, 5, 6, 6);
  fill(20, 10, 8, 5);
  fill(30, 22, 4, 4);
  Result<std::vector<std::uint8_t>> png = imaging::encode_png(pixels, 40, 30, 1);
  ASSERT_TRUE(png.ok());
  folder.write_bytes(inspection + "/parts.png", *png);
}

TEST_F(InspectCommands, LocateFindsThePartsLargestFirst) {
  folder_.write_pipeline(kParts, "parts");
  write_parts_picture(folder_, "parts");

  const ProgramOutput text = run_program({"locate", path("parts"), "cam"});
  ASSERT_EQ(text.exit_code, 0) << text.err;
  EXPECT_EQ(text.out,
            "cam.image\tarea=40.00 px² centroid=(24.0,12.5) box=(20,10)-(29,16)\n"
            "cam.image\tarea=36.00 px² centroid=(8.0,8.0) box=(5,5)-(12,12)\n");
  const ProgramOutput json =
      run_program({"locate", path("parts"), "cam", "--min-area", "38", "--json"});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  EXPECT_EQ(nlohmann::json::parse(json.out), nlohmann::json::parse(R"({"blobs":[{"area":40.0,
      "area_units":"px²","bounding_box":{"h":6,"w":9,"x":20,"y":10},
      "centroid":{"x":24.0,"y":12.5}}],"node":"cam","port":"image"})"));
}

// The same picture measured by a blob_analysis node of the inspection, its answers logged.
const std::string kLoggedParts = std::string(kParts) + R"(next = "parts"

[[node]]
id = "parts"
type = "blob_analysis"
params = { image = "cam.image", features = { compute = ["area", "box_width"] }, sort = { keys = [{ feature = "area", order = "asc" }] } }
next = "log"

[[node]]
id = "log"
type = "jsonl_log"
params = { path = "parts.jsonl", values = ["parts.count", "parts.blobs"] }
)";

TEST_F(InspectCommands, RunMeasuresThePartsWithBlobAnalysis) {
  folder_.write_pipeline(kLoggedParts, "logged");
  write_parts_picture(folder_, "logged");
  const ProgramOutput run = run_program({"run", path("logged")});
  // Nothing judges the parts, so the verdict is none.
  ASSERT_EQ(run.exit_code, 2) << run.out << run.err;
  const std::string logged = folder_.read("logged/parts.jsonl");
  const nlohmann::json line = nlohmann::json::parse(logged.substr(0, logged.find('\n')));
  EXPECT_EQ(line["values"]["parts.count"], 2) << logged;
  const nlohmann::json& blobs = line["values"]["parts.blobs"];
  ASSERT_EQ(blobs.size(), 2u) << logged;
  EXPECT_EQ(blobs[0]["area"], 36) << logged;
  EXPECT_EQ(blobs[0]["box_width"], 6) << logged;
  EXPECT_EQ(blobs[1]["area"], 40) << logged;
}

Value blob(Value area, Value centroid, std::optional<Value> box = std::nullopt) {
  Record record;
  record.fields.push_back({"area", std::move(area)});
  record.fields.push_back({"centroid", std::move(centroid)});
  if (box) record.fields.push_back({"bounding_box", std::move(*box)});
  return Value(std::move(record));
}

TEST(LocateBlobs, WhatIsKeptOfTheBlobsList) {
  Region box;
  box.shapes.push_back({ShapeOp::Add, Rect{{10.5, 20.0}, 5.0, 4.0, 0.0}});
  Array list;
  list.items.push_back(
      blob(Value(Scalar{12.0, {}, false}), Value(PointValue{{1.25, 2.75}, {}}), Value(box)));
  list.items.push_back(blob(Value(std::string("big")), Value(PointValue{})));  // no number: skipped
  list.items.push_back(blob(Value(Scalar{3.0, {}, false}), Value(std::int64_t{1})));  // no point
  list.items.push_back(blob(Value(Scalar{7.0, {}, false}), Value(PointValue{}), Value(Region{})));
  list.items.push_back(Value(std::int64_t{5}));
  const std::vector<cli::LocatedBlob> blobs = cli::blobs_from_list(list);
  ASSERT_EQ(blobs.size(), 2u);
  ASSERT_TRUE(blobs[0].box);
  // x 8..13, y 18..22: floor of the start, one past the ceiling of the end.
  EXPECT_EQ(*blobs[0].box, (std::array<std::int64_t, 4>{8, 18, 14, 23}));
  EXPECT_FALSE(blobs[1].box);  // a region without shapes has no box

  EXPECT_EQ(cli::blob_json(blobs[0]), nlohmann::json::parse(R"({"area":12.0,"area_units":null,
              "bounding_box":{"h":5,"w":6,"x":8,"y":18},"centroid":{"x":1.25,"y":2.75}})"));
  EXPECT_TRUE(cli::blob_json(blobs[1])["bounding_box"].is_null());
}

}  // namespace
}  // namespace velmor::test
