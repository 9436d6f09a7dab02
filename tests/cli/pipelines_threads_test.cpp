// The checked listing of `pipelines` loads inspections on several threads at once; run under
// ThreadSanitizer this shows the load path shares no mutable state without a guard.
#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "cli/inspect/pipelines_command.hpp"
#include "cli/shell/write_back.hpp"
#include "grey_picture.hpp"
#include "node_host/source_fingerprint.hpp"
#include "node_host/wasm_sections.hpp"
#include "program_folder.hpp"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;
using cli::FoundPipeline;
using cli::ListedPipeline;

// A camera that reads the folder's pictures, a fixture and a verdict, under two variants.
constexpr const char* kVariantInspection = R"(format_version = 2
default_variant = "small"

[[variant]]
id = "small"
set = { "fix.x" = 1.0 }

[[variant]]
id = "big"
set = { "fix.x" = 5.0 }

[flow]
start = "cam"

[[node]]
id = "cam"
type = "camera_source"
next = "fix"
params = { source = "file", directory = ".", frame = "part.png" }

[[node]]
id = "fix"
type = "fixture_source"
next = "result"
params = { x = 1.0 }

[[node]]
id = "result"
type = "verdict"
params = { mode = "expression", expression = "cam.picture == 'part.png'" }
)";

// The camera's picture through a plug-in node of the inspection's own, built to WebAssembly.
constexpr const char* kWithPlugin = R"(format_version = 2

[flow]
start = "cam"

[[node]]
id = "cam"
type = "camera_source"
next = "b"
params = { source = "file", directory = ".", frame = "part.png" }

[[node]]
id = "b"
type = "acme/bright"
params = { image = "cam.image" }
next = "result"

[[node]]
id = "result"
type = "verdict"
params = { mode = "expression", expression = "b.count > 0" }
)";

class PipelinesThreads : public ProgramFolderTest {
 protected:
  // The node of tests/fixtures/plugin_nodes/bright.wat, counting the bright bytes of a picture,
  // with its source beside it.
  void write_plugin(const fs::path& inspection) {
    folder_.write(inspection / "nodes/bright/node.toml",
                  "manifest_version = 1\n[type]\nid = \"acme/bright\"\nname = \"N\"\n"
                  "plugin = \"acme\"\nversion = \"1.0.0\"\ncategory = \"Measurements\"\n"
                  "summary = \"S.\"\n[[input]]\nname = \"image\"\ntypes = [\"image\"]\n"
                  "required = true\n[[port]]\nname = \"count\"\ntype = \"int\"\n");
    folder_.write(inspection / "nodes/bright/src/lib.rs", "// counts bright pixels\n");
    const std::string module =
        read_file(fs::path(VELMOR_SOURCE_DIR) / "tests/fixtures/plugin_nodes/bright.wasm").value();
    const std::string fingerprint =
        node_host::source_fingerprint(root_ / inspection / "nodes/bright").value().value();
    folder_.write(
        inspection / "nodes/bright/node.wasm",
        node_host::with_wasm_custom_section(module, node_host::kSourceSectionName, fingerprint)
            .value());
  }
};

TEST_F(PipelinesThreads, FortyInspectionsLoadAsOnOneThread) {
  for (int i = 0; i < 40; ++i) {
    const fs::path inspection = "line" + std::to_string(i);
    const bool broken = i % 7 == 3;
    const bool plugin = !broken && i % 4 == 1;
    folder_.write_pipeline(broken   ? "format_version = 2\n[[node]]\nid = 1\n"
                           : plugin ? kWithPlugin
                                    : kVariantInspection,
                           inspection);
    write_grey_picture(folder_, inspection / "part.png");
    // Some bring node types of their own, so they build a registry of their own.
    if (plugin) write_plugin(inspection);
    if (i % 5 == 0) fs::create_directories(root_ / inspection / "nodes");
  }
  std::vector<FoundPipeline> found;
  cli::find_pipelines(root_, root_, 0, found);
  ASSERT_EQ(found.size(), 40u);

  const Result<std::vector<ListedPipeline>> one = cli::list_pipelines(found, false, 1);
  const Result<std::vector<ListedPipeline>> four = cli::list_pipelines(found, false, 4);
  ASSERT_TRUE(one.ok());
  ASSERT_TRUE(four.ok());
  ASSERT_EQ(four->size(), 40u);
  std::size_t failed = 0;
  std::size_t plugins = 0;
  for (std::size_t i = 0; i < 40; ++i) {
    const ListedPipeline& a = (*one)[i];
    const ListedPipeline& b = (*four)[i];
    EXPECT_EQ(a.path, b.path);
    EXPECT_EQ(a.nodes, b.nodes) << a.path;
    EXPECT_EQ(a.variant, b.variant) << a.path;
    EXPECT_EQ(a.problem, b.problem) << a.path;
    if (b.problem) {
      ++failed;
    } else if (!b.variant) {
      ++plugins;
      EXPECT_EQ(b.nodes, 3u) << b.path;
    } else {
      EXPECT_EQ(b.nodes, 3u) << b.path;
      EXPECT_EQ(b.variant, "small") << b.path;
    }
  }
  EXPECT_EQ(failed, 6u) << (*four)[3].problem.value_or("");
  EXPECT_EQ(plugins, 9u) << (*four)[1].problem.value_or("");
  EXPECT_TRUE(std::is_sorted(
      four->begin(), four->end(),
      [](const ListedPipeline& x, const ListedPipeline& y) { return x.path < y.path; }));
}

}  // namespace
}  // namespace velmor::test
