// Keeping a tune answer: the camera_source node of an inspection that reads the camera, the
// settings written into it (edits of the text, so comments and layout stay, in one checked
// write), and a link answer written beside the camera in cameras.toml.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "cli/tune/tune_options.hpp"
#include "gige/ipv4.hpp"

namespace velmor::cli {

struct KeepTarget {
  std::filesystem::path pipeline;
  std::string node;
};

// A parameter key (`exposure_us`, `gain`, `features.<name>`) and its value as TOML text.
using KeptSetting = std::pair<std::string, std::string>;

// Where --keep writes: the camera source named by --node, or the one reading the registered name.
Result<KeepTarget> find_keep_node(const std::optional<std::string>& pipeline,
                                  const std::optional<std::string>& node,
                                  const std::optional<std::string>& camera_name);

// Refuses an inspection whose nodes place things in sensor pixels (regions or calibrations set).
Status sensor_pixel_guard(const std::filesystem::path& pipeline);

// Writes the settings on the node with one checked write; gives back the target written.
Result<KeepTarget> keep_settings_in_pipeline(const std::filesystem::path& pipeline,
                                             const std::string& node,
                                             const std::vector<KeptSetting>& settings);

// A real as kept: rounded to two places, whole ones without a decimal point.
std::string kept_real_text(double value);

// The settings of an exposure answer: `exposure_us`, and the gain under `gain` or
// `features.<--gain-feature>`.
std::vector<KeptSetting> exposure_answer_settings(double exposure, std::optional<double> gain,
                                                  const TuneArgs& args);
Result<KeepTarget> keep_exposure_answer(const KeepTarget& target, double exposure,
                                        std::optional<double> gain, const TuneArgs& args);

// A link answer: the registered camera's packet size and delay in cameras.toml.
Status keep_link_answer(const std::string& name, gige::Ipv4 address, std::uint16_t packet_size,
                        std::uint32_t packet_delay);

// One element of a result event's `keep` array read back; none unless it is two strings.
std::optional<KeptSetting> keep_pair_from_json(const nlohmann::json& element);

}  // namespace velmor::cli
