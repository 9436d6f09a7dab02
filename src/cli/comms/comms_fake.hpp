// `velmor comms fake <pipeline>`: a fake PLC, or a fake line for telegram links, on this computer
// holding exactly the points the inspection's interface uses, so the exchange can be tried with
// no PLC attached.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "base/result.hpp"

namespace velmor::cli {

// Starts the fake for the first link of the pipeline's interface, prints how to point the link at
// it (or points it, with `--add`), and serves until the process is stopped. Returns only on
// failure.
Result<int> comms_fake(const std::optional<std::string>& links, const std::string& pipeline,
                       std::span<const std::string> extra);

}  // namespace velmor::cli
