#include "support/scoped_env.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "os/environment.hpp"

namespace velmor::test {

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      os::set_variable(name.c_str(), value->c_str());
    } else {
      os::unset_variable(name.c_str());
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
  os::set_variable(name.c_str(), value.c_str());
}

void ScopedEnv::unset(const std::string& name) {
  remember(name);
  os::unset_variable(name.c_str());
}

void ScopedEnv::enter(const std::filesystem::path& folder) {
  if (!previous_folder_) previous_folder_ = std::filesystem::current_path();
  std::error_code error;
  std::filesystem::current_path(folder, error);
  if (error) ADD_FAILURE() << "cannot enter " << folder << ": " << error.message();
}

}  // namespace velmor::test
