// What the goals that set something other than the exposure share: the padding of their trial
// lines, and the answer of a frame-rate or white-balance goal kept and reported.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "cli/tune/tune_keep.hpp"
#include "gige/ipv4.hpp"

namespace velmor::cli {

// The text padded with spaces on the left (right-aligned) or the right (left-aligned).
std::string pad_left(std::string text, std::size_t width);
std::string pad_right(std::string text, std::size_t width);

// The JSON `keep` array of the settings: [[key, value], ...].
nlohmann::json keep_array(const std::vector<KeptSetting>& settings);

// Writes the settings when there is a keep target, then prints the result event (`result` with
// `event`, `ip`, `keep` and `kept` added) or the kept line / not-kept note.
Status finish_setting_goal(bool json, gige::Ipv4 address, const std::optional<KeepTarget>& target,
                           const std::vector<KeptSetting>& settings, nlohmann::json result);

// Prints one JSON event line and flushes.
void print_event_line(const nlohmann::json& event);

}  // namespace velmor::cli
