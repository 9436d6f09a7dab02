// What a finished pairing tells the desk about the agent it paired with.
#pragma once

#include <optional>
#include <string>

#include "base/build_info.hpp"

namespace velmor {

struct PairingResult {
  std::string address;             // the agent's address, "host:port"
  std::string agent;               // the agent's own machine name; empty when it gave none
  std::optional<BuildInfo> build;  // the agent's build; none when its answer described none
  bool trusted = false;            // whether the agent recorded this desk's signing key
};

}  // namespace velmor
