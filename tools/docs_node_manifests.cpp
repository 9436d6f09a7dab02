// Prints, as one JSON object, what `velmor describe <type> --json` prints for every built-in node
// type, keyed by type id. The documentation's build makes the node pages from it, so their
// settings, inputs and outputs are those of the program they are built into.
//
//   docs-node-manifests <out.json>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "base/files.hpp"
#include "base/json_write.hpp"
#include "manifest/describe_json.hpp"
#include "manifest/registry.hpp"
#include "nodes/builtin_registry.hpp"
#include "nodes/comms/comms_nodes.hpp"

namespace {

int fail(const std::string& message) {
  std::fprintf(stderr, "docs-node-manifests: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return fail("usage: docs-node-manifests <out.json>");
  velmor::NodeRegistry registry = velmor::registry_new();
  velmor::Status added = velmor::nodes::register_builtin_nodes(registry);
  if (added.ok()) added = velmor::nodes::comms_node_manifests(registry);
  if (!added.ok()) return fail(added.error().text());
  nlohmann::json all = nlohmann::json::object();
  for (const auto& [id, manifest] : registry.manifests) {
    velmor::Result<nlohmann::json> object = velmor::manifest_json_with_status(manifest);
    if (!object.ok()) return fail(id + ": " + object.error().text());
    all[id] = std::move(*object);
  }
  if (!registry.manifests.load_status().ok()) {
    return fail(registry.manifests.load_status().error().text());
  }
  const velmor::Status written = velmor::write_file_atomic(argv[1], velmor::json_text(all) + "\n");
  if (!written.ok()) return fail(written.error().text());
  return 0;
}
