// What was deployed into one slot and when: `deployed.toml` beside the slot's inspection, with
// the deployment's name, when the copy was sent and when the slot last became live.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace velmor {

// The file in a slot folder.
inline constexpr std::string_view kDeployedFile = "deployed.toml";

struct DeployedRecord {
  std::optional<std::string> name;   // the deployment's name; none when it has none
  std::optional<std::int64_t> sent;  // seconds since 1970 when the copy was sent into the slot
  std::optional<std::int64_t> live;  // seconds since 1970 when the slot last became live

  friend bool operator==(const DeployedRecord&, const DeployedRecord&) = default;
};

// The slot's record; none when the file is missing, unreadable or not TOML. A value of another
// type, or a negative time, counts as absent.
std::optional<DeployedRecord> read_deployed(const std::filesystem::path& slot_folder);

// Writes the record (`name`, `sent`, `live`, absent values left out) over the slot's file.
Status write_deployed(const DeployedRecord& record, const std::filesystem::path& slot_folder);

}  // namespace velmor
