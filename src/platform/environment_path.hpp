// An environment variable's value as a path, in the system's own form of text (UTF-16 on
// Windows, bytes elsewhere), so that no conversion can change or refuse it.
#pragma once

#include <filesystem>
#include <optional>

namespace velmor::platform {

// The variable naming the user's own folder: USERPROFILE on Windows, HOME elsewhere.
#ifdef _WIN32
inline constexpr const char* kUserHomeVariable = "USERPROFILE";
#else
inline constexpr const char* kUserHomeVariable = "HOME";
#endif

// The value of `name` as a path; none when the variable is not set.
std::optional<std::filesystem::path> environment_path(const char* name);

}  // namespace velmor::platform
