// Advice for a camera that does not answer where it is expected: what discovery shows about it,
// and the command that fixes it.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "gige/discovery.hpp"

namespace velmor::gige {

// Runs a discovery pass and explains why nothing answers at `address`.
std::string explain_camera_unreachable(Ipv4 address);
// Explains from records the caller already has.
std::string explain_not_answering(std::span<const DiscoveryRecord> records, Ipv4 address);
// The advice for one camera found outside its card's range.
std::string explain_other_range(const DiscoveryRecord& record);
// The one camera outside its own card's range on a card whose range holds `address`.
std::optional<DiscoveryRecord> find_camera_out_of_reach(std::span<const DiscoveryRecord> records,
                                                        Ipv4 address);

}  // namespace velmor::gige
