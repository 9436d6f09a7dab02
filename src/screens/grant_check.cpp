// Whether the inspection opens a node parameter to the floor at the level a screen control needs.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "manifest/manifest_query.hpp"
#include "manifest/param_decl.hpp"
#include "pipeline/authority.hpp"
#include "screens/authority_json.hpp"
#include "screens/pipeline_nodes.hpp"
#include "screens/screen_checks.hpp"

namespace velmor::screens {
namespace {

GrantRefusal refusal(std::string message, bool unfinished = false) {
  return GrantRefusal{std::move(message), unfinished};
}

// The parameter's declaration in the node type's manifest; a type without a manifest declares
// nothing.
const ParamDecl* declared_param(const ManifestRegistry& manifests, const NodeEntry& entry,
                                std::string_view path) {
  const Manifest* manifest = manifest_registry_get(manifests, entry.type_id);
  return manifest == nullptr ? nullptr : manifest_param(*manifest, path);
}

// `param` may be null, and then no `options` are added. `value` stays empty when the node does not
// set the parameter, rather than taking a default from the manifest.
GrantedSetting granted_setting(const AuthorityDecl& decl, const ParamDecl* param,
                               const NodeEntry& entry, std::string_view path) {
  GrantedSetting granted;
  granted.declaration = authority_json(decl);
  if (param != nullptr && !param->values.empty()) granted.declaration["options"] = param->values;
  if (const toml::Value* value = setting_at(entry.params, path)) {
    granted.value = toml_to_json(*value);
  }
  return granted;
}

}  // namespace

// Refuses in order: a reference without a dot, an unknown node, a grant at another level, a
// tolerance limit, and last a parameter with no grant. Each refusal's text tells the user what to
// change, so the order decides which advice they see.
std::variant<GrantedSetting, GrantRefusal> check_grant(const Pipeline& pipeline,
                                                       const ManifestRegistry& manifests,
                                                       std::string_view reference,
                                                       std::string_view needed,
                                                       std::string_view needer) {
  const std::string written(reference);
  // Splits at the first dot only, so `cam.roi.x` means node `cam` and parameter path `roi.x`.
  const std::size_t dot = reference.find('.');
  if (dot == std::string_view::npos) {
    return refusal("`" + written +
                   "` does not name a parameter. Write `<node>.<parameter>`, as `operator set` "
                   "takes it, such as `cam.exposure_us`");
  }
  const std::string_view node_id = reference.substr(0, dot);
  const std::string path(reference.substr(dot + 1));
  const std::optional<std::size_t> index = node_index(pipeline, node_id);
  // The one refusal marked unfinished: the node may still be added, while the others need the
  // reference or the grant changed.
  if (!index) return refusal(no_node_message(pipeline, node_id), true);
  const NodeEntry& entry = pipeline.graph.nodes[*index];
  const ParamDecl* param = declared_param(manifests, entry, path);

  // One index serves both lists, so sources must keep the order of the graph's nodes. A node past
  // the end of sources has no grants and falls through to the refusals below.
  if (*index < pipeline.sources.size()) {
    const AuthorityGrants& grants = pipeline.sources[*index].authority;
    if (const auto grant = grants.find(path); grant != grants.end()) {
      const std::string_view level = operator_grant_word(grant->second.op);
      // Levels are compared for equality, not ranked: a parameter granted `adjust` does not
      // satisfy a control needing `select`.
      if (level != needed) {
        return refusal("`" + written + "` is granted `" + std::string(level) + "`, and " +
                       std::string(needer) + " needs `" + std::string(needed) + "`");
      }
      return granted_setting(grant->second, param, entry, path);
    }
  }
  // Must come before the general refusal, whose advice to declare a grant would be wrong for a
  // limit.
  if (param != nullptr && param->limit) {
    return refusal("`" + written +
                   "` is a tolerance limit, and no screen may change one: a limit that can be "
                   "widened from the floor is not a limit. Grant the setting that drifts instead, "
                   "such as an exposure or a threshold, and show the limit as a value");
  }
  // Spells out the entry to add: for `cam.exposure_us` needing `adjust` it shows
  // `[node.authority.exposure_us]` with `operator = "adjust"`.
  return refusal("`" + written +
                 "` is not granted to the floor. A view cannot grant it, because that would make "
                 "the screen a second place the line is configured. Declare it in the pipeline: "
                 "`[node.authority." +
                 path + "]` with `operator = \"" + std::string(needed) + "\"`");
}

}  // namespace velmor::screens
