// The operating system's words for an error number, as the messages of the links quote them.
#pragma once

#include <cstring>
#include <string>

namespace velmor::comms {

// The text the system gives for `error` (an errno value), such as "Connection refused".
inline std::string system_text(int error) {
  return std::strerror(error);
}

}  // namespace velmor::comms
