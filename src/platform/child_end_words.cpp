#include <cerrno>
#include <cstdio>
#include <string>

#include "os/error_text.hpp"
#include "platform/child_process.hpp"

#ifndef _WIN32
#include <string.h>
#endif

namespace velmor::platform {
namespace {

#ifdef _WIN32
// The name of a signal a Windows child is reported ended by: only this program ends one so (the
// killing of its job reads as SIGKILL), and the C library there names none.
const char* signal_name(int signal) {
  switch (signal) {
    case 9:
      return "KILL";
    case 15:
      return "TERM";
    default:
      return nullptr;
  }
}

// A Windows exit code of 0xC0000000 and above is the exception that ended the process, written
// as the system's documentation writes it, with words for those a crash most often leaves.
std::string exception_words(int code) {
  const auto status = static_cast<unsigned int>(code);
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", status);
  std::string words = std::string("exit status: ") + hex;
  switch (status) {
    case 0xC0000005U:
      return words + " (access violation)";
    case 0xC00000FDU:
      return words + " (stack overflow)";
    case 0xC0000409U:
      return words + " (stack buffer overrun)";
    case 0xC000013AU:
      return words + " (ended by Ctrl+C)";
    case 0xC0000374U:
      return words + " (heap corruption)";
    default:
      return words;
  }
}
#else
const char* signal_name(int signal) {
  return ::sigabbrev_np(signal);
}
#endif

}  // namespace

std::string end_words(const ChildEnd& end) {
  switch (end.kind) {
    case ChildEnd::Kind::exited:
#ifdef _WIN32
      if (end.code < 0) return exception_words(end.code);
#endif
      return "exit status: " + std::to_string(end.code);
    case ChildEnd::Kind::signalled: {
      std::string words = "signal: " + std::to_string(end.code);
      if (const char* name = signal_name(end.code)) words += std::string(" (SIG") + name + ")";
      return words;
    }
    case ChildEnd::Kind::timed_out:
      return "killed at the time limit";
    case ChildEnd::Kind::not_started:
      break;
  }
  return "not started: " + os::error_text(end.code);
}

}  // namespace velmor::platform
