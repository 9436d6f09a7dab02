/*
 * Runs the checks an element needs beyond its place and binding, picked by the text of its kind in
 * the one public function at the end. Each check reads what it needs from the element, the
 * pipeline and the manifests, and appends to the caller's list without reading or removing what is
 * already there. The checks that read an annotation, action or diagnosis return quietly when that
 * setting is absent or of another TOML type. The verdict light's words are the exception, because
 * there an absent setting is itself the fault.
 */
#include "screens/kind_checks.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "base/text.hpp"
#include "base/unicode.hpp"
#include "graph/flow_graph.hpp"
#include "screens/element_finding.hpp"
#include "screens/element_kinds.hpp"
#include "screens/member_reference.hpp"
#include "screens/pipeline_nodes.hpp"

namespace velmor::screens {
namespace {

// The pointer leads into the element's own settings map, so it holds only while that element lives
// and the entry stays; null means the file does not give the key.
const toml::Value* setting(const ViewElement& element, const std::string& key) {
  const auto found = element.settings.find(key);
  return found == element.settings.end() ? nullptr : &found->second;
}

// The setting as a text, when the element gives it as one.
std::optional<std::string> text_setting(const ViewElement& element, const std::string& key) {
  const toml::Value* value = setting(element, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->as_string();
}

// Only a warning, and marked unfinished: nothing in the element has to change, and adding either
// file clears it.
void check_logo(const ViewElement& element, bool has_logo, std::vector<ScreenFinding>& findings) {
  if (has_logo) return;
  findings.push_back(element_finding(
      element, "hmi.logo", "there is no hmi/logo.svg or hmi/logo.png yet, so it shows nothing",
      Severity::warning, true));
}

// The picture an Annotations node draws on: its first wired `image` input as "<node>.<port>".
std::optional<std::string> drawn_on(const NodeEntry& entry) {
  // Inputs and their wires are matched by index, so the loop stops at the shorter of the two
  // lists. An image input with no reference is passed over, and of a wired one only the first
  // reference counts.
  for (std::size_t i = 0; i < entry.inputs.size() && i < entry.wires.size(); ++i) {
    if (entry.inputs[i].port_type.kind != ValueTypeKind::Image) continue;
    if (entry.wires[i].refs.empty()) continue;
    const Reference& reference = entry.wires[i].refs.front();
    return reference.node + "." + reference.port.value_or("");
  }
  return std::nullopt;
}

// Three questions in order: does the node exist, does its type annotate, and does it draw on the
// picture this element shows. Each failure returns at once, so an element gets at most one of
// these findings, and the later questions can rely on the earlier answers.
void check_annotation(const ViewElement& element, const Pipeline& pipeline,
                      const ManifestRegistry& manifests, std::vector<ScreenFinding>& findings) {
  const std::optional<std::string> annotation = text_setting(element, "annotation");
  if (!annotation) return;
  const std::optional<std::size_t> index = node_index(pipeline, *annotation);
  if (!index) {
    findings.push_back(
        element_finding(element, "hmi.annotation",
                        "`annotation` names `" + *annotation +
                            "`, which is no node in this pipeline, so nothing is "
                            "drawn on the picture. Name one of its Annotations nodes",
                        Severity::error, true));
    return;
  }
  const NodeEntry& entry = pipeline.graph.nodes[*index];
  const Manifest* manifest = manifest_registry_get(manifests, entry.type_id);
  // A type the registry does not know is refused in the same way as a known type that does not
  // annotate.
  if (manifest == nullptr || !manifest->type.annotates) {
    findings.push_back(element_finding(
        element, "hmi.annotation",
        "`" + entry.id + "` is a " + entry.type_id +
            " and does not choose what goes over a picture. Name an Annotations node (`type = "
            "\"annotate\"`), whose `show` lists what it draws"));
    return;
  }
  const std::optional<std::string> picture = drawn_on(entry);
  // With no wired picture or no binding there is nothing to compare, so neither case is reported
  // here. Otherwise the two texts must be equal: a first wire from port `image` of node `cam`
  // gives `cam.image`, which matches only a binding written exactly so.
  if (!picture || !element.bind || *picture == *element.bind) return;
  findings.push_back(element_finding(
      element, "hmi.annotation",
      "`" + entry.id + "` draws on `" + *picture + "` and this picture is `" + *element.bind +
          "`, so its drawing cannot go here. Show `" + *picture + "` in this picture"));
}

void check_recipe(const ViewElement& element, const Pipeline& pipeline,
                  std::vector<ScreenFinding>& findings) {
  if (!pipeline.variant_ids.empty()) return;
  findings.push_back(element_finding(
      element, "hmi.recipe",
      "this pipeline makes one product: it declares no `[[variant]]`, so there is nothing to "
      "choose between. Add a `[[variant]]` per product, or remove this element"));
}

void check_action(const ViewElement& element, const Pipeline& pipeline,
                  const ManifestRegistry& manifests, std::vector<ScreenFinding>& findings) {
  const toml::Value* action = setting(element, "action");
  if (action == nullptr || !action->is_table()) return;
  // An action whose `kind` is not found counts as `acknowledge`. That kind, like every one but
  // `reset` and `variant`, needs no target and leaves at the next line.
  const std::string kind = action->as_table().find_text("kind").value_or("acknowledge");
  if (kind != "reset" && kind != "variant") return;
  const std::optional<std::string> target = action->as_table().find_text("target");
  if (!target) {
    const std::string_view wanted =
        kind == "reset" ? "the `<node>.<parameter>` granted `reset`" : "the product's id";
    findings.push_back(element_finding(
        element, "hmi.action", "a `" + kind + "` action needs a `target`: " + std::string(wanted),
        Severity::error, true));
    return;
  }
  if (kind == "reset") {
    // Only a refusal matters here: the granted setting is dropped, whereas the binding check of
    // grant elements keeps it in its report.
    const auto grant = check_grant(pipeline, manifests, *target, "reset", "a reset button");
    if (const auto* refused = std::get_if<GrantRefusal>(&grant)) {
      findings.push_back(element_finding(element, "hmi.action", refused->message, Severity::error,
                                         refused->unfinished));
    }
    return;
  }
  const std::vector<std::string>& products = pipeline.variant_ids;
  // An empty product list gets its own sentence, since the one below would end in a list with
  // nothing in it.
  if (products.empty()) {
    findings.push_back(element_finding(
        element, "hmi.action",
        "this pipeline declares no `[[variant]]`, so there is no product to switch to. Add a "
        "`[[variant]]` per product, or give the button another action"));
  } else if (std::find(products.begin(), products.end(), *target) == products.end()) {
    findings.push_back(
        element_finding(element, "hmi.action",
                        "there is no product `" + *target +
                            "`. This pipeline makes: " + join_texts(products, ", ")));
  }
}

void check_states(const ViewElement& element, std::vector<ScreenFinding>& findings) {
  static constexpr std::array<std::string_view, 4> kAnswers = {"pass", "warn", "fail", "none"};
  const toml::Value* states = setting(element, "states");
  std::vector<std::string> missing;
  // Tells a word written as blank from one not written yet. With pass = "OK", warn = "" and fail =
  // "NG", both warn and none are missing, and the blank warn makes the finding a plain error. Were
  // warn left out instead, the same two would be missing but the finding would be marked
  // unfinished.
  bool blank_written = false;
  for (const std::string_view answer : kAnswers) {
    // Without a `states` table every lookup gives null, so all four answers end up missing. A word
    // that is not a string is also missing, but does not count as blank.
    const toml::Value* word =
        states != nullptr && states->is_table() ? states->as_table().find(answer) : nullptr;
    if (word != nullptr && word->is_string()) {
      if (!trim(word->as_string()).empty()) continue;
      blank_written = true;
    }
    missing.emplace_back(answer);
  }
  if (missing.empty()) return;
  findings.push_back(element_finding(
      element, "hmi.states",
      "it has no words for " + join_texts(missing, " or ") +
          ". A verdict light says all four of pass, warn, fail and none: a light with nothing to "
          "say for none shows a part nobody inspected as if it had been. Add a word for each to "
          "its states, such as none = \"NOT CHECKED\"",
      Severity::error, !blank_written));
}

void check_diagnosis(const ViewElement& element, const Pipeline& pipeline,
                     std::vector<ScreenFinding>& findings) {
  const toml::Value* diagnosis = setting(element, "diagnosis");
  if (diagnosis == nullptr || !diagnosis->is_table()) return;
  const toml::Table& entries = diagnosis->as_table();
  const ValueType names = ValueType::array(ValueType::of(ValueTypeKind::String));
  // `sorted()` yields entry indices, so findings follow that order and not the order of the file.
  for (const std::size_t i : entries.sorted()) {
    const toml::Value& entry = entries.value(i);
    // An entry that is not a string becomes the empty text and still goes through
    // `resolve_member`, which keeps `as_string` from being called on another type.
    const std::string text = entry.is_string() ? entry.as_string() : std::string();
    const MemberResolution resolved = resolve_member(text, pipeline);
    if (!resolved.ok) {
      // The resolver's own sentence and its unfinished mark are passed on unchanged, as the port
      // binding check does.
      findings.push_back(element_finding(element, "hmi.diagnosis", resolved.message,
                                         Severity::error, resolved.unfinished));
    } else if (!value_type_eq(resolved.type, names)) {
      findings.push_back(
          element_finding(element, "hmi.diagnosis",
                          "`diagnosis." + entries.key(i) + "` shows a list of names, and `" + text +
                              "` is " + value_type_name(resolved.type) +
                              ". A judging node's `failed` and `absent` are such lists"));
    }
  }
}

}  // namespace

void check_kind_specific(const ViewElement& element, const Pipeline& pipeline,
                         const ManifestRegistry& manifests, bool has_logo,
                         std::vector<ScreenFinding>& findings) {
  // An element without a kind has no checks here, and the guard must come before the kind is read.
  if (element.kind == nullptr) return;
  const std::string_view kind = element.kind->kind;
  if (kind == "logo") {
    check_logo(element, has_logo, findings);
  } else if (kind == "image") {
    check_annotation(element, pipeline, manifests, findings);
  } else if (kind == "recipe") {
    check_recipe(element, pipeline, findings);
  } else if (kind == "button") {
    check_action(element, pipeline, manifests, findings);
  } else if (kind == "verdict_light") {
    // Words and diagnosis are checked independently, so one light can get findings from both.
    check_states(element, findings);
    check_diagnosis(element, pipeline, findings);
  }
}

}  // namespace velmor::screens
