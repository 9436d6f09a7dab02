// Where an inspection's chart uses plug-in node types: the pipeline files of a folder (drafts
// among them), the users of one type, the types no node folder provides, and the inspection and
// type id that the node commands' arguments name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/json_write.hpp"
#include "cli/node/node_chart.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;

// A `[[node]]` block of type `type` with the id `id`.
std::string node_block(const std::string& id, const std::string& type) {
  return "[[node]]\nid = \"" + id + "\"\ntype = \"" + type + "\"\n";
}

std::vector<std::string> file_names(const std::vector<EditablePipelineFile>& files) {
  std::vector<std::string> names;
  for (const EditablePipelineFile& file : files) names.push_back(file.path.filename().string());
  return names;
}

// An inspection whose folder holds every kind of file a pipeline file could be mistaken for.
class ChartFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string gauge = node_block("gauge", "acme/hole_gauge");
    folder_.write("pipeline.toml", "# the line's chart\n" + node_block("blob", "blob_analysis") +
                                       gauge + node_block("second", "acme/hole_gauge"));
    folder_.write(".pipeline.draft.toml", gauge);
    folder_.write("other.toml",
                  node_block("far", "acme/hole_gauge") + node_block("edge", "acme/edge_finder"));
    // Not pipeline files: an inline array, no nodes, no TOML, no UTF-8, another extension, a
    // file in a sub-folder and a folder with a pipeline file's name.
    folder_.write("inline.toml", "node = [{ id = \"in\", type = \"acme/inline\" }]\n");
    folder_.write("settings.toml", "[camera]\nexposure = 3\n");
    folder_.write("broken.toml", gauge + "[[node\n");
    folder_.write("latin.toml", gauge + "# caf\xe9\n");
    folder_.write("notes.txt", node_block("txt", "acme/text_only"));
    folder_.write("sub/pipeline.toml", node_block("deep", "acme/hole_gauge"));
    fs::create_directories(folder_ / "folder.toml");
  }

  test::TempFolder folder_{"chart"};
};

TEST_F(ChartFolder, PipelineFilesAreTheTomlFilesWithNodeBlocksSortedByPath) {
  const std::vector<EditablePipelineFile> files = pipeline_files(folder_.path());
  EXPECT_EQ(file_names(files),
            (std::vector<std::string>{".pipeline.draft.toml", "other.toml", "pipeline.toml"}));
  // Each is kept as its editable document, comments and all.
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[2].document.render(), folder_.read("pipeline.toml"));

  EXPECT_TRUE(pipeline_files(folder_ / "no_such_folder").empty());
}

TEST_F(ChartFolder, UsersListOneEntryPerFileThatUsesTheTypeDraftFirst) {
  const std::vector<NodeUsers> users = node_users(folder_.path(), "acme/hole_gauge");
  const std::vector<NodeUsers> expected{{".pipeline.draft.toml", {"gauge"}},
                                        {"other.toml", {"far"}},
                                        {"pipeline.toml", {"gauge", "second"}}};
  EXPECT_EQ(users, expected);
  EXPECT_EQ(
      json_text(users_json(users)),
      R"([{"file":".pipeline.draft.toml","nodes":["gauge"]},{"file":"other.toml","nodes":["far"]},)"
      R"({"file":"pipeline.toml","nodes":["gauge","second"]}])");

  // Types only the skipped files name, and types no file names, have no users.
  for (const char* type : {"acme/inline", "acme/text_only", "acme/missing", "ACME/HOLE_GAUGE"})
    EXPECT_TRUE(node_users(folder_.path(), type).empty()) << type;
  EXPECT_EQ(json_text(users_json({})), "[]");
}

TEST(ChartUsers, ANodeWithoutATextIdOrTypeIsNotAUse) {
  test::TempFolder folder("chart");
  folder.write("pipeline.toml",
               "[[node]]\ntype = \"acme/gauge\"\n"                    // no id
               "[[node]]\nid = 7\ntype = \"acme/gauge\"\n"            // an id that is no text
               "[[node]]\nid = \"typed\"\ntype = [\"acme/gauge\"]\n"  // a type that is no text
               "[[node]]\nid = \"typed_table\"\n[node.type]\nid = \"acme/gauge\"\n"
               "[[node]]\nid = \"counted\"\ntype = \"acme/gauge\"\n");
  EXPECT_EQ(node_users(folder.path(), "acme/gauge"),
            (std::vector<NodeUsers>{{"pipeline.toml", {"counted"}}}));
  // The type a node without an id names is still a type the chart uses, with no users.
  folder.write("pipeline.toml", "[[node]]\ntype = \"acme/orphan\"\n[[node]]\ntype = 3\n");
  EXPECT_EQ(chart_only_types(folder.path(), {}), (std::vector<ChartOnlyType>{{"acme/orphan", {}}}));
}

