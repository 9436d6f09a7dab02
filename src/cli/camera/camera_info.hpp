// `velmor camera info <name|ip> [--json]`: who a camera is and every feature its description
// declares, with its value, limits or why it has none, and the setting an inspection keeps it
// under. A camera another program holds is read without taking control.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "genapi/listing.hpp"
#include "genapi/tree.hpp"

namespace velmor::cli {

// The words after `info`; gives 0 or the failure.
Result<int> camera_info(std::vector<std::string> words);

// The text of a value state in the listing; an integer PixelFormat is shown with its format name.
std::string render_feature_value(std::string_view name, const genapi::FeatureReading& reading);
// "exposure_us", "gain", "features" or "" (nothing an inspection keeps).
std::string param_for_feature(const genapi::FeatureInfo& feature, const genapi::NodeMap& tree);
// A feature that selects others and whose value is an integer or an enumeration.
bool is_selector(const genapi::NodeMap& tree, std::string_view name);

nlohmann::json feature_json(const genapi::FeatureInfo& feature, const genapi::NodeMap& tree);
// The keys of one value state, added to `object`.
void feature_state_json(nlohmann::json& object, std::string_view name,
                        const genapi::FeatureReading& reading);

}  // namespace velmor::cli
