// `velmor hmi candidates <pipeline> <kind> [--json]`: what an element of a kind could be bound
// to in this inspection, and for each candidate whether it fits and why not.
#include <fmt/format.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_write.hpp"
#include "base/unicode.hpp"
#include "cli/hmi/hmi_files.hpp"
#include "cli/hmi/hmi_verbs.hpp"
#include "cli/shell/text_helpers.hpp"
#include "pipeline/authority.hpp"
#include "screens/authority_json.hpp"
#include "screens/element_kinds.hpp"
#include "screens/member_reference.hpp"
#include "value/value_type.hpp"

namespace velmor::cli {

namespace {

// One row of the answer. `why` carries the reason and also decides the fit: candidate_json derives
// `ok` from its absence and print_candidates counts the offered rows by it, so there is no second
// flag to keep in step.
struct Candidate {
  std::string ref;
  std::string type;
  std::optional<std::string> why;                   // none: it fits
  nlohmann::json extra = nlohmann::json::object();  // `grant`, `label`, `action` where they apply
};

// One operator grant of a node's parameter, as the pipeline declares it.
struct Grant {
  std::string ref;  // <node>.<parameter>
  std::string level;
  nlohmann::json declaration;
};

// Every grant of every node: nodes in flow order, grants in the order of their parameter paths.
std::vector<Grant> pipeline_grants(const Pipeline& pipeline) {
  std::vector<Grant> grants;
  // The order holds node indices, and the same index addresses `sources` and `graph.nodes`, which
  // keeps a grant paired with the id of its own node.
  for (const std::size_t index : pipeline.graph.order) {
    for (const auto& [path, decl] : pipeline.sources[index].authority) {
      // A parameter path may itself hold dots: node `mixer` with path `speed.max` gives the
      // reference `mixer.speed.max`.
      grants.push_back({fmt::format("{}.{}", pipeline.graph.nodes[index].id, path),
                        std::string(operator_grant_word(decl.op)), screens::authority_json(decl)});
    }
  }
  return grants;
}

// A variant without a label gives JSON null rather than no value, so the `label` key is present
// for each variant.
nlohmann::json variant_label(const LoadedVariant& variant) {
  return variant.label ? nlohmann::json(*variant.label) : nlohmann::json(nullptr);
}

// The pointers lead into the pipeline's own variants, so the list must not outlive `pipeline`. A
// pipeline without variants gives an empty list.
std::vector<const LoadedVariant*> declared_variants(const Pipeline& pipeline) {
  std::vector<const LoadedVariant*> variants;
  if (pipeline.variants) {
    for (const LoadedVariant& variant : pipeline.variants->variants) variants.push_back(&variant);
  }
  return variants;
}

// The test for empty `items` stands before element(), so an array type that names no element type
// is refused without its element being asked for.
bool is_list_of_names(const ValueType& type) {
  return type.kind == ValueTypeKind::Array && !type.items.empty() &&
         type.element().kind == ValueTypeKind::String;
}

// Members of the wrong type stay in the list with their reason, so the caller can show why a
// member is not offered.
std::vector<Candidate> diagnosis_candidates(const Pipeline& pipeline) {
  std::vector<Candidate> list;
  for (screens::MemberCandidate& member : screens::member_candidates(pipeline)) {
    std::string type = value_type_name(member.type);
    std::optional<std::string> why;
    if (!is_list_of_names(member.type)) {
      why = fmt::format("a diagnosis is a list of names, and this is {}", type);
    }
    // The type is moved only here, after the reason above has been worded from it.
    list.push_back({std::move(member.reference), std::move(type), std::move(why)});
  }
  return list;
}

// The kind itself judges each member type through accepts(). The label is lowered once before the
// loop because it stands in the middle of the refusal: a label `Gauge` reads as "a gauge shows
// ...".
std::vector<Candidate> port_candidates(const Pipeline& pipeline, const screens::ElementKind& kind) {
  const std::string label = to_lower(kind.label);
  std::vector<Candidate> list;
  for (screens::MemberCandidate& member : screens::member_candidates(pipeline)) {
    std::string type = value_type_name(member.type);
    std::optional<std::string> why;
    if (!kind.accepts(member.type)) {
      why = fmt::format("a {} shows {}, and this is {}", label, kind.renders, type);
    }
    list.push_back({std::move(member.reference), std::move(type), std::move(why)});
  }
  return list;
}

std::vector<Candidate> setting_candidates(const Pipeline& pipeline,
                                          const screens::ElementKind& kind) {
  const std::string label = to_lower(kind.label);
  std::vector<Candidate> list;
  for (Grant& grant : pipeline_grants(pipeline)) {
    std::optional<std::string> why;
    // Levels are compared for equality, with no ranking between them: a grant of any other level
    // is refused, however wide it may be.
    if (grant.level != kind.grant) {
      why = fmt::format("granted `{}`, and a {} needs `{}`", grant.level, label, kind.grant);
    }
    // The inner braces are a name and value pair, which the JSON library turns into an object with
    // the single key `grant`.
    list.push_back({std::move(grant.ref),
                    "grant:" + grant.level,
                    std::move(why),
                    {{"grant", std::move(grant.declaration)}}});
  }
  return list;
}

std::vector<Candidate> recipe_candidates(const Pipeline& pipeline) {
  std::vector<Candidate> list;
  for (const LoadedVariant* variant : declared_variants(pipeline)) {
    list.push_back({variant->id, "variant", std::nullopt, {{"label", variant_label(*variant)}}});
  }
  return list;
}

// Rows come in a fixed order: the acknowledge action, a reset for each grant, then the variants.
// The prefixes `reset:` and `variant:` keep a parameter and a variant of the same name apart,
// while the action's `target` goes without one: grant `mixer.speed` gives the reference
// `reset:mixer.speed` and the target `mixer.speed`.
std::vector<Candidate> button_candidates(const Pipeline& pipeline) {
  std::vector<Candidate> list;
  // Acknowledging needs nothing from the pipeline, so this row is there and fits even when no
  // grant or variant is declared.
  list.push_back({"acknowledge", "action", std::nullopt, {{"action", {{"kind", "acknowledge"}}}}});
  for (Grant& grant : pipeline_grants(pipeline)) {
    std::optional<std::string> why;
    // Grants of other levels are still listed, each with its reason.
    if (grant.level != "reset") {
      why = fmt::format("granted `{}`, and a reset needs `reset`", grant.level);
    }
    nlohmann::json action = {{"kind", "reset"}, {"target", grant.ref}};
    list.push_back(
        {"reset:" + grant.ref, "action", std::move(why), {{"action", std::move(action)}}});
  }
  for (const LoadedVariant* variant : declared_variants(pipeline)) {
    nlohmann::json action = {{"kind", "variant"}, {"target", variant->id}};
    list.push_back({"variant:" + variant->id,
                    "action",
                    std::nullopt,
                    {{"action", std::move(action)}, {"label", variant_label(*variant)}}});
  }
  return list;
}

// What the kind binds decides first. Only a kind that binds nothing leaves the switch and is then
// told apart by its name.
std::vector<Candidate> candidates_for(const Pipeline& pipeline, const screens::ElementKind& kind) {
  switch (kind.binds) {
    case screens::Binds::port:
      return port_candidates(pipeline, kind);
    case screens::Binds::grant:
      return setting_candidates(pipeline, kind);
    case screens::Binds::nothing:
      break;
  }
  if (kind.kind == "recipe") return recipe_candidates(pipeline);
  if (kind.kind == "button") return button_candidates(pipeline);
  // Any other kind that binds nothing has no candidates; that is an empty answer, not an error.
  return {};
}

nlohmann::json candidate_json(const Candidate& candidate) {
  // The extra keys go in first, so the four common keys written after them win if a name ever
  // coincides.
  nlohmann::json object = candidate.extra;
  object["ref"] = candidate.ref;
  object["type"] = candidate.type;
  object["ok"] = !candidate.why;
  object["why"] = candidate.why ? nlohmann::json(*candidate.why) : nlohmann::json(nullptr);
  return object;
}

// The JSON form carries everything, while the text form leaves out `extra` and puts `ok` where a
// reason would stand. With five candidates of which two have a reason, `of` is 5 and `offered` is
// 3.
void print_candidates(std::string_view word, const std::vector<Candidate>& list, bool json) {
  if (json) {
    nlohmann::json items = nlohmann::json::array();
    std::size_t offered = 0;
    for (const Candidate& candidate : list) {
      items.push_back(candidate_json(candidate));
      if (!candidate.why) ++offered;
    }
    const nlohmann::json answer = {{"candidates", std::move(items)},
                                   {"kind", std::string(word)},
                                   {"of", list.size()},
                                   {"offered", offered}};
    print_stdout(json_text(answer) + "\n");
    return;
  }
  std::string lines;
  for (const Candidate& candidate : list) {
    lines += fmt::format("{}\t{}\t{}\n", candidate.ref, candidate.type,
                         candidate.why ? *candidate.why : std::string("ok"));
  }
  print_stdout(lines);
}

}  // namespace

// The pipeline is loaded before the kind is looked at, so a pipeline that does not load is
// reported ahead of an unknown kind.
Result<int> hmi_candidates(const std::string& pipeline, const std::string& kind, bool json) {
  VELMOR_TRY_ASSIGN(const InspectionDir inspection, hmi_inspection_dir(pipeline));
  VELMOR_TRY_ASSIGN(const Pipeline loaded, open_hmi_pipeline(inspection.pipeline));
  std::vector<Candidate> list;
  // `diagnosis` is no row of the kinds table but an extra word of this verb, so it is tested
  // before the lookup and named separately in the usage error.
  if (kind == "diagnosis") {
    list = diagnosis_candidates(loaded);
  } else if (const screens::ElementKind* found = screens::kind_by_id(kind)) {
    list = candidates_for(loaded, *found);
  } else {
    return hmi_usage_error(
        fmt::format("`{}` is not a kind of element. It is one of: {}, or "
                    "`diagnosis`",
                    kind, screens::kinds_list()));
  }
  print_candidates(kind, list, json);
  return 0;
}

}  // namespace velmor::cli
