/*
 * Checks the per-product parameter sets of a pipeline and applies them to node parameters.
 * variants_check turns written specs into a LoadedVariants with unique ids and one shared set of
 * `node.path` keys; the lookups, the diff and variant_apply work on that result. The other checks
 * need more than the text: variant_keys_check holds keys against nodes and manifests,
 * variant_defaults_check holds the default variant against the nodes' own parameters, and
 * variant_ports_check configures nodes to see whether their ports change. A check stops at the
 * first problem and describes it in its error.
 */
#include "pipeline/variant.hpp"

#include "pipeline/pipeline.hpp"

#include <algorithm>
#include <set>

#include "base/text.hpp"
#include "graph/node.hpp"
#include "manifest/manifest_query.hpp"
#include "manifest/param_path.hpp"
#include "toml/inline_text.hpp"

namespace velmor {
namespace {

// Null means that the variant does not set the key. The pointer leads into v.set, so it is good as
// long as that variant is unchanged.
const toml::Value* find_key(const LoadedVariant& v, const std::string& key) {
  auto it = v.set.find(key);
  return it == v.set.end() ? nullptr : &it->second;
}

// Whether a key path matches a declaration: equal, inside a declared table, or a table holding
// declared settings.
bool path_matches(std::string_view path, std::string_view declared) {
  if (path == declared) return true;
  auto prefix_dot = [](std::string_view whole, std::string_view prefix) {
    return whole.size() > prefix.size() && whole.substr(0, prefix.size()) == prefix &&
           whole[prefix.size()] == '.';
  };
  // The test runs both ways. With `roi` declared, `roi.x` matches as a setting inside it; with
  // `roi.x` declared, `roi` matches as the table around it. The dot is required, so `roix` does
  // not match `roi`.
  return prefix_dot(path, declared) || prefix_dot(declared, path);
}

// Formats names for an error message, for example ["in", "out"], and gives [] for an empty list,
// so a node without ports still reads clearly.
std::string names_list_text(const std::vector<std::string>& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += "\"" + names[i] + "\"";
  }
  return out + "]";
}

}  // namespace

// The checks run from the ids to the default and then to the keys, because the later ones name
// variants by id in their messages. The specs are taken by value so that their strings and sets
// can be moved into the result once the ids and the default have been checked.
Result<LoadedVariants> variants_check(std::optional<std::string> default_variant,
                                      std::vector<VariantSpec> specs,
                                      const std::vector<std::size_t>& lines) {
  if (specs.empty() && default_variant) {
    return Error(
        "this pipeline declares `default_variant` and no `[[variant]]` blocks. Either add the "
        "variants, or remove the key -- a pipeline with no variants is the ordinary case and "
        "needs neither.");
  }
  std::set<std::string> seen;
  for (const VariantSpec& v : specs) {
    if (v.id.empty()) {
      return Error(
          "a `[[variant]]` has an empty `id`. The id is what an operator selects and what a PLC "
          "writes, so it has to be something a person can say.");
    }
    if (!seen.insert(v.id).second) {
      return Error("two variants share the id '" + v.id +
                   "'. A switch to it would be ambiguous, and the store records the id rather "
                   "than the position.");
    }
  }
  if (!default_variant) {
    return Error(
        "this pipeline declares `[[variant]]` blocks and no `default_variant`. One of them has to "
        "be the one a fresh target runs, because there is no such thing as no variant selected "
        "-- a verdict that cannot say which limits produced it is not a verdict. Write "
        "`default_variant = \"" +
        specs.front().id + "\"` above the nodes.");
  }
  if (seen.count(*default_variant) == 0) {
    // The ids come from the set, so the message lists them in sorted order, unlike variant_choice,
    // which lists them as declared.
    return Error("`default_variant = \"" + *default_variant +
                 "\"` names no declared variant. This pipeline declares: " +
                 join_texts(std::vector<std::string>(seen.begin(), seen.end()), ", ") + ".");
  }
  LoadedVariants loaded;
  loaded.default_id = *default_variant;
  for (std::size_t i = 0; i < specs.size(); ++i) {
    loaded.variants.push_back(LoadedVariant{std::move(specs[i].id), std::move(specs[i].label),
                                            std::move(specs[i].set),
                                            i < lines.size() ? lines[i] : 1});
  }
  // Each variant is held against the union of keys, not against the default, so a key that just
  // one variant sets is noticed too. If A sets `cam.gain` and `cam.gamma` and B sets `cam.gain`
  // alone, B is refused for lacking `cam.gamma`.
  const std::vector<std::string> all = variant_key_union(loaded);
  for (const LoadedVariant& v : loaded.variants) {
    std::vector<std::string> missing;
    for (const std::string& key : all) {
      if (v.set.count(key) == 0) missing.push_back("`" + key + "`");
    }
    if (!missing.empty()) {
      return Error("variant '" + v.id + "' does not say what " + join_texts(missing, ", ") +
                   (missing.size() == 1 ? " is" : " are") +
                   " for this product, and another variant does. Every variant sets the same "
                   "keys -- the set of keys *is* the declaration of what varies, so a gap in one "
                   "is a run that would silently use another product's value.");
    }
  }
  for (const LoadedVariant& v : loaded.variants) {
    for (const auto& [key, value] : v.set) {
      // Once this has passed, each key splits into a node id and a parameter path. The functions
      // below still test the split, since they can be called with a LoadedVariants built
      // elsewhere.
      if (!split_first_dot(key)) {
        return Error("variant '" + v.id + "' sets `" + key +
                     "`, which is not `<node id>.<parameter path>`. A variant overrides "
                     "parameters and nothing else -- not `inputs`, not node ids, not the node "
                     "list.");
      }
    }
  }
  return loaded;
}

