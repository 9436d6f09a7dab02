#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/child_process.hpp"

#ifndef _WIN32
#include <string.h>
#endif

namespace velmor::platform {
namespace {

#ifdef _WIN32
// How Windows words a process's end: its exit code in decimal, or in lower-case hexadecimal when
// the top bit is set (the codes of the exceptions that end a process). A child this program ended
// has the exit code the kill gave it.
std::string exit_code_words(int code) {
  if (code >= 0) return "exit code: " + std::to_string(code);
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned int>(code));
  return std::string("exit code: ") + hex;
}

// Windows ends no process by a signal: such an end is one whose exit code could not be read.
std::string signal_words(int) {
  return "exit code: unknown";
}
#else
// How Linux words a process's end: the status it exited with, or the signal that ended it.
std::string exit_code_words(int code) {
  return "exit status: " + std::to_string(code);
}

std::string signal_words(int signal) {
  std::string words = "signal: " + std::to_string(signal);
  if (const char* name = ::sigabbrev_np(signal)) words += std::string(" (SIG") + name + ")";
  return words;
}
#endif

}  // namespace

std::string end_words(const ChildEnd& end) {
  switch (end.kind) {
    case ChildEnd::Kind::exited:
      return exit_code_words(end.code);
    case ChildEnd::Kind::signalled:
      return signal_words(end.code);
    case ChildEnd::Kind::timed_out:
      return "killed at the time limit";
    case ChildEnd::Kind::not_started:
      break;
  }
  return "not started: " + start_error(end).text();
}

}  // namespace velmor::platform
