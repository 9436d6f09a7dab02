#include "cli/shell/program.hpp"

#include <cerrno>
#include <cstdio>
#include <utility>

#include "cli/shell/dispatch.hpp"
#include "cli/shell/text_helpers.hpp"

namespace velmor::cli {

int exit_code_of(const Error& failure) {
  switch (failure.kind()) {
    case ErrorKind::Usage:
      return 64;
    case ErrorKind::Hardware:
      return 7;
    case ErrorKind::Unavailable:
      return 69;
    case ErrorKind::Refused:
      return 8;
    default:
      break;
  }
  return failure.is_unreadable_format() ? 4 : 3;
}

int program_entry(std::vector<std::string> args) {
  Result<int> result = dispatch_command(std::move(args));
  // An answer that never reached standard output (a full disk) must not pass for one that did; a
  // reader that went away early (`| head`) is no failure of the command.
  if (result.ok() && std::fflush(stdout) != 0 && errno != EPIPE) {
    result = os_error(errno).context("writing the answer to standard output");
  }
  if (result.ok()) return result.value();

  // An error quotes words of files, peers and the command line: whatever control character or
  // bad byte one of those carried is shown escaped, each line break of the message kept.
  const Error& failure = result.error();
  std::string line = "error: " + terminal_safe_lines(failure.text()) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return exit_code_of(failure);
}

}  // namespace velmor::cli
