// Feature settings applied to a camera in the one safe order (binning first, the picture window
// last with its offsets moved to 0 before it is resized, automatic modes off before the values
// they would overwrite), the names that differ between camera models, and the trigger setting.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "genapi/register_port.hpp"
#include "genapi/tree.hpp"
#include "genapi/values.hpp"

namespace velmor::gige {

// One setting: a feature path, Name[Selector=Value,...], and the value to write.
struct FeatureSetting {
  std::string path;
  genapi::FeatureValue value;
};

// Applies the settings in the order of their classes; stops at the first failure, leaving what
// was applied before it.
Status apply_feature_settings(const genapi::NodeMap& tree, genapi::RegisterPort& port,
                              std::span<const FeatureSetting> settings);

// The camera's own name for a feature: the first of its alias list the camera has (ExposureTime,
// Gain, BalanceRatio), the name itself for others, none when the camera has none of them.
std::optional<std::string> resolve_feature_alias(const genapi::NodeMap& tree,
                                                 std::string_view name);

// A camera's trigger state.
struct TriggerSetting {
  enum class Kind { FreeRunning, Software, Triggered };
  Kind kind = Kind::FreeRunning;
  std::string text;  // the command path for Software, the source for Triggered
};
// "free-running", "software trigger (path)", "triggered by source".
std::string trigger_setting_text(const TriggerSetting& setting);

// Whether the enumeration `feature` has an entry of that exact name; false when its entries cannot
// be read.
bool has_entry(const genapi::NodeMap& tree, genapi::RegisterPort& port, std::string_view feature,
               std::string_view entry);

// The selector suffix behind TriggerMode, TriggerSource and TriggerSoftware; none when the camera
// offers no usable frame trigger.
std::optional<std::string> trigger_mode_path(const genapi::NodeMap& tree,
                                             genapi::RegisterPort& port);
// The camera's trigger setting; never fails (unreadable features count as absent).
TriggerSetting read_trigger_setting(const genapi::NodeMap& tree, genapi::RegisterPort& port);
// The settings that make the camera wait for a software trigger; empty when it cannot.
std::vector<FeatureSetting> software_trigger_settings(const genapi::NodeMap& tree,
                                                      genapi::RegisterPort& port);

}  // namespace velmor::gige