TEST_F(ChartFolder, ChartOnlyTypesAreUnknownPluginTypesOnceEachSorted) {
  folder_.write("z_more.toml", node_block("again", "acme/edge_finder") +
                                   node_block("first", "acme/a_first") + "[[node]]\nid = \"x\"\n");
  const std::vector<ChartOnlyType> all = chart_only_types(folder_.path(), {});
  const std::vector<ChartOnlyType> expected{
      {"acme/a_first", {{"z_more.toml", {"first"}}}},
      {"acme/edge_finder", {{"other.toml", {"edge"}}, {"z_more.toml", {"again"}}}},
      {"acme/hole_gauge",
       {{".pipeline.draft.toml", {"gauge"}},
        {"other.toml", {"far"}},
        {"pipeline.toml", {"gauge", "second"}}}}};
  EXPECT_EQ(all, expected);  // never blob_analysis, a built-in type

  const std::vector<std::string> known{"acme/hole_gauge", "acme/a_first", "acme/hole"};
  const std::vector<ChartOnlyType> missing = chart_only_types(folder_.path(), known);
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0].id, "acme/edge_finder");

  test::TempFolder empty("chart");
  EXPECT_TRUE(chart_only_types(empty.path(), known).empty());
}

TEST(ChartFileName, IsTheLastComponentAsText) {
  const struct {
    fs::path path;
    std::string name;
  } cases[] = {
      {"seat/pipeline.toml", "pipeline.toml"},
      {"seat/.pipeline.draft.toml", ".pipeline.draft.toml"},
      {"seat/", "seat"},
      {"seat/.", "seat"},
      {"seat/..", ""},
      {"/", ""},
      {".", ""},
      {"", ""},
      {"seat/caf\xe9.toml", "caf\xef\xbf\xbd.toml"},
  };
  for (const auto& c : cases) EXPECT_EQ(file_name_text(c.path), c.name) << c.path;
}

TEST(ChartPipelineArgument, NamesTheInspectionFolder) {
  test::TempFolder folder("chart");
  folder.write_pipeline("", "seat");
  folder.write("seat/nodes/.bench/gauge.bench.toml", "");
  folder.write("seat/nodes/gauge/node.toml", "");
  folder.write("other.toml", "");
  test::ScopedEnv env;
  env.enter(folder.path());

  const struct {
    std::string argument;
    fs::path folder;
  } found[] = {
      {"seat", "seat"},
      {"seat/pipeline.toml", "seat"},
      {"seat/nodes/.bench/gauge.bench.toml", "seat"},  // a bench belongs to the inspection
      {"other.toml", "."},
  };
  for (const auto& c : found) {
    Result<fs::path> inspection = pipeline_folder_arg(c.argument);
    ASSERT_TRUE(inspection.ok()) << c.argument << ": " << inspection.error().text();
    EXPECT_EQ(*inspection, c.folder) << c.argument;
  }

  Result<fs::path> absent = pipeline_folder_arg("seat/gone.toml");
  ASSERT_FALSE(absent.ok());
  EXPECT_EQ(absent.error().kind(), ErrorKind::Usage);
  EXPECT_TRUE(absent.error().text().starts_with(
      "seat/gone.toml is not a pipeline: there is no such file\n\n"))
      << absent.error().text();

  // A folder with no pipeline.toml is refused by the pipeline argument itself.
  Result<fs::path> bare = pipeline_folder_arg("seat/nodes");
  ASSERT_FALSE(bare.ok());
  EXPECT_TRUE(bare.error().text().starts_with("seat/nodes is a directory with no pipeline.toml"))
      << bare.error().text();
}

TEST(ChartNodeTypeId, ReadsTheManifestsTypeId) {
  test::TempFolder folder("chart");
  folder.write("nodes/gauge/node.toml",
               "manifest_version = 1\n[type]\nid = \"acme/hole_gauge\"\nname = \"Hole gauge\"\n"
               "plugin = \"acme/hole_gauge\"\nversion = \"0.1.0\"\ncategory = \"Measurements\"\n"
               "summary = \"Measures a hole.\"\n");
  folder.write("nodes/broken/node.toml", "manifest_version = 1\n[type]\n");
  fs::create_directories(folder / "nodes/empty");

  Result<std::string> id = node_type_id(folder / "nodes/gauge");
  ASSERT_TRUE(id.ok()) << id.error().text();
  EXPECT_EQ(*id, "acme/hole_gauge");

  // A manifest that does not load names the folder in front of the manifest's own error.
  Result<std::string> broken = node_type_id(folder / "nodes/broken");
  ASSERT_FALSE(broken.ok());
  ASSERT_GE(broken.error().contexts().size(), 2u) << broken.error().text();
  EXPECT_EQ(broken.error().contexts()[0],
            "nodes/broken/node.toml does not read, so its id is not known");
  EXPECT_EQ(broken.error().contexts()[1], "parsing node manifest");

  // A manifest that cannot be read fails as the system says, with nothing in front.
  Result<std::string> missing = node_type_id(folder / "nodes/empty");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().contexts().empty());
  EXPECT_EQ(missing.error().text(), "No such file or directory");
}

}  // namespace
}  // namespace velmor::cli
