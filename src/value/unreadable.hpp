// Failures of a file that is there but cannot be read as the format it should have: the command
// line gives them their own exit code.
#pragma once

#include <string>

#include "base/error.hpp"

namespace velmor {

// The failure of a reader that met a file it cannot read as its format; the reason is the
// message.
inline Error unreadable_format_error(std::string reason) {
  return Error(std::move(reason), ErrorKind::UnreadableFormat);
}

// Whether the error, or any error it wraps, is an unreadable format (a TOML record that could
// not be read counts as one).
inline bool error_is_unreadable_format(const Error& error) {
  return error.is_unreadable_format();
}

}  // namespace velmor
