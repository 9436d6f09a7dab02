#include "cli/package/lock_contents_inputs.hpp"

#include "base/files.hpp"
#include "cli/run/run_load.hpp"
#include "edit/canonical.hpp"
#include "graph/node.hpp"
#include "package/paths.hpp"
#include "pipeline/pipeline.hpp"

namespace velmor::cli {
namespace fs = std::filesystem;

Result<LockInputs> gather_lock_inputs(const fs::path& path) {
  VELMOR_TRY_ASSIGN(const NodeRegistry registry, node_registry_for(path));
  VELMOR_TRY_ASSIGN(const Pipeline pipeline, pipeline_load(PipelineSource::file(path), registry,
                                                           load_request(RunOptions())));
  LockInputs inputs;
  inputs.folder = pipeline_folder(path);

  std::vector<ArtefactNode> nodes;
  for (const NodeEntry& entry : pipeline.graph.nodes) {
    nodes.push_back({entry.id, entry.type_id, entry.params.is_table() ? &entry.params : nullptr});
    inputs.type_ids.push_back(entry.type_id);
  }
  inputs.references = artefact_references(
      nodes, [&](std::string_view type) -> std::optional<std::vector<std::string>> {
        const Manifest* manifest = manifest_registry_get(registry.manifests, type);
        if (manifest == nullptr) return std::nullopt;
        std::vector<std::string> paths;
        for (const ParamDecl& decl : manifest->param) {
          if (decl.artefact) paths.push_back(decl.path);
        }
        return paths;
      });
  VELMOR_CHECK(check_file_references(inputs.folder, inputs.references));

  VELMOR_TRY_ASSIGN(const std::string text, read_file(path));
  VELMOR_TRY_ASSIGN(inputs.canonical_text, pipeline_format(text, registry.manifests));

  for (const NodeEntry& entry : pipeline.graph.nodes) {
    if (!entry.node || inputs.facts.count(entry.id)) continue;
    auto& facts = inputs.facts[entry.id];
    for (NodeFact& fact : entry.node->facts()) facts.emplace_back(fact.name, std::move(fact.value));
  }
  return inputs;
}

}  // namespace velmor::cli
