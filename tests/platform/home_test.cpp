#include "platform/home.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "base/path_text.hpp"
#include "os/build_target.hpp"
#include "os/private_access.hpp"
#include "platform/child_process.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor {
namespace {

namespace fs = std::filesystem;

// The per-user folder is made with its missing parents, itself its owner's alone (it holds the
// desk's key and secrets); a folder already there is taken as it is, and a file in its place is
// refused.
TEST(HomeFolder, MadeWithItsParentsAndPrivate) {
  const test::TempFolder scratch("home");
  const fs::path home = scratch / "parent" / "velmor-home";
  test::ScopedEnv env;
  env.set("VELMOR_HOME", home.string());
  const Result<fs::path> made = home_dir();
  ASSERT_TRUE(made.ok()) << made.error().text();
  EXPECT_EQ(*made, home);
  EXPECT_TRUE(fs::is_directory(home));
  EXPECT_FALSE(os::open_to_others(home).open);
  EXPECT_TRUE(home_dir().ok()) << "found again as it is";

  scratch.write("taken", "a file");
  env.set("VELMOR_HOME", (scratch / "taken").string());
  EXPECT_FALSE(home_dir().ok());
}

// What `reg query` prints for the documents folder: the first line with REG_SZ names it, whatever
// the line ends and the spacing; output without one names none.
TEST(ProjectsFolder, TheRegistrysDocumentsFolderIsReadFromItsFirstValueLine) {
  const std::string key =
      "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
  const struct {
    std::string output;
    std::optional<std::string> named;
  } cases[] = {
      {"\r\n" + key + "\r\n    Personal    REG_SZ    C:\\Users\\kim\\Documents\r\n\r\n",
       "C:\\Users\\kim\\Documents"},
      {key + "\n    Personal    REG_SZ    D:\\書類 ü\n    Personal    REG_SZ    E:\\later\n",
       "D:\\書類 ü"},
      {"ERROR: The system was unable to find the specified registry key or value.\r\n",
       std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(documents_folder_in_reg_output(c.output), c.named) << c.output;
  }
}

// Without VELMOR_PROJECTS, new inspections go into Velmor Projects in the documents folder: on
// Windows the one the registry names (Wine names one too), else Documents in the user's folder.
TEST(ProjectsFolder, NewInspectionsGoIntoTheDocumentsFolder) {
  const test::TempFolder scratch("projects");
  test::ScopedEnv env;
  env.unset("VELMOR_PROJECTS");
  fs::create_directories(scratch / "Documents");
  env.set(os::built_for_windows() ? "USERPROFILE" : "HOME", scratch.path().string());
  fs::path documents = scratch / "Documents";
  if (os::built_for_windows()) {
    const platform::CapturedRun query = platform::run_child_capturing(
        {"reg", "query",
         "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", "/v",
         "Personal"},
        std::chrono::seconds(30), true);
    const std::optional<std::string> named = documents_folder_in_reg_output(query.output);
    ASSERT_TRUE(named) << query.output << query.errors;
    documents = utf8_path(*named);
  }
  const Result<fs::path> made = projects_folder();
  ASSERT_TRUE(made.ok()) << made.error().text();
  EXPECT_TRUE(fs::is_directory(*made));
  EXPECT_EQ(*made, fs::canonical(documents / "Velmor Projects"));
  if (os::built_for_windows()) {
    std::error_code left;
    fs::remove(*made, left);  // only when nothing was in it before
  }
}

}  // namespace
}  // namespace velmor
