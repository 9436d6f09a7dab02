// `velmor target version <target> [--json]`: which build a line PC runs, against this computer's,
// and whether the two work together. The target lookup and the agent's hello are services of the
// agent client, reached through TargetServices.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/build_info.hpp"
#include "base/result.hpp"
#include "deploy/target_records.hpp"

namespace velmor::cli {

// How `target version` reaches targets: the desk's records and the agent client, or a stand-in.
class TargetServices {
 public:
  virtual ~TargetServices() = default;
  // The paired machine called `name`; none when the target is a folder on this computer.
  virtual Result<std::optional<TargetRecord>> read_targets(std::string_view name) = 0;
  // The build the machine's agent reports in its hello; none when it reports no usable build.
  virtual Result<std::optional<BuildInfo>> target_build_info(const TargetRecord& record) = 0;
  // The account the target was paired with, when one is recorded.
  virtual std::optional<std::string> read_target_account(std::string_view name) = 0;
};

// The services of a real desk: its target records, and each agent asked over the network.
class AgentTargetServices : public TargetServices {
 public:
  Result<std::optional<TargetRecord>> read_targets(std::string_view name) override;
  Result<std::optional<BuildInfo>> target_build_info(const TargetRecord& record) override;
  std::optional<std::string> read_target_account(std::string_view name) override;
};

// Prints the two builds and how they stand (or one JSON object with --json); exit 0 whether or
// not they work together.
Result<int> target_version(std::vector<std::string> words, TargetServices& services);

}  // namespace velmor::cli
