// `velmor camera force-ip`: a camera that discovery finds but this computer cannot reach is moved
// onto the range of the card that found it (FORCEIP to its MAC address), optionally keeps the
// address after power-off, and the names in cameras.toml that pointed at it move with it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "gige/discovery.hpp"
#include "gige/ipv4.hpp"

namespace velmor::cli {

struct ForceIpArgs {
  std::string camera;  // the current address as discovery reports it, or the serial
  gige::Ipv4 address;
  gige::Ipv4 gateway;  // 0.0.0.0 unless given
  bool keep = false;
  bool json = false;
};

// The words after the verb, or the usage error of a bad command line.
Result<ForceIpArgs> read_force_ip_args(std::vector<std::string> words);

// Vets the new address for `camera` (one of `records`, the whole discovery) before anything is
// sent: on the card's range, not the range's network or broadcast address, not the card's own,
// no other camera's, and (unless the camera has it already) nothing answering an ARP probe there.
// `checked` says whether that probe could be made.
Status check_new_address(const gige::DiscoveryRecord& camera,
                         const std::vector<gige::DiscoveryRecord>& records, gige::Ipv4 wanted,
                         bool& checked);

// The verb, given the words after it.
Result<int> camera_force_ip(std::vector<std::string> words);

}  // namespace velmor::cli