// No request means the default variant. A requested id that is not declared is an error and never
// falls back to the default. The returned pointer leads into `variants`, which must outlive it.
Result<const LoadedVariant*> variant_choice(const LoadedVariants& variants,
                                            std::optional<std::string_view> requested) {
  const std::string_view id = requested ? *requested : std::string_view(variants.default_id);
  if (const LoadedVariant* v = pipeline_variant(variants, id)) return v;
  return Error("no variant '" + std::string(id) + "' in this pipeline. It declares: " +
               join_texts(pipeline_variant_ids(variants), ", ") + ".");
}

// Returns the first variant with the id, or null. variants_check rules out duplicates, so for its
// results the first is the sole match.
const LoadedVariant* pipeline_variant(const LoadedVariants& variants, std::string_view id) {
  for (const LoadedVariant& v : variants.variants) {
    if (v.id == id) return &v;
  }
  return nullptr;
}

// Copies the ids in declaration order, so the result does not depend on the lifetime of
// `variants`.
std::vector<std::string> pipeline_variant_ids(const LoadedVariants& variants) {
  std::vector<std::string> ids;
  for (const LoadedVariant& v : variants.variants) ids.push_back(v.id);
  return ids;
}

std::optional<std::string> current_variant(const NodeContext& context) {
  if (!context.active_variant) return std::nullopt;
  return *context.active_variant;
}

// The set removes duplicates and sorts, which gives variant_diff and the messages about missing
// keys a stable order whatever the order of the variants.
std::vector<std::string> variant_key_union(const LoadedVariants& variants) {
  std::set<std::string> keys;
  for (const LoadedVariant& v : variants.variants) {
    for (const auto& entry : v.set) keys.insert(entry.first);
  }
  return {keys.begin(), keys.end()};
}

// The keys come from all of `variants`, not just from a and b, and the result follows their sorted
// order. A key set on one side alone counts as a difference, with nullopt for the other side.
std::vector<VariantDifference> variant_diff(const LoadedVariants& variants, const LoadedVariant& a,
                                            const LoadedVariant& b) {
  std::vector<VariantDifference> out;
  for (const std::string& key : variant_key_union(variants)) {
    const toml::Value* va = find_key(a, key);
    const toml::Value* vb = find_key(b, key);
    if (va && vb && *va == *vb) continue;
    // Neither side has the key when it is set by some third variant, and that is no difference
    // between these two.
    if (!va && !vb) continue;
    out.push_back(VariantDifference{key, va ? std::optional<toml::Value>(*va) : std::nullopt,
                                    vb ? std::optional<toml::Value>(*vb) : std::nullopt});
  }
  return out;
}

// Several keys of one node collapse to a single id: `cam.gain` and `cam.roi.x` both give `cam`.
// The result is sorted, and variant_ports_check depends on that for its binary search.
std::vector<std::string> variant_diff_node_ids(const std::vector<VariantDifference>& diff) {
  std::set<std::string> ids;
  for (const VariantDifference& d : diff) {
    if (auto split = split_first_dot(d.key)) ids.insert(std::string(split->first));
  }
  return {ids.begin(), ids.end()};
}

