// The check the camera benchmarks make before they start the fake camera: that this process sees
// no network card but loopback, so that it has 127.0.0.1:3956 to itself and nothing it sends can
// leave the machine.
#pragma once

#include <net/if.h>

#include <string_view>

namespace velmor::bench {

inline bool only_loopback() {
  struct if_nameindex* names = ::if_nameindex();
  if (names == nullptr) return false;
  bool only = true;
  for (const struct if_nameindex* n = names; n->if_index != 0; ++n)
    if (std::string_view(n->if_name) != "lo") only = false;
  ::if_freenameindex(names);
  return only;
}

}  // namespace velmor::bench
