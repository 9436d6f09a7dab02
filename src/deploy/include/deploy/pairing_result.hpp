// What a finished pairing tells the desk about the agent it paired with.
#pragma once

#include <string>

namespace velmor {

struct PairingResult {
  std::string host;            // the agent's address, "host:port"
  std::string agent;           // the agent's own machine name; empty when it gave none
  bool took_desk_key = false;  // whether the agent recorded this desk's signing key
};

}  // namespace velmor
