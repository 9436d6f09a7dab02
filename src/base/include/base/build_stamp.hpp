// What the build stamps into the program each time it links: the source revision, whether the
// sources differed from it, and when the program was built. The program's own stamp is a small
// object the build generates anew every time (so a commit or an edit without reconfiguring still
// shows); test programs link a fixed stamp instead.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/build_info.hpp"

namespace velmor {

struct BuildStamp {
  std::string_view commit;  // the short revision, or "unknown"
  bool dirty = false;       // tracked files differed from that revision
  std::string_view built;   // UTC, "YYYY-MM-DDTHH:MM:SSZ"
  // The desk-agent protocol the program speaks: this source's own, except in a test program
  // built to speak another one.
  std::uint32_t protocol = kAgentProtocol;
};

BuildStamp build_stamp();

}  // namespace velmor
