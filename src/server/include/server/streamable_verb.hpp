// The verbs the stream route runs: those that go on for long and report as they go. Each is
// marked when it touches another machine or downloads, which a server reachable from the network
// refuses.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velmor::server {

struct StreamableVerb {
  std::vector<std::string> argv;  // the accepted list, ending in "--json"
  bool reaches_out = false;       // it touches another machine or downloads
};

// The list without its "--json" words, when it is one of the streamed verbs, with "--json"
// appended once; none for any other list.
std::optional<StreamableVerb> streamable_verb(std::vector<std::string> argv);

}  // namespace velmor::server
