// The guard that keeps training from using a project's settings while the editor holds unsaved
// changes of them in the draft beside gym.toml.
#include "cli/gym/gym_settings_guard.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_folder.hpp"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;

TEST(RefuseUnsavedGymSettings, RefusesOnlyADraftThatDiffers) {
  const std::string refusal =
      "gym/parts's settings have changes that are not saved, and training uses the saved ones. "
      "Save first (the editor's Save, or `velmor draft <pipeline> --save`), or Discard them.";
  struct Case {
    std::string name;
    std::optional<std::string> saved;
    std::optional<std::string> draft;  // none: no draft; "/": a folder that cannot be read
    bool refused;
  };
  const std::vector<Case> cases = {
      {"no draft", "task = \"classify\"\n", std::nullopt, false},
      {"draft as saved", "task = \"classify\"\n", "task = \"classify\"\n", false},
      {"draft differs", "task = \"classify\"\n", "task = \"detect\"\n", true},
      {"only the draft reads", std::nullopt, "task = \"detect\"\n", true},
      {"only gym.toml reads", "task = \"classify\"\n", "/", true},
      {"neither reads", std::nullopt, "/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp("gym-guard");
    const fs::path project = temp / "gym/parts";
    fs::create_directories(project);
    if (c.saved) temp.write("gym/parts/gym.toml", *c.saved);
    if (c.draft == "/") {
      fs::create_directories(project / ".gym.draft.toml");
    } else if (c.draft) {
      temp.write("gym/parts/.gym.draft.toml", *c.draft);
    }
    const Status guard = cli::refuse_unsaved_gym_settings(project, "training");
    EXPECT_EQ(guard.ok() ? std::string() : guard.error().text(), c.refused ? refusal : "");
  }
}

}  // namespace
}  // namespace velmor::test
