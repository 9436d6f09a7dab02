// A camera's features as a tree of categories, each feature with its names, description, unit,
// visibility, access, present value, range and entries, read in one pass with one evaluation and
// its register cache; under control, also the features that have one value per selector entry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "genapi/eval.hpp"

namespace velmor::genapi {

struct FeatureReading {
  enum class Outcome { Read, Failed, NotRead };
  std::optional<Limits> limits;
  std::vector<EnumChoice> entries;
  Outcome outcome = Outcome::NotRead;
  FeatureReadout value;  // for Read
  std::string text;      // the failure or the reason it was not read
  std::optional<Access> access;
};

struct EntryReading {
  std::string entry;
  FeatureReading reading;
};

struct FeatureInfo {
  FeatureReading reading;
  std::string name;
  std::string display_name;
  std::string category;
  std::vector<std::string> selected_by;
  std::vector<std::string> selects;
  std::vector<EntryReading> per_entry;
  std::optional<std::string> description;
  std::optional<std::string> unit;
  std::optional<std::string> representation;
  Visibility visibility = Visibility::Beginner;
  ValueClass kind = ValueClass::Integer;
};

struct CategoryInfo {
  std::string name;
  std::string display_name;
  std::optional<std::string> description;
  Visibility visibility = Visibility::Beginner;
  std::optional<std::string> parent;
  std::uint32_t depth = 0;
  std::vector<std::string> features;
};

struct FeatureListing {
  std::vector<CategoryInfo> categories;
  std::vector<FeatureInfo> features;
};

FeatureListing list_features(const NodeMap& tree, RegisterPort& port, bool with_selectors);
// For a camera opened without control: nothing is written to it.
FeatureListing list_features_read_only(const NodeMap& tree, RegisterPort& port);
FeatureListing list_features_with_selectors(const NodeMap& tree, RegisterPort& port);

// One feature's record; none when the tree has no such node or it holds no feature value.
std::optional<FeatureInfo> describe_feature(const NodeMap& tree, FeatureEval& eval,
                                            const std::string& name, const std::string& category);
FeatureReading read_feature_state(FeatureEval& eval, const std::string& name, ValueClass kind);

}  // namespace velmor::genapi
