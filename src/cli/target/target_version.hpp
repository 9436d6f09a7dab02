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

namespace velmor::cli {

// A machine paired with this computer, as targets.toml records it.
struct PairedMachine {
  std::string host;
  std::string certificate;  // the pinned certificate
  std::string token;
};

class TargetServices {
 public:
  virtual ~TargetServices() = default;
  // The paired machine called `name`; none when the target is a folder on this computer.
  virtual Result<std::optional<PairedMachine>> read_targets(std::string_view name) = 0;
  // The build the machine's agent reports in its hello; none when it reports no usable build.
  virtual Result<std::optional<BuildInfo>> target_build_info(const PairedMachine& machine) = 0;
  // The account the target was paired with, when one is recorded.
  virtual std::optional<std::string> read_target_account(std::string_view name) = 0;
};

// Prints the two builds and how they stand (or one JSON object with --json); exit 0 whether or
// not they work together.
Result<int> target_version(std::vector<std::string> words, TargetServices& services);

}  // namespace velmor::cli
