/*
 * Formats and reports the answer of goals that end in a list of settings rather than an exposure.
 * finish_setting_goal first writes the settings into the pipeline when there is a target, then
 * tells the user or the JSON reader what was found and whether it was kept.
 */
#include "cli/tune/tune_setting_goal.hpp"

#include <cstdio>

#include "base/json_write.hpp"
#include "base/text.hpp"
#include "cli/shell/text_helpers.hpp"

namespace velmor::cli {

std::string pad_left(std::string text, std::size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

std::string pad_right(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

nlohmann::json keep_array(const std::vector<KeptSetting>& settings) {
  // Starting from an explicit array makes an empty list of settings come out as [] and not null.
  nlohmann::json keep = nlohmann::json::array();
  for (const auto& [key, value] : settings) keep.push_back({key, value});
  return keep;
}

void print_event_line(const nlohmann::json& event) {
  print_stdout(json_text(event) + "\n");
  std::fflush(stdout);
}

Status finish_setting_goal(bool json, gige::Ipv4 address, const std::optional<KeepTarget>& target,
                           const std::vector<KeptSetting>& settings, nlohmann::json result) {
  std::optional<KeepTarget> kept;
  if (target) {
    // A failed write returns here, before any output, so no result claims settings that were not
    // kept.
    VELMOR_TRY_ASSIGN(kept, keep_settings_in_pipeline(target->pipeline, target->node, settings));
  }
  if (json) {
    result["event"] = "result";
    result["ip"] = gige::ipv4_text(address);
    result["keep"] = keep_array(settings);
    result["kept"] =
        kept ? nlohmann::json{{"node", kept->node}, {"pipeline", display_path(kept->pipeline)}}
             : nlohmann::json(nullptr);
    print_event_line(result);
    return {};
  }
  if (kept) {
    print_stdout("Kept in " + display_path(kept->pipeline) + " as " + kept->node +
                 "'s settings.\n");
    return {};
  }
  std::vector<std::string> parts;
  for (const auto& [key, value] : settings) parts.push_back(key + " = " + value);
  // Earlier trial lines go out before the note on stderr, so the two streams keep their order when
  // they share a terminal.
  std::fflush(stdout);
  print_stderr(
      "Nothing is kept until it is written into the inspection: --keep <pipeline> writes " +
      join_texts(parts, ", ") + ".\n");
  return {};
}

}  // namespace velmor::cli