// Changes `params` in place with the overrides meant for this node; `cam.roi.x` sets `roi.x` when
// node_id is `cam`. Keys for other nodes are passed over without complaint. If one override fails,
// those written before it stay in `params`, so a caller that needs the old values must work on a
// copy, as node_ports_under_variant does.
Status variant_apply(toml::Value& params, const LoadedVariant& variant, std::string_view node_id) {
  for (const auto& [key, value] : variant.set) {
    auto split = split_first_dot(key);
    if (!split || split->first != node_id) continue;
    const std::string& name = key;  // clang captures structured bindings only from version 16
    VELMOR_CHECK(with_context(set_param_path(params, split->second, value),
                              [&] { return "variant '" + variant.id + "' sets `" + name + "`"; }));
  }
  return ok();
}

// Takes each key through three questions in turn: does the node exist, does its type declare a
// matching parameter, and may a variant change that parameter.
Status variant_keys_check(const LoadedVariants& variants, const std::vector<NodeSpec>& nodes,
                          const ManifestRegistry& manifests) {
  for (const LoadedVariant& v : variants.variants) {
    for (const auto& [key, value] : v.set) {
      auto split = split_first_dot(key);
      if (!split) continue;
      const std::string node_id(split->first);
      const std::string path(split->second);
      const NodeSpec* node = nullptr;
      for (const NodeSpec& n : nodes) {
        if (n.id.value == node_id) {
          node = &n;
          break;
        }
      }
      if (node == nullptr) {
        std::vector<std::string> ids;
        for (const NodeSpec& n : nodes) ids.push_back(n.id.value);
        return Error("variant '" + v.id + "' sets `" + key + "`, and this pipeline has no node '" +
                     node_id + "'. It has: " + join_texts(ids, ", ") + ".");
      }
      const Manifest* manifest = manifest_registry_get(manifests, node->type);
      // Without a manifest for the node type there are no declarations to compare with, so the key
      // is accepted after the node check alone.
      if (manifest == nullptr) continue;
      bool matched = false;
      for (const ParamDecl& p : manifest->param) {
        // path_matches is looser than equality, so a variant may set a whole table that holds
        // declared settings, or one entry within a declared table.
        if (path_matches(path, p.path)) matched = true;
      }
      if (!matched) {
        return Error("variant '" + v.id + "' sets `" + key + "`, and node type '" + node->type +
                     "' has no parameter '" + path + "'. Run `velmor describe " + node->type +
                     "` for the list.");
      }
      // The lookup may yield null for a key that matched above, so the pointer is tested before
      // either flag is read.
      const ParamDecl* exact = manifest_param(*manifest, path);
      if (exact != nullptr && exact->calibration) {
        return Error("variant '" + v.id + "' sets `" + key +
                     "`, which is this source's calibration. A calibration is a property of the "
                     "cell and its lens, not of the part on the belt: two products under the same "
                     "camera share one. Move it to `[node.params]`; if the products truly need "
                     "two, they are two cells and two pipelines.");
      }
      if (exact != nullptr && exact->artefact) {
        return Error("variant '" + v.id + "' sets `" + key +
                     "`, which names a trained model. Per-variant models are not in this build: a "
                     "model is pinned by hash in `pipeline.lock` and compiled on the target, so "
                     "switching one is not a parameter change. Set the model once in "
                     "`[node.params]`, or make one pipeline per product.");
      }
    }
  }
  return ok();
}

// Looks at the default variant alone; the others are meant to differ from the node parameters. A
// default id that names no variant passes here, because variants_check reports that case.
Status variant_defaults_check(const LoadedVariants& variants, const std::vector<NodeSpec>& nodes) {
  const LoadedVariant* d = pipeline_variant(variants, variants.default_id);
  if (d == nullptr) return ok();
  for (const NodeSpec& node : nodes) {
    for (const auto& [key, value] : d->set) {
      auto split = split_first_dot(key);
      if (!split || split->first != node.id.value) continue;
      const toml::Value* written = parse_param_path(node.params, split->second);
      // A parameter missing from the node is a disagreement just like a different value. If the
      // default sets `cam.gain` to 2, then 3 in the node's params fails, and so does leaving it
      // out, which the message shows as `unset`.
      if (written != nullptr && *written == value) continue;
      return Error("`" + node.id.value + "." + std::string(split->second) + "` is " +
                   (written ? toml_inline_text(*written) : std::string("unset")) +
                   " in `[node.params]` and " + toml_inline_text(value) +
                   " in the default variant '" + d->id +
                   "'. The two have to agree: `params` is what every reader that knows nothing "
                   "about variants sees -- `velmor describe`, the diff, the canvas -- so a "
                   "pipeline with two answers to \"what does this do by default\" has one of them "
                   "wrong. `velmor fmt` rewrites `params` from the default variant.");
    }
  }
  return ok();
}

