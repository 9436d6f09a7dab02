// Environment variables and the current folder changed for one test and put back as they were
// when it is done.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmor::test {

class ScopedEnv {
 public:
  ScopedEnv() = default;
  // Puts back every variable and the current folder as they were before the first change.
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void set(const std::string& name, const std::string& value);
  void unset(const std::string& name);
  // Makes `folder` the current folder.
  void enter(const std::filesystem::path& folder);

 private:
  // Notes the variable's value before its first change.
  void remember(const std::string& name);

  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  std::optional<std::filesystem::path> previous_folder_;
};

}  // namespace velmor::test
