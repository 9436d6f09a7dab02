/*
 * Reads an environment variable into a path, through a wide lookup on Windows and getenv
 * elsewhere.
 */
#include "platform/environment_path.hpp"

#include <cstdlib>

#include "base/path_text.hpp"

#ifdef _WIN32
#include <string>

#include "platform/win32_text.hpp"
#endif

namespace velmor::platform {

std::optional<std::filesystem::path> environment_path(const char* name) {
#ifdef _WIN32
  std::optional<std::wstring> value = win32::environment_wide(name);
  if (!value) return std::nullopt;
  return std::filesystem::path(std::move(*value));
#else
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  // The returned path owns its text, while getenv's pointer may go stale once the environment
  // changes.
  return utf8_path(value);
#endif
}

}  // namespace velmor::platform
