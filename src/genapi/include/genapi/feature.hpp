// Camera features named by path, `TriggerMode[TriggerSelector=FrameStart]`: read, written, sent
// (commands) and asked for their access, each on a fresh evaluation without register cache, so
// nothing read is reused from one call to the next.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "genapi/eval.hpp"

namespace velmor::genapi {

struct FeaturePath {
  std::string name;
  SelectorSettings selectors;
};

Result<FeaturePath> parse_feature_path(std::string_view text);
// Splits a path=value argument into its path and value texts; none without such an `=`.
std::optional<std::pair<std::string, std::string>> parse_feature_assignment(std::string_view text);

Result<FeatureReadout> read_feature(const NodeMap& tree, RegisterPort& port, std::string_view path);
Status write_feature(const NodeMap& tree, RegisterPort& port, std::string_view path,
                     const FeatureValue& value);
Status execute_feature(const NodeMap& tree, RegisterPort& port, std::string_view path);
Result<Access> feature_access(const NodeMap& tree, RegisterPort& port, std::string_view path);

// By plain name: no path, no selectors.
Result<std::int64_t> read_int_feature(const NodeMap& tree, RegisterPort& port,
                                      std::string_view name);
Status write_float_feature(const NodeMap& tree, RegisterPort& port, std::string_view name,
                           double number);
Result<Limits> read_feature_limits(const NodeMap& tree, RegisterPort& port, std::string_view name);
Result<std::vector<EnumChoice>> read_enum_entries(const NodeMap& tree, RegisterPort& port,
                                                  std::string_view name);

}  // namespace velmor::genapi