// Finds the ports by building a temporary node and configuring it, since they depend on the
// parameters. It works on a copy of the parameters, and the node is destroyed on return. The names
// come back as one list, inputs first and then outputs, each in the order the node reports them.
Result<std::vector<std::string>> node_ports_under_variant(
    const NodeSpec& spec, const NodeRegistry& registry, const NodeContext& context,
    const LoadedVariant& variant, const std::optional<std::filesystem::path>& folder) {
  toml::Value params = spec.params;
  VELMOR_CHECK(variant_apply(params, variant, spec.id.value));
  // A relative file is the inspection folder's, as when the node is loaded for a run.
  const Manifest* manifest = manifest_registry_get(registry.manifests, spec.type);
  // This has to follow variant_apply, so that a file named by the variant's override is resolved
  // as well. With no folder given, the paths are left as written.
  if (manifest != nullptr && folder) VELMOR_CHECK(resolve_file_params(params, *manifest, *folder));
  VELMOR_TRY_ASSIGN(std::unique_ptr<Node> node, registry_create_node(registry, spec.type));
  // The node gets its context before configure, so that configure can already rely on it.
  VELMOR_CHECK(node->bind(context));
  VELMOR_TRY_ASSIGN(NodePorts ports, node->configure(params));
  std::vector<std::string> names;
  for (const PortDecl& p : ports.inputs) names.push_back(p.name);
  for (const PortDecl& p : ports.outputs) names.push_back(p.name);
  return names;
}

// Comparing each variant with the default is enough: if A and B both have the default's ports,
// they have each other's, so a switch between any two is covered without trying the pairs.
Status variant_ports_check(const LoadedVariants& variants, const std::vector<NodeSpec>& nodes,
                           const NodeRegistry& registry, const NodeContext& context,
                           const std::optional<std::filesystem::path>& folder) {
  const LoadedVariant* d = pipeline_variant(variants, variants.default_id);
  if (d == nullptr) return ok();
  for (const LoadedVariant& v : variants.variants) {
    if (v.id == d->id) continue;
    const std::vector<std::string> ids = variant_diff_node_ids(variant_diff(variants, *d, v));
    for (const NodeSpec& node : nodes) {
      // A node that the variant sets no differently from the default gets the same parameters
      // under both, so configuring it twice would show nothing new.
      if (!std::binary_search(ids.begin(), ids.end(), node.id.value)) continue;
      // The context is copied so that the node id can be set for this node without altering the
      // caller's context.
      NodeContext node_context = context;
      node_context.node_id = node.id.value;
      auto under = [&](const LoadedVariant& which) {
        return with_context(
            node_ports_under_variant(node, registry, node_context, which, folder), [&] {
              return "configuring node '" + node.id.value + "' under variant '" + which.id + "'";
            });
      };
      VELMOR_TRY_ASSIGN(const std::vector<std::string> a, under(*d));
      VELMOR_TRY_ASSIGN(const std::vector<std::string> b, under(v));
      // The lists are compared in order, so the same names in a different order count as a change
      // too.
      if (a != b) {
        return Error("variant '" + v.id + "' changes node '" + node.id.value +
                     "'s port surface, and a switch happens on a running line. Under '" + d->id +
                     "' it has " + names_list_text(a) + "; under '" + v.id + "' it has " +
                     names_list_text(b) +
                     ". The ports follow from the parameters, so a parameter that changes them "
                     "would have to rewire the flow mid-inspection, which is why this is refused "
                     "rather than warned about. Whatever differs between these products is either "
                     "a different pipeline, or a branch the variant decides.");
      }
    }
  }
  return ok();
}

}  // namespace velmor
