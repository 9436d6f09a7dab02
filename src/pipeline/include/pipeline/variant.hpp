// Variants: the products one inspection makes, each a set of `<node id>.<parameter path>`
// settings. Their own rules, the rules against the nodes, the choice of the one a load runs, the
// comparison of two, and the lookups commands and nodes use.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "graph/node_context.hpp"
#include "manifest/registry.hpp"
#include "pipeline/pipeline_file.hpp"
#include "toml/value.hpp"

namespace velmor {

struct LoadedVariant {
  std::string id;
  std::optional<std::string> label;
  std::map<std::string, toml::Value> set;  // sorted by key bytes
  std::size_t line = 1;                    // of its `[[variant]]` header
};

struct LoadedVariants {
  std::string default_id;
  std::vector<LoadedVariant> variants;  // declaration order
};

// The six rules of the variants themselves; `lines` gives each variant's line by position.
Result<LoadedVariants> variants_check(std::optional<std::string> default_variant,
                                      std::vector<VariantSpec> specs,
                                      const std::vector<std::size_t>& lines);

// The requested variant, or the default one when none is requested.
Result<const LoadedVariant*> variant_choice(const LoadedVariants& variants,
                                            std::optional<std::string_view> requested);

// The variant with exactly this id, or nullptr.
const LoadedVariant* pipeline_variant(const LoadedVariants& variants, std::string_view id);

std::vector<std::string> pipeline_variant_ids(const LoadedVariants& variants);

// The id in the node's selected-variant cell.
std::optional<std::string> current_variant(const NodeContext& context);

// The sorted union of every variant's keys.
std::vector<std::string> variant_key_union(const LoadedVariants& variants);

struct VariantDifference {
  std::string key;
  std::optional<toml::Value> a;
  std::optional<toml::Value> b;
};

// The keys, over all variants' keys in sorted order, whose values differ between a and b.
std::vector<VariantDifference> variant_diff(const LoadedVariants& variants, const LoadedVariant& a,
                                            const LoadedVariant& b);

// The sorted node ids that well-formed keys name.
std::vector<std::string> variant_diff_node_ids(const std::vector<VariantDifference>& diff);

// Writes every key of the variant that names this node into its settings.
Status variant_apply(toml::Value& params, const LoadedVariant& variant, std::string_view node_id);

// Every key must name a node and a parameter its type declares, and be neither a calibration nor
// a trained model. Keys on nodes of unregistered types are passed over.
Status variant_keys_check(const LoadedVariants& variants, const std::vector<NodeSpec>& nodes,
                          const ManifestRegistry& manifests);

// The values written in `[node.params]` must be the default variant's.
Status variant_defaults_check(const LoadedVariants& variants, const std::vector<NodeSpec>& nodes);

// The names of a throwaway node's ports (inputs, then outputs) configured with the document's
// settings and the variant's values; file settings are joined to `folder` when there is one, as
// the load does.
Result<std::vector<std::string>> node_ports_under_variant(
    const NodeSpec& spec, const NodeRegistry& registry, const NodeContext& context,
    const LoadedVariant& variant,
    const std::optional<std::filesystem::path>& folder = std::nullopt);

// No variant other than the default may change a node's port names. `context` is the context a
// node is bound with, `folder` the inspection's folder that file settings are joined to.
Status variant_ports_check(const LoadedVariants& variants, const std::vector<NodeSpec>& nodes,
                           const NodeRegistry& registry, const NodeContext& context,
                           const std::optional<std::filesystem::path>& folder = std::nullopt);

}  // namespace velmor
