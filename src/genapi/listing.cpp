/*
 * Walks the category nodes depth first from `Root`, noting each category and the features it
 * names, then builds one record per feature and, on request, reads selected features again under
 * each entry of their selector. Records are built only after the walk has fixed which category
 * each feature belongs to, and the selector pass needs the finished records because it finds its
 * features through them. A feature that cannot be read doesn't stop the listing: its failure or
 * reason becomes text in its own reading.
 */
#include "genapi/listing.hpp"

#include <algorithm>
#include <unordered_set>

#include "genapi/eval_detail.hpp"

namespace velmor::genapi {

using detail::quoted;

namespace {

// Counts the feature itself, so at most seven `pValue` references are followed. The bound also
// ends the search when nodes refer to each other in a circle.
constexpr std::uint32_t kUnitChain = 8;

std::optional<std::string> text_of(const FeatureNode& node, std::string_view tag) {
  const std::optional<std::string_view> text = node.property(tag);
  if (!text) return std::nullopt;
  return std::string(*text);
}

std::optional<std::string> description_of(const FeatureNode& node) {
  if (auto d = text_of(node, "Description")) return d;
  return text_of(node, "ToolTip");
}

// Takes the nearest unit along the `pValue` chain: a feature without `Unit` whose `pValue` names a
// node with the unit `us` gives `us` on the second look. A reference to a node the tree lacks ends
// the search with no unit.
std::optional<std::string> unit_of(const NodeMap& tree, const FeatureNode& feature) {
  const FeatureNode* node = &feature;
  for (std::uint32_t looked = 0; node != nullptr && looked < kUnitChain; ++looked) {
    if (auto unit = text_of(*node, "Unit")) return unit;
    const std::optional<std::string_view> next = node->property("pValue");
    if (!next) return std::nullopt;
    node = tree.find(*next);
  }
  return std::nullopt;
}

// Separates values that no register holds from real failures: the former become NotRead with an
// explanation, the rest Failed with the error's own text.
void fail_into(FeatureReading& reading, const std::string& name, const Error& error) {
  if (const auto* from = error.find_detail<NotFromRegister>()) {
    reading.outcome = FeatureReading::Outcome::NotRead;
    reading.text = from->which == NotFromRegister::Case::Event
                       ? quoted(name) + " comes with an event the camera sends, not from a register"
                       : quoted(name) +
                             " comes with each picture (chunk data), not from a register, so it "
                             "has a value only on a picture that carries it";
    return;
  }
  reading.outcome = FeatureReading::Outcome::Failed;
  reading.text = error.text();
}

bool is_listed_kind(ValueClass kind) {
  return kind != ValueClass::Category;
}

}  // namespace

// Access is asked first because it decides whether a read is tried at all. If that question fails,
// or the feature is not implemented, the reading returns at once without limits or entries.
FeatureReading read_feature_state(FeatureEval& eval, const std::string& name, ValueClass kind) {
  FeatureReading reading;
  auto mode = eval.access(name, 0);
  if (!mode.ok()) {
    fail_into(reading, name, mode.error());
    return reading;
  }
  reading.access = *mode;
  if (*mode == Access::NI) {
    reading.text = quoted(name) + " is not implemented on this camera";
    return reading;
  }
  // Tested before the access modes, so a write-only command is reported as a command and not as
  // write-only. The outcome stays NotRead in this and the next two branches.
  if (kind == ValueClass::Command) {
    reading.text = quoted(name) + " is a command";
  } else if (*mode == Access::NA) {
    reading.text = quoted(name) + " is not available in the camera's present state";
  } else if (*mode == Access::WO) {
    reading.text = quoted(name) + " is write-only";
  } else if (auto value = eval.read_value(name); value.ok()) {
    reading.outcome = FeatureReading::Outcome::Read;
    reading.value = std::move(*value);
  } else {
    fail_into(reading, name, value.error());
  }
  // Asked for even when the value was not read, so a write-only feature can still show its range.
  // A failure here, or for the entries below, leaves the field empty and the outcome unchanged.
  if (auto limits = eval.feature_limits(name); limits.ok()) reading.limits = *limits;
  if (kind == ValueClass::Enumeration)
    if (auto entries = eval.enum_entries(name); entries.ok()) reading.entries = std::move(*entries);
  return reading;
}

std::optional<FeatureInfo> describe_feature(const NodeMap& tree, FeatureEval& eval,
                                            const std::string& name, const std::string& category) {
  const FeatureNode* node = tree.find(name);
  if (node == nullptr) return std::nullopt;
  const std::optional<ValueClass> kind = value_class(node->tag);
  if (!kind || !is_listed_kind(*kind)) return std::nullopt;
  FeatureInfo info;
  info.name = name;
  info.display_name = text_of(*node, "DisplayName").value_or(name);
  info.category = category;
  info.selected_by = tree.selectors_of(name);
  for (const NodeProperty& p : node->props)
    if (p.tag == "pSelected") info.selects.push_back(p.text);
  info.description = description_of(*node);
  info.unit = unit_of(tree, *node);
  info.representation = text_of(*node, "Representation");
  info.visibility = node->visibility();
  info.kind = *kind;
  info.reading = read_feature_state(eval, name, *kind);
  return info;
}

FeatureListing list_features(const NodeMap& tree, RegisterPort& port, bool with_selectors) {
  FeatureEval eval(tree, port, true);
  FeatureListing listing;
  // In the order the walk meets them, which becomes the order of the feature records.
  std::vector<std::pair<std::string, std::string>> to_describe;  // (feature, category)
  std::unordered_set<std::string> listed;

  struct Item {
    std::string name;
    std::optional<std::string> parent;
    std::uint32_t depth;
  };
  if (tree.find("Root") != nullptr) {
    std::vector<Item> stack{{"Root", std::nullopt, 0}};
    std::unordered_set<std::string> visited;
    while (!stack.empty()) {
      Item item = std::move(stack.back());
      stack.pop_back();
      // A category reached twice, or through a circle of references, is listed once, with the
      // parent and depth of the visit that came first.
      if (!visited.insert(item.name).second) continue;
      const FeatureNode* node = tree.find(item.name);
      if (node == nullptr) continue;
      CategoryInfo category;
      std::vector<std::string> subcategories;
      for (const NodeProperty& p : node->props) {
        if (p.tag != "pFeature") continue;
        const FeatureNode* member = tree.find(p.text);
        if (member == nullptr) continue;
        if (member->tag == "Category") {
          subcategories.push_back(member->name);
          continue;
        }
        // A feature named in two categories appears in both lists but is described once, under the
        // category visited first. The list can also name nodes that get no record, since their tag
        // is checked only in `describe_feature`.
        category.features.push_back(member->name);
        if (listed.insert(member->name).second) to_describe.emplace_back(member->name, item.name);
      }
      category.name = item.name;
      category.display_name = text_of(*node, "DisplayName").value_or(item.name);
      category.description = description_of(*node);
      category.visibility = node->visibility();
      category.parent = item.parent;
      category.depth = item.depth;
      listing.categories.push_back(std::move(category));
      // Pushed in reverse because the stack gives back the last one first: for subcategories A and
      // B, B is pushed before A, so A and everything below it are listed before B.
      for (auto it = subcategories.rbegin(); it != subcategories.rend(); ++it)
        stack.push_back({*it, item.name, item.depth + 1});
    }
  }
  // Without a `Root` node, the features are gathered by tag into one made-up category. They are
  // sorted by name because the node table has no fixed order.
  if (listing.categories.empty()) {
    static const std::unordered_set<std::string_view> kTags = {
        "Integer", "Float", "Boolean", "Enumeration", "String", "StringReg", "Command"};
    CategoryInfo root;
    root.name = "Root";
    root.display_name = "Root";
    for (const auto& [name, node] : tree.nodes)
      if (kTags.count(node.tag) != 0) root.features.push_back(name);
    std::sort(root.features.begin(), root.features.end());
    for (const std::string& name : root.features) to_describe.emplace_back(name, "Root");
    listing.categories.push_back(std::move(root));
  }
  for (const auto& [name, category] : to_describe)
    if (auto info = describe_feature(tree, eval, name, category))
      listing.features.push_back(std::move(*info));

  if (!with_selectors) return listing;
  // The list must not grow or shrink in this pass, as `selector` and `applicable` refer into it.
  for (std::size_t s = 0; s < listing.features.size(); ++s) {
    const FeatureInfo& selector = listing.features[s];
    if (selector.kind != ValueClass::Enumeration || selector.selects.empty()) continue;
    const std::string name = selector.name;
    std::vector<std::size_t> applicable;
    for (std::size_t f = 0; f < listing.features.size(); ++f) {
      const auto& by = listing.features[f].selected_by;
      // Features with several selectors are left out, since one entry name would not say which
      // combination a value belongs to. It also means `per_entry` is filled by one selector only.
      if (by.size() == 1 && by[0] == name) applicable.push_back(f);
    }
    if (applicable.empty()) continue;
    auto entries = eval.enum_entries(name);
    // A single entry would add nothing to compare, and more than 32 would multiply the reads: 32
    // entries with 10 features already make 320 readings.
    if (!entries.ok() || entries->size() < 2 || entries->size() > 32) continue;
    // Read before the first entry is chosen, so that it can be written back after the last. A
    // selector whose present value can't be read is skipped, as there would be nothing to put
    // back.
    auto before = eval.read_int(name, 0);
    if (!before.ok()) continue;
    for (const EnumChoice& choice : *entries) {
      auto chosen = eval.write_int(name, choice.entry.value, 0);
      for (const std::size_t f : applicable) {
        FeatureInfo& feature = listing.features[f];
        EntryReading reading{choice.entry.name, {}};
        // A refused entry still adds a failed reading to each feature, so every `per_entry` keeps
        // one element per entry, in entry order.
        if (!chosen.ok()) {
          reading.reading.outcome = FeatureReading::Outcome::Failed;
          reading.reading.text = "choosing `" + name + "=" + choice.entry.name +
                                 "` to read it: " + chosen.error().text();
        } else {
          reading.reading = read_feature_state(eval, feature.name, feature.kind);
        }
        feature.per_entry.push_back(std::move(reading));
      }
    }
    (void)eval.write_int(name, *before, 0);
  }
  return listing;
}

FeatureListing list_features_read_only(const NodeMap& tree, RegisterPort& port) {
  return list_features(tree, port, false);
}

// Selectors take other values while this runs, so another reader of the same camera can meet an
// entry it did not choose.
FeatureListing list_features_with_selectors(const NodeMap& tree, RegisterPort& port) {
  return list_features(tree, port, true);
}

}  // namespace velmor::genapi
