// `velmor target firewall <target> allow|remove <tcp|udp>/<port> --in|--out [--for <link>]` and
// `velmor target firewall <target> list`: opens, closes and lists the ports of this program's in
// a paired line PC's firewall, signed in over SSH.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

// `words` are the arguments after `firewall`. Every check of the words is made before anything
// is sent anywhere.
Result<int> target_firewall(const std::vector<std::string>& words);

}  // namespace velmor::cli
