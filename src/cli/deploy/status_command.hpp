// `velmor status <target>`: what a target's two slots hold, which is live, what was sent and not
// switched to, who signed each slot, and whether its line runs; as text or as JSON, on a folder
// here or on a machine through its agent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "records/target_slots.hpp"

namespace velmor::cli {

struct StatusArgs {
  std::string target;
  bool json = false;
  std::optional<std::string> against;  // the last --against
};

Result<StatusArgs> parse_status_args(const std::vector<std::string>& words);

// The slot as the JSON form shows it: null without a readable pipeline.lock, else `pipeline`,
// `engine`, `name`, `signed_by` and `since` (the slot's live time, else its sent time), each null
// where the slot's files do not say.
nlohmann::json slot_json(const std::filesystem::path& target, Slot slot);

// ", since {}" with the time written by format_when.
std::string since_suffix(std::uint64_t seconds);

// The text without its lines that begin with "running  "; each line left ends with one line feed
// (CR LF counts as one line end).
std::string strip_running_lines(std::string_view text);

// The digest of the canonical text of the pipeline the argument names; none when any step fails.
std::optional<std::string> against_digest(const std::string& pipeline);

Result<int> status_command(std::vector<std::string> words);

}  // namespace velmor::cli
