#include "platform/broken_pipe.hpp"

#ifndef _WIN32
#include <csignal>
#endif

namespace velmor::platform {

void ignore_broken_pipe_signal() {
#ifndef _WIN32
  std::signal(SIGPIPE, SIG_IGN);
#endif
}

}  // namespace velmor::platform
