#include "support/scoped_env.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "platform/environment_change.hpp"

namespace velmor::test {

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      platform::set_environment_variable(name, *value);
    } else {
      platform::unset_environment_variable(name);
    }
  }
  if (previous_folder_) {
    std::error_code ignored;
    std::filesystem::current_path(*previous_folder_, ignored);
  }
}

void ScopedEnv::remember(const std::string& name) {
  const bool known = std::any_of(saved_.begin(), saved_.end(),
                                 [&](const auto& saved) { return saved.first == name; });
  if (known) return;
  const char* value = std::getenv(name.c_str());
  saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
}

void ScopedEnv::set(const std::string& name, const std::string& value) {
  remember(name);
  platform::set_environment_variable(name, value);
}

void ScopedEnv::unset(const std::string& name) {
  remember(name);
  platform::unset_environment_variable(name);
}

void ScopedEnv::enter(const std::filesystem::path& folder) {
  if (!previous_folder_) previous_folder_ = std::filesystem::current_path();
  std::error_code error;
  std::filesystem::current_path(folder, error);
  if (error) ADD_FAILURE() << "cannot enter " << folder << ": " << error.message();
}

}  // namespace velmor::test
