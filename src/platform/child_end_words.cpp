#include <cerrno>
#include <cstring>
#include <string>

#include "platform/child_process.hpp"

#ifndef _WIN32
#include <string.h>
#endif

namespace velmor::platform {

std::string end_words(const ChildEnd& end) {
  switch (end.kind) {
    case ChildEnd::Kind::exited:
      return "exit status: " + std::to_string(end.code);
    case ChildEnd::Kind::signalled: {
      std::string words = "signal: " + std::to_string(end.code);
#ifndef _WIN32
      if (const char* name = ::sigabbrev_np(end.code)) words += std::string(" (SIG") + name + ")";
#endif
      return words;
    }
    case ChildEnd::Kind::timed_out:
      return "killed at the time limit";
    case ChildEnd::Kind::not_started:
      break;
  }
#ifdef _WIN32
  // The Windows build starts no child yet and says so, rather than "Function not implemented".
  if (end.code == ENOSYS)
    return "not started: starting a program is not available in the Windows build yet";
#endif
  return std::string("not started: ") + std::strerror(end.code);
}

}  // namespace velmor::platform
