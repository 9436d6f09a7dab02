// The set-up of a test that runs the program on inspections it writes: a folder of the test's
// own that holds the per-user folder (`home`) the program uses, with no state file or links
// named from outside, so that nothing a run reads or writes lies outside the folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::test {

// `text` as a JSON string, quoted and escaped as the program writes it (a Windows path's `\`
// doubled).
inline std::string json_quoted(const std::string& text) {
  return nlohmann::json(text).dump();
}

// Whether anything stands at the path: a file, a folder, or a link, even one that leads nowhere.
inline bool anything_at(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

class ProgramFolderTest : public ::testing::Test {
 protected:
  ProgramFolderTest() {
    std::filesystem::create_directories(root_ / "home");
    env_.set("VELMOR_HOME", (root_ / "home").string());
    env_.unset("VELMOR_STATE");
    env_.unset("VELMOR_LINKS");
  }

  // The full path of `name` (parts joined by `/`) in the folder, as a program argument, in the
  // system's own form.
  std::string path(const std::string& name) const {
    return (root_ / name).make_preferred().string();
  }

  TempFolder folder_{"cli"};
  const std::filesystem::path root_ = folder_.path();
  ScopedEnv env_;  // after the folder: the environment is put back before the folder goes
};

}  // namespace velmor::test
