#include "cli/target/password_line.hpp"

#include <cstdio>
#include <string>
#include <utility>

namespace velmor::cli {

Result<SecretText> read_password_line() {
  // Read a byte at a time so nothing after the line is taken from the input.
  std::string text;
  text.reserve(256);  // a password seldom outgrows it, so no copy is left behind by a regrowth
  for (int c = std::fgetc(stdin); c != EOF && c != '\n'; c = std::fgetc(stdin)) {
    text.push_back(static_cast<char>(c));
  }
  const bool failed = std::ferror(stdin) != 0;
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  SecretText line(std::move(text));
  if (failed) return Error("reading the password from standard input failed", ErrorKind::Io);
  return line;
}

}  // namespace velmor::cli
