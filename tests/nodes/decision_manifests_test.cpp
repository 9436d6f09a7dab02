// The embedded manifests of the decision and logging nodes load, and the ports they document are
// the ones the nodes declare.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "manifest/manifest_load.hpp"
#include "manifest/registry.hpp"
#include "node_test_support.hpp"
#include "nodes/decision/math_logic_node.hpp"
#include "nodes/decision/status_node.hpp"
#include "nodes/decision/store_node.hpp"
#include "nodes/decision/switch_node.hpp"
#include "nodes/decision/tolerance_node.hpp"
#include "nodes/decision/variant_select_node.hpp"
#include "nodes/decision/verdict_node.hpp"
#include "nodes/logging/csv_log_node.hpp"
#include "nodes/logging/dataset_writer_node.hpp"
#include "pipeline/pipeline.hpp"
#include "toml/parse.hpp"

namespace velmor::nodes {
namespace {

namespace fs = std::filesystem;

// The manifest text, from the shared manifest folder or from the node family's own.
std::string manifest_text(const std::string& type_id) {
  // `VELMOR_SOURCE_DIR` has to come from the build as the path of the source tree, because the
  // manifests are read from there and not from the binary.
  const fs::path src = fs::path(VELMOR_SOURCE_DIR) / "src/nodes";
  // The folders are tried in this order and the first file found wins, so a manifest in the shared
  // folder hides one of the same name in a family folder.
  for (const char* folder : {"manifests", "decision/manifests", "logging/manifests"}) {
    const fs::path path = src / folder / (type_id + ".toml");
    if (!fs::exists(path)) continue;
    // Binary mode keeps line endings as they are in the file on every system.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // A function that returns a value cannot use a fatal assertion, so this records the failure and
  // the caller goes on with an empty text.
  ADD_FAILURE() << "no manifest for " << type_id;
  return {};
}

TEST(DecisionManifests, LoadAndMatchTheDeclaredOutputs) {
  // The settings are just enough for `configure` to accept the node. They matter because ports are
  // known only once a node is configured, and some nodes refuse to start without a key, such as
  // `cases` for the switch.
  struct Case {
    std::string type_id;
    std::unique_ptr<Node> (*factory)();
    std::string settings;
  };
  const Case cases[] = {
      {"status", new_status_node, "expression = \"cam.status\""},
      {"verdict", new_verdict_node, ""},
      {"tolerance", new_tolerance_node, "max = 1"},
      {"math", new_math_node, "out = [{ name = \"a\", expression = \"x.y\" }]"},
      {"logic", new_logic_node, "out = [{ name = \"a\", expression = \"x.y\" }]"},
      {"store", new_store_node, ""},
      {"switch", new_switch_node, "cases = [1]\nvalue = \"x.y\""},
      {"variant_select", new_variant_select_node, "ids = [\"a\"]"},
      {"dataset_writer", new_dataset_writer_node, "dataset = \"c\""},
      {"csv_log", new_csv_log_node, ""},
  };
  NodeRegistry registry = registry_new();
  for (const Case& c : cases) {
    const std::string text = manifest_text(c.type_id);
    Result<Manifest> manifest = manifest_load(text);
    ASSERT_TRUE(manifest.ok()) << c.type_id << ": " << manifest.error().text();
    // The file was found by its name, so this ties the name to the id written inside it.
    EXPECT_EQ(manifest->type.id, c.type_id);
    // The registry gets the same factory and text that are checked here, so its own verdict on the
    // pair is tested too.
    const Status added = registry_add_builtin(registry, c.factory, text);
    EXPECT_TRUE(added.ok()) << c.type_id << ": " << added.error().text();

    std::unique_ptr<Node> node = c.factory();
    Result<NodePorts> ports = node->configure(params(c.settings));
    ASSERT_TRUE(ports.ok()) << c.type_id << ": " << ports.error().text();
    std::vector<std::string> declared;
    for (const PortDecl& p : ports->outputs) declared.push_back(p.name);
    std::vector<std::string> documented;
    for (const PortSpec& p : manifest->port) documented.push_back(p.name);
    // Names are compared as lists, so order counts: moving an output in the node without moving it
    // in the manifest fails here. Inputs are not compared.
    EXPECT_EQ(declared, documented) << c.type_id;
  }
}

TEST(DecisionManifests, LogsAndCapturesResolveAgainstTheInspectionFolder) {
  const fs::path folder = "/srv/line/inspection";
  // The key that holds a file path differs by node, and it is the manifest that tells
  // `resolve_file_params` which one to rewrite.
  const std::pair<std::string, std::string> cases[] = {{"csv_log", "path"},
                                                       {"dataset_writer", "dataset"}};
  for (const auto& [type_id, key] : cases) {
    const Manifest manifest = manifest_load(manifest_text(type_id)).value();
    toml::Value relative = params(key + " = \"logs/{date}.csv\"");
    // Rewrites the settings in place. `logs/{date}.csv` becomes
    // `/srv/line/inspection/logs/{date}.csv`, with the placeholder left as written for later.
    ASSERT_TRUE(resolve_file_params(relative, manifest, folder).ok());
    // In the system's own form: on Windows every `/` becomes `\`.
    EXPECT_EQ(relative.as_table().find(key)->as_string(),
              (folder / "logs/{date}.csv").make_preferred().string())
        << type_id;
    // An absolute path must not be put under the inspection folder; only the separators may
    // change.
    toml::Value absolute = params(key + " = \"/var/log/x.csv\"");
    ASSERT_TRUE(resolve_file_params(absolute, manifest, folder).ok());
    EXPECT_EQ(absolute.as_table().find(key)->as_string(),
              fs::path("/var/log/x.csv").make_preferred().string())
        << type_id;
  }
}

}  // namespace
}  // namespace velmor::nodes
