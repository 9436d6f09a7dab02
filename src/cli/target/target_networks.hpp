// `velmor target networks [--json]`: this computer's IPv4 networks, wired ones first, by the
// names `target scan --on` takes.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"
#include "gige/ifaces.hpp"

namespace velmor::cli {

// The cards wired first, then Wi-Fi, then those of unknown kind; each group in the system's order.
std::vector<gige::NetworkCard> networks_in_order(std::vector<gige::NetworkCard> cards);
// The one line `--json` prints: an array of {address, name, range, wireless}.
std::string networks_json(const std::vector<gige::NetworkCard>& cards);
// A line per card: name, address/prefix and its kind.
std::string networks_text(const std::vector<gige::NetworkCard>& cards);

// The words after `networks`. Exit 0 whatever is found.
Result<int> target_networks(const std::vector<std::string>& words);

}  // namespace velmor::cli
