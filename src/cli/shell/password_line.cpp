#include "cli/shell/password_line.hpp"

#include <cstddef>
#include <string>

#include "base/fd_io.hpp"
#include "os/file.hpp"

namespace velmor::cli {

namespace {

constexpr std::size_t kLongestPassword = std::size_t{64} << 10;

}  // namespace

Result<SecretText> read_password_line() {
  SecretText line;
  std::string text;
  // Room for the longest line at once, so that no copy of the password is left behind in memory
  // a growing text gave up.
  text.reserve(kLongestPassword);
  for (;;) {
    char byte = 0;
    const Filled filled = fill_all(&byte, 1, [](char* data, std::size_t size) {
      return os::read(os::standard_input(), data, size);
    });
    if (filled.error != 0) {
      line = SecretText(std::move(text));
      return os_error(filled.error).context("reading the password from standard input");
    }
    if (filled.done == 0 || byte == '\n') break;
    if (text.size() == kLongestPassword) {
      line = SecretText(std::move(text));
      return Error("reading the password from standard input: the line is longer than 64 KiB",
                   ErrorKind::Io);
    }
    text.push_back(byte);
  }
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  return SecretText(std::move(text));
}

}  // namespace velmor::cli
