// The verbs of `velmor hmi`, each given the words the routing passed it (without any `--json`) and
// whether `--json` was among the arguments. Each gives its exit code or one error.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

using HmiWords = std::vector<std::string>;

// The screens (validation)
Result<int> hmi_validate(const std::string& pipeline, const std::optional<std::string>& view,
                         bool json);

// Creating and changing screens
Result<int> hmi_new(const HmiWords& words);  // <pipeline> <name> [options]
Result<int> hmi_state(const std::string& pipeline);
Result<int> hmi_add(const HmiWords& words);     // <pipeline> <view> <id> <kind> [options]
Result<int> hmi_set(const HmiWords& words);     // <pipeline> <view> <id> <key> <value>
Result<int> hmi_unset(const HmiWords& words);   // <pipeline> <view> <id> <key>
Result<int> hmi_move(const HmiWords& words);    // <pipeline> <view> <id> <place>
Result<int> hmi_rm(const HmiWords& words);      // <pipeline> <view> <id>
Result<int> hmi_delete(const HmiWords& words);  // <pipeline> <view>

// What a screen editor needs to know
Result<int> hmi_kinds(bool json);
Result<int> hmi_ls(const std::string& pipeline, bool json);
Result<int> hmi_show(const std::string& pipeline, const std::string& view);
Result<int> hmi_candidates(const std::string& pipeline, const std::string& kind, bool json);
Result<int> hmi_logo_show(const std::string& pipeline);
Result<int> hmi_logo_set(const std::string& file, const std::string& pipeline);
Result<int> hmi_logo_rm(const std::string& pipeline);

// Following the screens feed: <pipeline> [options]
Result<int> hmi_watch(const HmiWords& words, bool json);

}  // namespace velmor::cli
