// Opening a link of the links file by its protocol word, and trying whether its peer can be
// reached.
#pragma once

#include <memory>
#include <string>

#include "base/result.hpp"
#include "comms/link.hpp"

namespace velmor::comms {

// The link's connection (or, for `memory`, its space), owned by the caller. Each constructor reads
// and checks its own settings first. Telegram links, which have no addresses, are refused.
Result<std::unique_ptr<Link>> open_link(const LinkProfile& link);

// One sentence saying what was reached; whatever the probe opened is closed again.
Result<std::string> probe_link(const LinkProfile& link);

}  // namespace velmor::comms
