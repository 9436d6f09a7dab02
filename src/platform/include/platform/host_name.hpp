// The name this computer goes by on the network, as the system holds it.
#pragma once

#include <optional>
#include <string>

namespace velmor::platform {

// The system's host name: gethostname on POSIX systems; on Windows the DNS host name
// (GetComputerNameExW), in UTF-8. None when the system gives none.
std::optional<std::string> system_host_name();

}  // namespace velmor::platform
